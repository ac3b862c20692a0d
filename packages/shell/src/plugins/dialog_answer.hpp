#pragma once

#include <nlohmann/json.hpp>

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelk::shell::detail {

// A file name from the dialog (bytes in the file-system encoding) as page text. A name that
// is not valid text cannot travel to the page without changing it, so it is refused with
// a message that shows it readably.
std::expected<std::string, std::string> page_path(std::string_view filename);

// The answer of a file dialog to the page: null when nothing was chosen, one path, or the
// list of paths when the page asked for several.
std::expected<nlohmann::json, std::string> file_dialog_answer(const std::vector<std::string>& filenames,
                                                              bool multiple);

// Test builds only: the answer every open/save dialog gives instead of showing, from
// ZELK_TEST_DIALOG_ANSWER_FILE (a file whose raw bytes are one path) or
// ZELK_TEST_DIALOG_ANSWER (JSON: a path, a list of paths or null). None when neither is set.
// The chosen names, or an error for an unreadable setting.
std::optional<std::expected<std::vector<std::string>, std::string>> test_dialog_answer();

}  // namespace zelk::shell::detail
