/*
 * Gives a POSIX descriptor a single owner: moves hand it over and leave -1 behind, so it is closed
 * once.
 */
#pragma once

#include <unistd.h>

#include <utility>

namespace zelk::core {

// Owns one file descriptor and closes it when dropped.
class UniqueFd {
 public:
  explicit UniqueFd(int fd = -1) : fd_(fd) {}
  UniqueFd(UniqueFd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& o) noexcept {
    if (this != &o) reset(std::exchange(o.fd_, -1));
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const { return fd_; }
  bool ok() const { return fd_ >= 0; }
  // The caller must close the returned descriptor from here on.
  int release() { return std::exchange(fd_, -1); }
  // Closes the old descriptor before storing the new one, so `fd` must not be the one already
  // held.
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

}  // namespace zelk::core
