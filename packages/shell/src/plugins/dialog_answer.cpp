/*
 * Turns the file names picked in a dialog into the JSON answer for the page. page_path() converts
 * one name to UTF-8 or refuses it, and file_dialog_answer() applies it to one name or to a list.
 * In builds with ZELK_TEST_SEAMS, test_dialog_answer() supplies names in the same form, so they
 * can go through the same conversion as real choices.
 */
#include "plugins/dialog_answer.hpp"

#include "glib_ptr.hpp"

#include <fmt/format.h>
#include <glib.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace zelk::shell::detail {

using nlohmann::json;

std::expected<std::string, std::string> page_path(std::string_view filename) {
  // Copied because a string_view need not end in a NUL, which g_filename_display_name relies on.
  const std::string name(filename);
  GErrorPtr error;
  GCharPtr text(g_filename_to_utf8(name.c_str(), static_cast<gssize>(name.size()), nullptr, nullptr, error.out()));
  if (text && g_utf8_validate(text.get(), -1, nullptr)) return text.str();
  GCharPtr shown(g_filename_display_name(name.c_str()));
  return std::unexpected(
      fmt::format("the chosen path cannot be passed to the page: its name is not valid UTF-8 ({})", shown.str()));
}

std::expected<json, std::string> file_dialog_answer(const std::vector<std::string>& filenames, bool multiple) {
  if (!multiple) {
    if (filenames.empty()) return json(nullptr);
    auto path = page_path(filenames.front());
    if (!path) return std::unexpected(path.error());
    return json(*path);
  }
  json out = json::array();
  // One unconvertible name fails the whole answer instead of being dropped from the list. With no
  // names at all the result is [], not null.
  for (const auto& f : filenames) {
    auto path = page_path(f);
    if (!path) return std::unexpected(path.error());
    out.push_back(*path);
  }
  return out;
}

std::optional<std::expected<std::vector<std::string>, std::string>> test_dialog_answer() {
#ifdef ZELK_TEST_SEAMS
  constexpr std::size_t kMaxAnswer = 64 * 1024;
  // The file variable wins over ZELK_TEST_DIALOG_ANSWER, and an empty value counts as unset.
  if (const char* file = std::getenv("ZELK_TEST_DIALOG_ANSWER_FILE"); file && *file) {
    std::ifstream in(file, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.eof() && in.fail()) return std::unexpected(fmt::format("cannot read ZELK_TEST_DIALOG_ANSWER_FILE {}", file));
    if (bytes.size() > kMaxAnswer) return std::unexpected("ZELK_TEST_DIALOG_ANSWER_FILE is too large");
    // Drops a single trailing newline, so a name ending in a newline can still be given by writing
    // two.
    if (!bytes.empty() && bytes.back() == '\n') bytes.pop_back();
    return std::vector<std::string>{bytes};
  }
  const char* text = std::getenv("ZELK_TEST_DIALOG_ANSWER");
  if (!text) return std::nullopt;
  // Invalid JSON yields a discarded value, which is no string, array or null and so reaches the
  // last error branch.
  json answer = json::parse(text, nullptr, false);
  std::vector<std::string> names;
  if (answer.is_string()) {
    names.push_back(answer.get<std::string>());
  } else if (answer.is_array()) {
    for (const auto& p : answer) {
      if (!p.is_string()) return std::unexpected("ZELK_TEST_DIALOG_ANSWER must list paths");
      names.push_back(p.get<std::string>());
    }
  } else if (!answer.is_null()) {
    return std::unexpected("ZELK_TEST_DIALOG_ANSWER must be a path, a list of paths or null");
  }
  return names;
#else
  return std::nullopt;
#endif
}

}  // namespace zelk::shell::detail
