#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace zelk::desktop::conflict {

// Counts the top-level names of a file under the project root, for the grading
// of write-write overlaps. Outcomes are kept per path for the length of one
// scoring call; a repeated lookup logs the same event again, so the log reads as
// if the file had been read and parsed each time.
class SymbolStep {
 public:
  explicit SymbolStep(std::optional<std::string> root) : root_(std::move(root)) {}

  // Number of distinct names; 0 when there is no root, no such regular file, no
  // language, or the file cannot be read or parsed.
  size_t count_names(std::string_view path);

  // Reads and parses the given paths side by side (a few worker threads, one
  // parser each), so that later count_names calls find them done. Outcomes are
  // the same as one by one; nothing is logged here.
  void prefetch(const std::vector<std::string>& paths);

 private:
  struct Outcome {
    size_t names = 0;
    // Debug event to repeat on every lookup (empty message: none).
    std::string message;
    std::string joined;
    std::string error;
  };
  Outcome compute(std::string_view path) const;

  std::optional<std::string> root_;
  std::unordered_map<std::string, Outcome> seen_;
};

}  // namespace zelk::desktop::conflict
