// A host that passes every call on to another one (the inner host), so that
// a host which watches or changes a few calls overrides only those: the test
// hosts, and any host the program wraps around the real one. Without an
// inner host the file calls answer NotSupported, the process acts as an
// ordinary user (1000), the clock stands at its default and there is no
// environment and no argument.
//
// A new host call is added to host.h, the POSIX host, the Windows host and
// here; every host built on this one then has it.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host/host.h"

namespace tlv {

class ForwardingHost : public Host {
 public:
  ForwardingHost() = default;
  // Any host, a test host too: a template, so that a ForwardingHost given
  // another one wraps it rather than copying its inner host.
  template <typename Inner>
  requires std::derived_from<Inner, Host>
  explicit ForwardingHost(Inner& inner) : inner_(&inner) {}
  ForwardingHost(const ForwardingHost&) = delete;
  ForwardingHost& operator=(const ForwardingHost&) = delete;

  int Open(const std::string& path, const OpenMode& mode) override {
    return inner_ != nullptr ? inner_->Open(path, mode) : kUnsupported;
  }
  int Close(int fd) override { return inner_ != nullptr ? inner_->Close(fd) : kUnsupported; }
  std::int64_t Read(int fd, void* buffer, std::size_t size) override {
    return inner_ != nullptr ? inner_->Read(fd, buffer, size) : kUnsupported;
  }
  std::int64_t ReadAt(int fd, void* buffer, std::size_t size, std::int64_t offset) override {
    return inner_ != nullptr ? inner_->ReadAt(fd, buffer, size, offset) : kUnsupported;
  }
  std::int64_t Write(int fd, const void* data, std::size_t size) override {
    return inner_ != nullptr ? inner_->Write(fd, data, size) : kUnsupported;
  }
  std::int64_t Seek(int fd, std::int64_t offset) override {
    return inner_ != nullptr ? inner_->Seek(fd, offset) : kUnsupported;
  }
  int Truncate(int fd, std::int64_t length) override {
    return inner_ != nullptr ? inner_->Truncate(fd, length) : kUnsupported;
  }
  int Sync(int fd) override { return inner_ != nullptr ? inner_->Sync(fd) : kUnsupported; }
  int StatFd(int fd, FileInfo* info) override {
    return inner_ != nullptr ? inner_->StatFd(fd, info) : kUnsupported;
  }
  int Stat(const std::string& path, FileInfo* info) override {
    return inner_ != nullptr ? inner_->Stat(path, info) : kUnsupported;
  }
  int FinalPath(const std::string& path, std::string* final) override {
    return inner_ != nullptr ? inner_->FinalPath(path, final) : kUnsupported;
  }
  int SetOwner(int fd, std::int64_t owner, std::int64_t group) override {
    return inner_ != nullptr ? inner_->SetOwner(fd, owner, group) : kUnsupported;
  }
  int SetPermissions(int fd, int permissions) override {
    return inner_ != nullptr ? inner_->SetPermissions(fd, permissions) : kUnsupported;
  }
  int ListAttributes(const std::string& path, std::vector<std::string>* names) override {
    return inner_ != nullptr ? inner_->ListAttributes(path, names) : kUnsupported;
  }
  int GetAttribute(const std::string& path, const std::string& name, std::string* value) override {
    return inner_ != nullptr ? inner_->GetAttribute(path, name, value) : kUnsupported;
  }
  int SetAttribute(int fd, const std::string& name, const std::string& value) override {
    return inner_ != nullptr ? inner_->SetAttribute(fd, name, value) : kUnsupported;
  }
  int Lock(int fd, bool exclusive) override {
    return inner_ != nullptr ? inner_->Lock(fd, exclusive) : kUnsupported;
  }
  int ListDirectory(const std::string& path, std::vector<std::string>* names) override {
    return inner_ != nullptr ? inner_->ListDirectory(path, names) : kUnsupported;
  }
  int Unlink(const std::string& path) override {
    return inner_ != nullptr ? inner_->Unlink(path) : kUnsupported;
  }
  int Rename(const std::string& from, const std::string& to) override {
    return inner_ != nullptr ? inner_->Rename(from, to) : kUnsupported;
  }
  int Link(const std::string& from, const std::string& to) override {
    return inner_ != nullptr ? inner_->Link(from, to) : kUnsupported;
  }
  int SyncDirectory(const std::string& path) override {
    return inner_ != nullptr ? inner_->SyncDirectory(path) : kUnsupported;
  }
  int WorkingDirectory(std::string* path) override {
    return inner_ != nullptr ? inner_->WorkingDirectory(path) : kUnsupported;
  }
  std::uint32_t EffectiveUser() override {
    return inner_ != nullptr ? inner_->EffectiveUser() : kOrdinaryUser;
  }
  int BecomeUser(std::uint32_t owner, std::uint32_t group) override {
    return inner_ != nullptr ? inner_->BecomeUser(owner, group) : kUnsupported;
  }
  LocalTime Now() override { return inner_ != nullptr ? inner_->Now() : LocalTime{}; }
  HostLayout Layout() override {
    return inner_ != nullptr ? inner_->Layout() : HostLayout{"/dev/null", "/dev/tty", 0, true};
  }
  std::vector<std::string> Environment() override {
    return inner_ != nullptr ? inner_->Environment() : std::vector<std::string>{};
  }
  std::vector<std::string> Arguments() override {
    return inner_ != nullptr ? inner_->Arguments() : std::vector<std::string>{};
  }

  // What a file call of a host without an inner host answers.
  static constexpr int kUnsupported = Failed(HostError::NotSupported);
  // The user a host without an inner host acts as: not the superuser.
  static constexpr std::uint32_t kOrdinaryUser = 1000;

 private:
  Host* inner_ = nullptr;
};

}  // namespace tlv
