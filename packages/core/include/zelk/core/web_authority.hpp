#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zelk::core {

// The scheme and authority of an absolute web address, as a browser reads an http(s) one.
struct WebAuthority {
  std::string scheme;  // lower-case
  // Lower-case ASCII domain, dotted IPv4 address, or bracketed IPv6 address in its shortest form.
  std::string host;
  std::optional<std::uint16_t> port;  // none when absent or the scheme's default
  bool userinfo = false;              // credentials stood before the host

  // "scheme://host[:port]"
  std::string origin() const;
  bool operator==(const WebAuthority&) const = default;
};

// Reads `url` the way a browser reads an address of a special scheme such as http: tabs and
// newlines are dropped and outer blanks trimmed; any run of '/' and '\' follows the colon;
// the authority ends at '/', '\', '?' or '#'; the host follows the last '@'; the port
// follows the first ':' outside brackets and has at most five digits' worth (up to 65535);
// the host is percent-decoded, lower-cased, and read as an IPv4 address (also in hex, octal
// or fewer parts) when its last label is a number. None when a browser would not load it,
// and also when the decoded host is not ASCII (international names are not mapped here).
std::optional<WebAuthority> read_web_authority(std::string_view url);

}  // namespace zelk::core
