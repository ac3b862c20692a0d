#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

namespace zelk::desktop::conflict::bench {

class TempDir {
 public:
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "zelk-bench-XXXXXX").string();
    path_ = ::mkdtemp(tmpl.data());
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

inline void write_file(const std::filesystem::path& p, std::string_view content) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << content;
}

// Runs git quietly in `dir`; false when it fails.
inline bool git(const std::filesystem::path& dir, const std::string& args) {
  const std::string cmd = "cd '" + dir.string() +
                          "' && GIT_CONFIG_NOSYSTEM=1 GIT_CONFIG_GLOBAL=/dev/null GIT_AUTHOR_NAME=b "
                          "GIT_AUTHOR_EMAIL=b@example.com GIT_COMMITTER_NAME=b GIT_COMMITTER_EMAIL=b@example.com "
                          "git -c init.defaultBranch=main " + args + " >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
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
