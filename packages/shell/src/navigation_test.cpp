#include "navigation.hpp"

#include "zelk/shell/origin.hpp"

#include <gtest/gtest.h>

namespace zelk::shell::detail {
namespace {

TEST(Origin, KeepsSchemeHostAndPort) {
  const std::pair<const char*, const char*> cases[] = {
      {"zelk://localhost/index.html", "zelk://localhost"},
      {"ZELK://LocalHost/a?b#c", "zelk://localhost"},
      {"http://localhost:1420/src/main.tsx", "http://localhost:1420"},
      {"https://user:pw@example.com/x", "https://example.com"},
      {"zelk://localhost", "zelk://localhost"},
      {"about:blank", ""},
      {"file:///etc/passwd", "file://"},
      {"", ""},
      // http(s) and the application's scheme are read as a browser reads http.
      {"http://evil.example\\@localhost:1420/", "http://evil.example"},
      {"http://localhost:1420\\@evil.example/", "http://localhost:1420"},
      {"http:\\\\evil.example/", "http://evil.example"},
      {"http://localhost:1420@evil.example/", "http://evil.example"},
      {"http://a:b@localhost:1420/", "http://localhost:1420"},
      {"http://localhost:80/", "http://localhost"},
      {"http://localhost:1420:1/", ""},
      {"http://localhost:99999/", ""},
      {"http://[0:0::1]:1420/", "http://[::1]:1420"},
      {"http://[::1/", ""},
      {"http://local%68ost:1420/", "http://localhost:1420"},
      {"http://localhost%2F@evil.example/", "http://evil.example"},
      {"http://127.1:1420/", "http://127.0.0.1:1420"},
      {"http://loc\nalhost:1420/", "http://localhost:1420"},
      {"https://caf%C3%A9.example/", ""},
      {"zelk://evil\\@localhost/", ""},  // the web view would read the host as localhost
      {"zelk://localhost\\@evil/", ""},  // and this one as evil
      {"zelk://local%68ost/", ""},
      {"zelk://localhost\\x@\\@localhost/", ""},  // both read localhost, but no backslash is ours
      {"zelk://user@localhost/", "zelk://localhost"},
      {"zelk:localhost/", ""},
      {"  ht\ttp://localhost:1420 x/", ""},  // an http address a browser would not load has none
  };
  for (const auto& [uri, origin] : cases) EXPECT_EQ(origin_of(uri), origin) << uri;
}

TEST(NavigationPolicy, StaysOnItsOriginAndHandsWebLinksToTheBrowser) {
  NavigationPolicy policy{{"zelk://localhost", "http://localhost:1420"},
                          open_rule_from_config(nlohmann::json{{"open", true}})};
  using V = NavigationVerdict;
  struct Case {
    const char* uri;
    bool new_window;
    V verdict;
  };
  const Case cases[] = {
      {"zelk://localhost/index.html#/settings", false, V::Allow},
      {"zelk://elsewhere/index.html", false, V::Refuse},
      {"https://example.com/", false, V::Refuse},  // in place: never leaves the application
      {"file:///home/me/dropped.txt", false, V::Refuse},
      {"about:blank", false, V::Refuse},
      {"data:text/html,<b>x</b>", false, V::Refuse},
      {"https://docs.example.com/help", true, V::OpenExternally},
      {"http://example.com/x", true, V::OpenExternally},
      {"https://", true, V::Refuse},  // the open rule wants a host
      {"mailto:someone@example.com", true, V::Refuse},
      {"javascript:alert(1)", true, V::Refuse},
      {"zelk://localhost/index.html", true, V::Refuse},  // never a second view
      {"file:///etc/passwd", true, V::Refuse},
      {"http://evil.example\\@localhost:1420/", false, V::Refuse},
      {"http://localhost:1420/src/main.tsx", false, V::Allow},
      {"http://localhost:1420@evil.example/", false, V::Refuse},
      {"http://[::1]:1420/", false, V::Refuse},
      {"zelk://evil\\@localhost/index.html", false, V::Refuse},
      {"zelk://localhost\\@evil/index.html", false, V::Refuse},
  };
  for (const auto& c : cases) EXPECT_EQ(policy.decide(c.uri, c.new_window), c.verdict) << c.uri;

  NavigationPolicy closed{{"zelk://localhost"}, open_rule_from_config(nlohmann::json{{"open", false}})};
  EXPECT_EQ(closed.decide("https://docs.example.com/help", true), V::Refuse);
  EXPECT_FALSE(open_rule_from_config(nlohmann::json{{"open", "("}}));
}

TEST(NavigationPolicy, AVeryLongAddressIsRefusedWithoutReadingIt) {
  NavigationPolicy policy{{"zelk://localhost"}, open_rule_from_config(nlohmann::json{{"open", true}})};
  const std::string at_cap = "https://example.com/" + std::string(kMaxOpenAddress - 20, 'a');
  EXPECT_EQ(policy.decide(at_cap, true), NavigationVerdict::OpenExternally);
  EXPECT_EQ(policy.decide(at_cap + "a", true), NavigationVerdict::Refuse);
  EXPECT_EQ(policy.decide("https://example.com/" + std::string(200000, 'a'), true), NavigationVerdict::Refuse);

  // A configured pattern runs on RE2: long inputs neither recurse nor backtrack.
  NavigationPolicy custom{{"zelk://localhost"}, open_rule_from_config(nlohmann::json{{"open", "^https://(a|aa)+$"}})};
  // At 30008 characters this stays under the limit, so the pattern decides. `(a|aa)+` can split
  // the run in very many ways, and the trailing `b` below makes all of them fail.
  EXPECT_EQ(custom.decide("https://" + std::string(30000, 'a'), true), NavigationVerdict::OpenExternally);
  EXPECT_EQ(custom.decide("https://" + std::string(30000, 'a') + "b", true), NavigationVerdict::Refuse);
}

}  // namespace
}  // namespace zelk::shell::detail
