// A file declaration a test builds to its own measure: any FieldDesc
// stream and record length, any number of keys and memos, and a name of
// any length (the name variable is exactly as long as the name), driven
// through the file access layer as a program drives it.
#pragma once

#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "fileaccess/call.h"
#include "fileaccess/declarations.h"
#include "fileaccess/error_state.h"
#include "fileaccess/field_desc.h"
#include "fileaccess/string_stack.h"
#include "qbx/driver/driver_entry.h"

namespace qbx::reliability {

// Access modes of OPEN and SHARE.
inline constexpr std::int32_t kReadWriteDenyNone = 0x42;
inline constexpr std::int32_t kReadOnlyDenyNone = 0x40;

struct KeyDecl {
  std::string label;
  std::uint32_t flags = 0;
  std::vector<std::int32_t> components;  // +n ascending, -n descending
};

struct MemoDecl {
  std::string label;
  std::uint32_t size = 0;
  std::uint8_t flags = 0;
};

class DeclaredFile {
 public:
  DeclaredFile(std::vector<std::uint8_t> stream, std::uint32_t recordLength,
               const std::vector<KeyDecl>& keys, const std::vector<MemoDecl>& memos = {},
               std::uint8_t attributes = fileaccess::kAttrCreate)
      : stream_(std::move(stream)), record_(recordLength, ' ') {
    block_.driverEntry = &qbx::driver::DriverEntry;
    block_.attributes = attributes;
    block_.recordLength = recordLength;
    block_.recordDesc = stream_.empty() ? nullptr : stream_.data();
    block_.recordBuffer = record_.empty() ? nullptr : record_.data();
    for (const KeyDecl& decl : keys) {
      auto& key = keys_.emplace_back();
      auto& label = labels_.emplace_back(decl.label);
      auto& components = components_.emplace_back(decl.components);
      key.label = label.c_str();
      key.labelLength = fileaccess::kTextZeroTerminated;
      key.keyFlags = decl.flags;
      key.componentCount = static_cast<std::uint8_t>(components.size());
      key.components = components.empty() ? nullptr : components.data();
      key.declaringFile = &block_;
      keyTable_.push_back(&key);
    }
    for (const MemoDecl& decl : memos) {
      auto& memo = memos_.emplace_back();
      auto& label = labels_.emplace_back(decl.label);
      memo.label = label.c_str();
      memo.labelLength = fileaccess::kTextZeroTerminated;
      memo.memoFlags = decl.flags;
      memo.memoSize = decl.size;
      memoTable_.push_back(&memo);
    }
    block_.keyTable = keyTable_.empty() ? nullptr : keyTable_.data();
    block_.keyCount = static_cast<std::uint8_t>(keyTable_.size());
    block_.memoTable = memoTable_.empty() ? nullptr : memoTable_.data();
    block_.memoCount = static_cast<std::uint8_t>(memoTable_.size());
    setName("");
  }
  DeclaredFile(const DeclaredFile&) = delete;
  DeclaredFile& operator=(const DeclaredFile&) = delete;
  // Whatever a test leaves open is closed, so that no state outlives it.
  ~DeclaredFile() {
    if (block_.driverState != nullptr) {
      static_cast<void>(fileaccess::Call(fileaccess::DriverOp::kClose, block_));
    }
    block_.driverState = nullptr;
  }

  // The name variable holds exactly these characters.
  void setName(const std::string& name) {
    name_ = name;
    block_.name = name_.c_str();
    block_.nameLength = static_cast<std::int32_t>(name_.size());
  }

  // Calls the driver and returns ERRORCODE after the call. The error is
  // cleared first, since operations such as RECORDSfile leave a posted
  // error in place when they succeed.
  template <typename... Args>
  int op(fileaccess::DriverOp code, Args... args) {
    fileaccess::clearError();
    static_cast<void>(fileaccess::Call(code, block_, args...));
    return fileaccess::ERRORCODE();
  }
  // The numeric result of a call (RECORDSfile, POINTERfile ...).
  template <typename... Args>
  std::int64_t value(fileaccess::DriverOp code, Args... args) {
    fileaccess::clearError();
    return fileaccess::Call(code, block_, args...);
  }
  template <typename... Args>
  int opWithText(fileaccess::DriverOp code, const std::string& a, Args... args) {
    fileaccess::clearError();
    fileaccess::stringStack().push(a);
    static_cast<void>(fileaccess::Call(code, block_, args...));
    return fileaccess::ERRORCODE();
  }

  fileaccess::KeyDesc* key(std::size_t i) { return &keys_[i]; }
  std::size_t keyCount() const { return keys_.size(); }
  std::vector<std::uint8_t>& record() { return record_; }
  fileaccess::FileBlock& block() { return block_; }

 private:
  std::vector<std::uint8_t> stream_;
  std::vector<std::uint8_t> record_;
  std::string name_;
  fileaccess::FileBlock block_;
  std::deque<fileaccess::KeyDesc> keys_;
  std::deque<fileaccess::MemoDesc> memos_;
  std::deque<std::string> labels_;
  std::deque<std::vector<std::int32_t>> components_;
  std::vector<fileaccess::KeyDesc*> keyTable_;
  std::vector<fileaccess::MemoDesc*> memoTable_;
};

// The driver error code posted with the last 90, as a number (0 for none).
inline long driverErrorNumber() {
  const std::string text(fileaccess::driverErrorCode());
  return text.empty() ? 0 : std::strtol(text.c_str(), nullptr, 10);
}

}  // namespace qbx::reliability
