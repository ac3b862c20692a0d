/*
 * Decides whether a command line matches one of a fixed list of risk rules, by looking at its text
 * alone. check_command prepares three views of the line, namely its first word, its second word
 * and the whole in lower case, and passes them to each rule in table order until one matches. That
 * rule's name becomes the reason, and when none matches the line is allowed. command_check_json
 * turns the verdict into JSON.
 */
#include "quick_mode/risk_rules.hpp"

#include <array>
#include <cstddef>
#include <vector>

namespace zelk::desktop::quick_mode {

namespace {

// Length in bytes of the Unicode white-space character at text[i] (UTF-8), 0 when none.
std::size_t space_at(std::string_view t, std::size_t i) {
  // Reads past the end give 0, which matches no pattern below, so a character cut off at the end
  // of the text is not taken for white space.
  const auto b = [&](std::size_t k) { return i + k < t.size() ? static_cast<unsigned char>(t[i + k]) : 0u; };
  const unsigned c = b(0);
  if ((c >= 0x09 && c <= 0x0D) || c == 0x20) return 1;
  if (c == 0xC2 && (b(1) == 0x85 || b(1) == 0xA0)) return 2;
  if (c == 0xE1 && b(1) == 0x9A && b(2) == 0x80) return 3;  // U+1680
  if (c == 0xE2 && b(1) == 0x80 && ((b(2) >= 0x80 && b(2) <= 0x8A) || b(2) == 0xA8 || b(2) == 0xA9 || b(2) == 0xAF))
    return 3;                                                // U+2000..200A, U+2028, U+2029, U+202F
  if (c == 0xE2 && b(1) == 0x81 && b(2) == 0x9F) return 3;  // U+205F
  if (c == 0xE3 && b(1) == 0x80 && b(2) == 0x80) return 3;  // U+3000
  return 0;
}

// The first two words of the line split at white space.
std::array<std::string_view, 2> first_words(std::string_view t) {
  std::array<std::string_view, 2> out{};
  std::size_t found = 0;
  std::size_t i = 0;
  // Stops after two words and leaves the rest unread: "  rm -rf x" gives "rm" and "-rf". A word
  // that is not there stays an empty view.
  while (i < t.size() && found < out.size()) {
    if (std::size_t n = space_at(t, i)) {
      i += n;
      continue;
    }
    const std::size_t start = i;
    while (i < t.size() && space_at(t, i) == 0) ++i;
    out[found++] = t.substr(start, i - start);
  }
  return out;
}

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Bytes outside A to Z pass through unchanged, so UTF-8 text stays intact and the length is the
// same.
std::string ascii_lowercase(std::string_view t) {
  std::string out(t);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  return true;
}

bool has(std::string_view t, std::string_view piece) { return t.find(piece) != std::string_view::npos; }

bool word_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Only the first occurrence counts: it must start the text or follow a non-word byte.
bool at_boundary(std::string_view t, std::string_view piece) {
  // With "migrations/", the text "db/migrations/1.sql" passes because a slash comes before the
  // match, while "mymigrations/1.sql" fails because of the y.
  const auto pos = t.find(piece);
  if (pos == std::string_view::npos) return false;
  return pos == 0 || !word_char(t[pos - 1]);
}

// Holds views only: the words point into the caller's command and `lower` into a local string of
// check_command, so a Line must not outlive that call.
struct Line {
  std::string_view first;
  std::string_view second;
  std::string_view lower;
};

using Test = bool (*)(const Line&);

struct Rule {
  std::string_view reason;
  Test test;
};

// Order decides the reason when several rules match: "pnpm install -g x" fits both package rules
// and is reported as pkg_install_global. The lambdas capture nothing, which lets them convert to
// plain function pointers in a constexpr table.
constexpr std::array<Rule, 9> kRules{{
    {"file_delete",
     [](const Line& l) { return iequals(l.first, "rm") || iequals(l.first, "del") || iequals(l.first, "Remove-Item"); }},
    {"force_push",
     [](const Line& l) { return l.lower.starts_with("git ") && has(l.lower, " push") && has(l.lower, "--force"); }},
    {"rebase", [](const Line& l) { return l.lower.starts_with("git ") && l.second == "rebase"; }},
    {"reset_hard",
     [](const Line& l) { return l.lower.starts_with("git ") && l.second == "reset" && has(l.lower, "--hard"); }},
    {"migrations_write",
     [](const Line& l) {
       // Both spellings are needed, since "migrations/" does not contain "migration/".
       return l.lower.ends_with(".sql") && (at_boundary(l.lower, "migrations/") || at_boundary(l.lower, "migration/"));
     }},
    {"pkg_install_global",
     [](const Line& l) {
       const auto s = l.lower;
       return s.starts_with("cargo install") || (s.starts_with("npm install") && has(s, " -g")) ||
              ((s.starts_with("pnpm install") || s.starts_with("pnpm add")) && has(s, " -g")) ||
              (s.starts_with("pip install") && has(s, "--user"));
     }},
    {"pkg_install_with_hooks",
     [](const Line& l) { return l.lower.starts_with("pnpm install") && !has(l.lower, "--ignore-scripts"); }},
    {"sudo", [](const Line& l) { return iequals(l.first, "sudo") || iequals(l.first, "doas"); }},
    {"admin_windows",
     [](const Line& l) {
       return l.lower.starts_with("runas") || (l.lower.starts_with("start-process") && has(l.lower, "-verb runas"));
     }},
}};

}  // namespace

nlohmann::ordered_json command_check_json(const CommandCheckResult& r) {
  nlohmann::ordered_json out;
  out["allowed"] = r.allowed;
  // Both arms are wrapped as JSON so that they share one type; the key is present even when there
  // is no reason.
  out["reason"] = r.reason ? nlohmann::ordered_json(*r.reason) : nlohmann::ordered_json(nullptr);
  return out;
}

CommandCheckResult check_command(std::string_view command) {
  const auto words = first_words(command);
  const std::string lower = ascii_lowercase(command);
  // The second word is compared as written; the rules that use it compare it exactly.
  const Line line{words[0], words[1], lower};
  for (const auto& rule : kRules) {
    if (rule.test(line)) return {false, std::string(rule.reason)};
  }
  // The default result is allowed with no reason, so a reason is set exactly when the command is
  // refused.
  return {};
}

}  // namespace zelk::desktop::quick_mode
