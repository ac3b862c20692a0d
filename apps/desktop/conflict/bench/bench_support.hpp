#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "zelk/testing/git.hpp"
#include "zelk/testing/temp_dir.hpp"

namespace zelk::desktop::conflict::bench {

using zelk::testing::TempDir;
using zelk::testing::write_file;

// Runs git quietly in `dir`; false when it fails.
inline bool git(const std::filesystem::path& dir, const std::string& args) {
  return zelk::testing::run_test_git(dir, args).status == 0;
}

// Roughly `bytes` of source text built from `unit`, where "{}" in the unit is
// replaced by a running number so that every declaration has its own name.
inline std::string repeat_source(std::string_view unit, size_t bytes) {
  std::string out;
  out.reserve(bytes + unit.size() + 16);
  for (size_t i = 0; out.size() < bytes; ++i) {
    std::string piece(unit);
    for (size_t pos = piece.find("{}"); pos != std::string::npos; pos = piece.find("{}")) {
      piece.replace(pos, 2, std::to_string(i));
    }
    out += piece;
  }
  out.resize(bytes);
  return out;
}

}  // namespace zelk::desktop::conflict::bench
