// A declared file with something of every kind that properties describe,
// driven through the file access layer as a program drives it:
//   field 1  STRING  R:TITLE 20, NAME "Title"
//   field 2  GROUP   R:PRICE of field 3 DECIMAL R:AMOUNT (4 bytes, 2 places)
//            and field 4 STRING R:CURRENCY 3
//   field 5  LONG    R:COUNT
//   field 6  ULONG   R:OVER, over R:COUNT
//   field 7  STRING  R:TAGS 4, DIM(3)
//   memo 1   MEMO R:NOTES 100, NAME "Notes"     (memo -1)
//   memo 2   BLOB R:IMAGE, BINARY                (blob 2)
//   memo 3   MEMO R:REMARK 30, BINARY            (memo -2)
//   memo 4   BLOB R:DATA                         (blob 4)
//   key 1    R:TITLEKEY NAME "TitleKey", PRIMARY NOCASE on +1
//   key 2    R:COUNTKEY DUP OPT on -5, +1
//   key 3    R:ANYINDEX, a dynamic index
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "fileaccess/call.h"
#include "fileaccess/declarations.h"
#include "fileaccess/error_state.h"
#include "fileaccess/field_desc.h"
#include "fileaccess/string_stack.h"
#include "fileaccess/thread_copies.h"
#include "qbx/driver/driver_entry.h"

namespace qbx::driver::testing {

inline constexpr std::uint32_t kRichRecordLength = 43;
inline constexpr std::uint32_t kRichFieldCount = 7;
inline constexpr std::uint32_t kRichTitleSize = 20;
inline constexpr std::uint32_t kNotesSize = 100;
inline constexpr std::uint32_t kRemarkSize = 30;
inline constexpr std::int32_t kImageBlob = 2;
inline constexpr std::int32_t kDataBlob = 4;
inline constexpr std::int32_t kRichReadWrite = 0x42;  // read and write, deny none

inline std::vector<std::uint8_t> richStream() {
  fileaccess::FieldOptions named;
  named.nameAttribute = "Title";
  fileaccess::FieldOptions over;
  over.offsetAdjustment = -4;
  fileaccess::FieldOptions dimensioned;
  dimensioned.dimensions = {3};
  fileaccess::FieldDescWriter w;
  w.group("")
      .string("R:TITLE", kRichTitleSize, named)
      .group("R:PRICE")
      .decimal("R:AMOUNT", 4, 2)
      .string("R:CURRENCY", 3)
      .endGroup()
      .longField("R:COUNT")
      .ulongField("R:OVER", over)
      .string("R:TAGS", 4, dimensioned)
      .endGroup();
  return w.finish().value_or(std::vector<std::uint8_t>{});
}

class RichFile {
 public:
  explicit RichFile(std::uint8_t attributes = fileaccess::kAttrCreate)
      : stream_(richStream()), record_(kRichRecordLength, ' ') {
    nameVariable_.fill(' ');
    block_.driverEntry = &DriverEntry;
    block_.name = nameVariable_.data();
    block_.nameLength = static_cast<std::int32_t>(nameVariable_.size());
    block_.attributes = attributes;
    block_.recordLength = kRichRecordLength;
    block_.recordDesc = stream_.data();
    block_.recordBuffer = record_.data();

    addKey(titleKey_, "R:TITLEKEY", "TitleKey", fileaccess::kKeyPrimary | fileaccess::kKeyNocase,
           {1});
    addKey(countKey_, "R:COUNTKEY", nullptr, fileaccess::kKeyDup | fileaccess::kKeyOpt, {-5, 1});
    addKey(anyIndex_, "R:ANYINDEX", nullptr, fileaccess::kKeyIndex, {});
    keys_ = {&titleKey_, &countKey_, &anyIndex_};
    block_.keyTable = keys_.data();
    block_.keyCount = static_cast<std::uint8_t>(keys_.size());

    addMemo(notes_, "R:NOTES", "Notes", 0, kNotesSize);
    addMemo(image_, "R:IMAGE", nullptr, fileaccess::kMemoBlob | fileaccess::kMemoBinary, 0);
    addMemo(remark_, "R:REMARK", nullptr, fileaccess::kMemoBinary, kRemarkSize);
    addMemo(data_, "R:DATA", nullptr, fileaccess::kMemoBlob, 0);
    memos_ = {&notes_, &image_, &remark_, &data_};
    block_.memoTable = memos_.data();
    block_.memoCount = static_cast<std::uint8_t>(memos_.size());
  }
  RichFile(const RichFile&) = delete;
  RichFile& operator=(const RichFile&) = delete;
  ~RichFile() {
    if (block_.driverState != nullptr) {
      static_cast<void>(fileaccess::Call(fileaccess::DriverOp::kClose, block_));
    }
    block_.driverState = nullptr;
    // A THREAD declaration is used through the thread's copy, which refers to
    // this object's name and buffers: let go of it before they go away.
    fileaccess::releaseThreadCopy(block_);
  }

  void setName(const std::string& name) {
    nameVariable_.fill(' ');
    std::copy_n(name.begin(), std::min(name.size(), nameVariable_.size()), nameVariable_.begin());
  }
  void setOwner(const std::string& owner) {
    owner_ = owner;
    block_.owner = owner_.c_str();
    block_.ownerLength = fileaccess::kTextZeroTerminated;
  }

  template <typename... Args>
  int call(fileaccess::DriverOp op, Args... args) {
    return fileaccess::Call(op, block_, args...);
  }
  // CREATE then OPEN; the first failing error, else 0.
  int createAndOpen(const std::string& name) {
    setName(name);
    call(fileaccess::DriverOp::kCreate);
    if (fileaccess::ERRORCODE() != 0) return fileaccess::ERRORCODE();
    call(fileaccess::DriverOp::kOpen, kRichReadWrite);
    return fileaccess::ERRORCODE();
  }

  static std::string popText() {
    auto text = fileaccess::stringStack().pop();
    EXPECT_TRUE(text.has_value()) << "no text result on the stack";
    return text.value_or(std::string());
  }

  // GET_PROPERTY (index; A property).
  std::string getProperty(const std::string& property, std::int32_t index = 0) {
    fileaccess::stringStack().push(property);
    call(fileaccess::DriverOp::kGetProperty, index);
    return popText();
  }
  // SET_PROPERTY (index; A value, B property): ERRORCODE afterwards.
  int setProperty(const std::string& property, const std::string& value, std::int32_t index = 0) {
    fileaccess::stringStack().push(property);
    fileaccess::stringStack().push(value);
    call(fileaccess::DriverOp::kSetProperty, index);
    return fileaccess::ERRORCODE();
  }
  // GETPROPERTYkey (key, component; A property).
  std::string keyProperty(fileaccess::KeyDesc* key, const std::string& property,
                          std::int32_t component = 0) {
    fileaccess::stringStack().push(property);
    call(fileaccess::DriverOp::kGetPropertyKey, key, component);
    return popText();
  }
  // SEND (A command) -> the reply.
  std::string send(const std::string& command) {
    fileaccess::stringStack().push(command);
    call(fileaccess::DriverOp::kSend);
    return popText();
  }

  // Blob access: BLOB_YIELD pushes the bytes, BLOB_TAKE takes the value.
  std::string blobYield(std::int32_t blob, std::int32_t first, std::int32_t last) {
    const std::size_t depth = fileaccess::stringStack().size();
    call(fileaccess::DriverOp::kBlobYield, blob, first, last);
    if (fileaccess::stringStack().size() == depth) return "<nothing pushed>";
    return popText();
  }
  int blobTake(std::int32_t blob, std::int32_t first, std::int32_t last, const std::string& value) {
    fileaccess::stringStack().push(value);
    call(fileaccess::DriverOp::kBlobTake, blob, first, last);
    return fileaccess::ERRORCODE();
  }
  std::int32_t blobSize(std::int32_t blob) { return call(fileaccess::DriverOp::kBlobSize, blob); }
  // BLOB_SET_PROP reads a blob property, BLOB_GET_PROP sets one.
  std::string readBlobProperty(std::int32_t blob, const std::string& property) {
    fileaccess::stringStack().push(property);
    call(fileaccess::DriverOp::kBlobSetProp, blob);
    return popText();
  }
  int setBlobProperty(std::int32_t blob, const std::string& property, const std::string& value) {
    fileaccess::stringStack().push(property);
    fileaccess::stringStack().push(value);
    call(fileaccess::DriverOp::kBlobGetProp, blob);
    return fileaccess::ERRORCODE();
  }

  void setTitle(const std::string& title) {
    std::fill(record_.begin(), record_.end(), ' ');
    std::copy_n(title.begin(), std::min<std::size_t>(title.size(), kRichTitleSize),
                record_.begin());
    const std::int32_t zero = 0;
    std::memcpy(record_.data() + 27, &zero, sizeof zero);
  }
  std::string title() const {
    std::string s(record_.begin(), record_.begin() + kRichTitleSize);
    return s.substr(0, s.find_last_not_of(' ') + 1);
  }

  fileaccess::FileBlock& block() { return block_; }
  fileaccess::KeyDesc* titleKey() { return &titleKey_; }
  fileaccess::KeyDesc* countKey() { return &countKey_; }
  fileaccess::KeyDesc* anyIndex() { return &anyIndex_; }
  // The program's view of a memo's buffer (set by the driver).
  std::string memoBuffer(int memo) const {
    const fileaccess::MemoDesc& m = *memos_[static_cast<std::size_t>(memo)];
    return m.memoBuffer != nullptr ? std::string(m.memoBuffer, m.memoSize) : std::string();
  }
  bool attached() const { return block_.driverState != nullptr; }

 private:
  void addKey(fileaccess::KeyDesc& key, const char* label, const char* name, std::uint32_t flags,
              std::vector<std::int32_t> components) {
    key.label = label;
    key.labelLength = fileaccess::kTextZeroTerminated;
    if (name != nullptr) {
      key.externalName = name;
      key.externalNameLength = fileaccess::kTextZeroTerminated;
    }
    key.keyFlags = flags;
    auto& c = components_.emplace_back(std::move(components));
    key.componentCount = static_cast<std::uint8_t>(c.size());
    key.components = c.empty() ? nullptr : c.data();
    key.declaringFile = &block_;
  }
  static void addMemo(fileaccess::MemoDesc& memo, const char* label, const char* name,
                      std::uint8_t flags, std::uint32_t size) {
    memo.label = label;
    memo.labelLength = fileaccess::kTextZeroTerminated;
    if (name != nullptr) {
      memo.externalName = name;
      memo.externalNameLength = fileaccess::kTextZeroTerminated;
    }
    memo.memoFlags = flags;
    memo.memoSize = size;
  }

  std::vector<std::uint8_t> stream_;
  std::vector<std::uint8_t> record_;
  std::array<char, 260> nameVariable_{};
  std::string owner_;
  fileaccess::FileBlock block_;
  fileaccess::KeyDesc titleKey_;
  fileaccess::KeyDesc countKey_;
  fileaccess::KeyDesc anyIndex_;
  std::vector<fileaccess::KeyDesc*> keys_;
  fileaccess::MemoDesc notes_;
  fileaccess::MemoDesc image_;
  fileaccess::MemoDesc remark_;
  fileaccess::MemoDesc data_;
  std::vector<fileaccess::MemoDesc*> memos_;
  std::deque<std::vector<std::int32_t>> components_;
};

}  // namespace qbx::driver::testing
