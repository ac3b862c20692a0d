/*
 * Creates a directory under the system's temporary path on construction and deletes it with its
 * contents on destruction; process id and random numbers in the name keep parallel test runs
 * apart.
 */
#pragma once

// A unique temporary directory for one test, removed afterwards.

#include <unistd.h>

#include <filesystem>
#include <random>
#include <string>

namespace zelk::desktop::testing {

class TestDir {
 public:
  TestDir() {
    std::random_device rd;
    path_ = std::filesystem::temp_directory_path() /
            ("zelk-core-" + std::to_string(::getpid()) + "-" + std::to_string(rd()) + std::to_string(rd()));
    std::filesystem::create_directories(path_);
  }
  ~TestDir() {
    // Taking an error code keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace zelk::desktop::testing
