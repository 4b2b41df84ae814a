// A host file descriptor that closes itself.
#pragma once

#include <utility>

#include "host/host.h"

namespace tlv {

// Owns a descriptor from Host::Open until it is handed on (Release) or
// closed (Close): a failure between the open and the moment something else
// owns the descriptor closes it on the way out, whatever path it takes.
class HostFile {
 public:
  HostFile(Host& host, int fd) : host_(&host), fd_(fd) {}
  ~HostFile() { Drop(); }
  HostFile(HostFile&& other) noexcept : host_(other.host_), fd_(std::exchange(other.fd_, -1)) {}
  HostFile& operator=(HostFile&& other) noexcept {
    if (this != &other) {
      Drop();
      host_ = other.host_;
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  HostFile(const HostFile&) = delete;
  HostFile& operator=(const HostFile&) = delete;

  int fd() const { return fd_; }
  // Hands the descriptor on; nothing is closed here any more.
  int Release() { return std::exchange(fd_, -1); }
  // Closes the descriptor now; the host's result.
  int Close() { return host_->Close(Release()); }

 private:
  void Drop() {
    if (fd_ >= 0) host_->Close(fd_);
    fd_ = -1;
  }

  Host* host_;
  int fd_;
};

}  // namespace tlv
