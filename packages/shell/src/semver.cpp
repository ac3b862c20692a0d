/*
 * Parses, prints and orders semantic versions. parse cuts the text from its right end, first the
 * build metadata, then the pre-release part, which leaves the three core numbers; the first broken
 * rule comes back as an error text. to_string joins the same fields again. The comparison leaves
 * build out and relies on parse having refused leading zeros in numeric identifiers.
 */
#include "zelk/shell/semver.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>

namespace zelk::shell {
namespace {

bool is_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_ident(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
  });
}

// Keeps empty pieces so that the callers can refuse them: `a..b` gives `a`, an empty piece and
// `b`, and an empty text gives one empty piece.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  size_t start = 0;
  while (true) {
    size_t pos = s.find(sep, start);
    out.push_back(s.substr(start, pos == std::string_view::npos ? std::string_view::npos : pos - start));
    if (pos == std::string_view::npos) break;
    start = pos + 1;
  }
  return out;
}

std::expected<std::uint64_t, std::string> number(std::string_view part, std::string_view what) {
  if (!is_digits(part)) return std::unexpected(fmt::format("{} version is not a number", what));
  if (part.size() > 1 && part[0] == '0') return std::unexpected(fmt::format("{} version has a leading zero", what));
  std::uint64_t v = 0;
  auto [ptr, ec] = std::from_chars(part.data(), part.data() + part.size(), v);
  // Digits alone can still overflow 64 bits: 18446744073709551615 is read, one more is out of
  // range.
  if (ec != std::errc{} || ptr != part.data() + part.size()) {
    return std::unexpected(fmt::format("{} version is out of range", what));
  }
  return v;
}

}  // namespace

std::expected<SemVer, std::string> SemVer::parse(std::string_view text) {
  SemVer v;
  std::string_view rest = text;
  // Build goes first because it may contain a hyphen: in `1.0.0+a-b` the `-` must not be taken for
  // the start of a pre-release.
  if (auto plus = rest.find('+'); plus != std::string_view::npos) {
    std::string_view build = rest.substr(plus + 1);
    for (auto id : split(build, '.')) {
      if (!is_ident(id)) return std::unexpected("invalid build metadata");
    }
    v.build = std::string(build);
    rest = rest.substr(0, plus);
  }
  // Only the first hyphen splits; later ones belong to identifiers, so `1.0.0-a-b` has the single
  // identifier `a-b`.
  if (auto dash = rest.find('-'); dash != std::string_view::npos) {
    for (auto id : split(rest.substr(dash + 1), '.')) {
      if (!is_ident(id)) return std::unexpected("invalid pre-release identifier");
      if (is_digits(id) && id.size() > 1 && id[0] == '0') {
        return std::unexpected("numeric pre-release identifier has a leading zero");
      }
      v.pre.emplace_back(id);
    }
    rest = rest.substr(0, dash);
  }
  auto core = split(rest, '.');
  if (core.size() != 3) return std::unexpected("expected major.minor.patch");
  auto major = number(core[0], "major");
  if (!major) return std::unexpected(major.error());
  auto minor = number(core[1], "minor");
  if (!minor) return std::unexpected(minor.error());
  auto patch = number(core[2], "patch");
  if (!patch) return std::unexpected(patch.error());
  v.major = *major;
  v.minor = *minor;
  v.patch = *patch;
  return v;
}

std::string SemVer::to_string() const {
  std::string out = fmt::format("{}.{}.{}", major, minor, patch);
  for (size_t i = 0; i < pre.size(); ++i) {
    out += (i == 0 ? '-' : '.');
    out += pre[i];
  }
  if (!build.empty()) out += "+" + build;
  return out;
}

std::strong_ordering SemVer::operator<=>(const SemVer& other) const {
  if (auto c = std::tie(major, minor, patch) <=> std::tie(other.major, other.minor, other.patch); c != 0) return c;
  // A release outranks any of its pre-releases.
  if (pre.empty() != other.pre.empty()) {
    return pre.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  }
  for (size_t i = 0; i < std::min(pre.size(), other.pre.size()); ++i) {
    const auto& a = pre[i];
    const auto& b = other.pre[i];
    bool an = is_digits(a), bn = is_digits(b);
    if (an && bn) {
      // Without leading zeros the longer number is the larger, so 9 sorts below 10 with no
      // conversion that could overflow; equal lengths compare as text.
      if (auto c = a.size() <=> b.size(); c != 0) return c;
      if (auto c = a <=> b; c != 0) return c;
    } else if (an != bn) {
      // A numeric identifier ranks below one that is not: `alpha.1` sorts before `alpha.beta`.
      return an ? std::strong_ordering::less : std::strong_ordering::greater;
    } else if (auto c = a <=> b; c != 0) {
      return c;
    }
  }
  // With the shared identifiers equal, the longer list is greater: `alpha` sorts below `alpha.1`.
  return pre.size() <=> other.pre.size();
}

}  // namespace zelk::shell
