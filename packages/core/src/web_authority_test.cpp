#include "zelk/core/web_authority.hpp"

#include <gtest/gtest.h>

namespace zelk::core {
namespace {

TEST(WebAuthority, ReadsTheAuthorityAsABrowserDoes) {
  struct Case {
    std::string_view url;
    std::string_view origin;  // empty: no authority a browser would load
    bool userinfo = false;
  };
  using namespace std::string_view_literals;
  const Case cases[] = {
      {"http://localhost:1420/src/main.tsx", "http://localhost:1420"},
      {"HTTPS://GitHub.COM/o/r/pull/1", "https://github.com"},
      {"zelk://localhost/index.html", "zelk://localhost"},
      // '\' ends the authority like '/', so the '@' after it is path.
      {"http://evil.example\\@localhost:1420/", "http://evil.example"},
      {"http://localhost:1420\\@evil.example/", "http://localhost:1420"},
      {"http:\\\\evil.example/", "http://evil.example"},
      {"http:/\\/evil.example", "http://evil.example"},
      {"http:evil.example/x", "http://evil.example"},
      {"http:///evil.example/x", "http://evil.example"},
      // The host follows the last '@'; credentials are marked.
      {"http://localhost:1420@evil.example/", "http://evil.example", true},
      {"http://a@b@evil.example:1420/", "http://evil.example:1420", true},
      {"https://user:pw@example.com/x", "https://example.com", true},
      {"http://localhost:1420#@evil.example/", "http://localhost:1420"},
      {"http://localhost:1420?@evil.example/", "http://localhost:1420"},
      {"http://user@/", ""},
      // Ports: the first ':' outside brackets, digits only, default dropped.
      {"http://localhost:80/", "http://localhost"},
      {"https://example.com:443", "https://example.com"},
      {"http://localhost:01420/", "http://localhost:1420"},
      {"http://localhost:/", "http://localhost"},
      {"http://localhost:65535/", "http://localhost:65535"},
      {"http://localhost:65536/", ""},
      {"http://localhost:1420:1/", ""},
      {"http://localhost:14x20/", ""},
      {"http://localhost: 1420/", ""},
      {"zelk://localhost:80/", "zelk://localhost:80"},
      // IPv6 literals in their shortest form.
      {"http://[::1]:1420/", "http://[::1]:1420"},
      {"http://[0:0:0:0:0:0:0:1]/", "http://[::1]"},
      {"http://[2001:DB8:0:0:1:0:0:1]/", "http://[2001:db8::1:0:0:1]"},
      {"http://[::ffff:127.0.0.1]/", "http://[::ffff:7f00:1]"},
      {"http://[::]/", "http://[::]"},
      {"http://[1::]/", "http://[1::]"},
      {"http://[::1/", ""},
      {"http://[::1]x/", ""},
      {"http://[fe80::1%25eth0]/", ""},
      {"http://[::1::2]/", ""},
      // Percent-encoding in the host is decoded before it is read.
      {"http://local%68ost:1420/", "http://localhost:1420"},
      {"http://LOCAL%48OST/", "http://localhost"},
      {"http://evil%2Eexample/", "http://evil.example"},
      {"http://evil.example%2F@localhost/", "http://localhost", true},
      {"http://localhost%2F.evil/", ""},
      {"http://localhost%00/", ""},
      {"http://%zz/", ""},
      {"http://caf%C3%A9.example/", ""},  // not mapped here: refused
      // IPv4 in every form a browser takes.
      {"http://127.0.0.1:1420/", "http://127.0.0.1:1420"},
      {"http://127.1:1420/", "http://127.0.0.1:1420"},
      {"http://0x7f.0.0.1/", "http://127.0.0.1"},
      {"http://0177.0.0.1/", "http://127.0.0.1"},
      {"http://2130706433/", "http://127.0.0.1"},
      {"http://127.0.0.1./", "http://127.0.0.1"},
      {"http://256.0.0.1/", ""},
      {"http://1.2.3.4.5/", ""},
      {"http://08.0.0.1/", ""},
      {"http://0xffffffffff/", ""},
      {"http://example.0x/", ""},  // ends in a number, so it must be an address
      {"http://1.example/", "http://1.example"},
      // Tabs and newlines are dropped, outer blanks trimmed.
      {"  http://loc\talhost:14\n20/ ", "http://localhost:1420"},
      {"http://local host/", ""},
      {"http://a<b/", ""},
      {"http://a^b/", ""},
      {"http://a|b/", ""},
      {"about:blank", "about://blank"},  // every scheme is read the http way; callers pick theirs
      {"1http://x/", ""},
      {"://x", ""},
      {"", ""},
      {"http://", ""},
      {"http://\0x/"sv, ""},
  };
  for (const auto& c : cases) {
    const auto got = read_web_authority(c.url);
    if (c.origin.empty()) {
      EXPECT_FALSE(got) << c.url << " -> " << got->origin();
      continue;
    }
    ASSERT_TRUE(got) << c.url;
    EXPECT_EQ(got->origin(), c.origin) << c.url;
    EXPECT_EQ(got->userinfo, c.userinfo) << c.url;
  }
}

}  // namespace
}  // namespace zelk::core
