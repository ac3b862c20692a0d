/*
 * Replaces a secret in a text by a fixed label and cuts quoted input out of JSON reader messages.
 * scrub_secret collects four spellings, sorts them by length and hands each distinct one to
 * replace_all; without_read_echo goes by the message's own markers and needs no secret.
 */
#include "cloud_sync/secret_scrub.hpp"

#include <algorithm>
#include <array>

#include <nlohmann/json.hpp>

#include "cloud_sync/client.hpp"
#include "platform/http.hpp"

namespace zelk::desktop::cloud_sync {
namespace {

void replace_all(std::string& text, std::string_view needle) {
  if (needle.empty()) return;
  // The search resumes behind the label just written; otherwise a needle such as "session" would
  // match inside it without end.
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + kTokenLabel.size())) {
    text.replace(at, needle.size(), kTokenLabel);
  }
}

std::string json_escaped(std::string_view secret) {
  try {
    const std::string quoted = nlohmann::json(std::string(secret)).dump(-1, ' ', false,
                                                                        nlohmann::json::error_handler_t::replace);
    // Drops the quotes that dump puts around the string, so that the rest also matches inside a
    // longer JSON string.
    return quoted.substr(1, quoted.size() - 2);
  } catch (const std::exception&) {
    return {};
  }
}

}  // namespace

std::string scrub_secret(std::string_view text, std::string_view secret) {
  std::string out(text);
  if (secret.empty()) return out;
  // Longest spellings first, so that a shorter one never leaves part of a longer one behind.
  std::array<std::string, 4> spellings = {platform::percent_encode(secret), form_encode(secret),
                                          json_escaped(secret), std::string(secret)};
  std::sort(spellings.begin(), spellings.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
  for (size_t i = 0; i < spellings.size(); ++i) {
    // A token of plain letters has four equal spellings. A second pass for "session" would find it
    // inside the labels of the first and nest them.
    if (std::find(spellings.begin(), spellings.begin() + i, spellings[i]) == spellings.begin() + i) {
      replace_all(out, spellings[i]);
    }
  }
  return out;
}

std::string without_read_echo(std::string_view message) {
  static constexpr std::string_view kOpen = "last read: '";
  const size_t open = message.find(kOpen);
  if (open == std::string_view::npos) return std::string(message);
  const size_t from = open + kOpen.size();
  // The quoted bytes may hold quotes themselves: the quote that closes them is
  // the one before "; expected", or the last one.
  size_t close = message.rfind("'; expected ");
  // Without a closing quote this finds the opening one at from - 1, so the next check drops
  // everything up to the end.
  if (close == std::string_view::npos || close < from) close = message.rfind('\'');
  if (close == std::string_view::npos || close < from) close = message.size();
  std::string out(message.substr(0, from));
  out += "...";
  if (close < message.size()) out += message.substr(close);
  return out;
}

}  // namespace zelk::desktop::cloud_sync
