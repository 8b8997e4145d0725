/*
 * Builds the file block the file access layer is called with for one record file. The record
 * buffer holds a 20-byte name followed by a 4-byte number, and the block also carries a field
 * description stream, two key descriptions and one memo description. Each of these points into
 * members of the same object, which is why copying is deleted. call clears the error state, makes
 * one driver call and returns ERRORCODE. setRecord and record convert between a RecordImage and
 * the record and memo buffers: texts are padded with spaces on the way in and their trailing
 * spaces cut on the way out.
 */
#include "record_file.h"

#include <algorithm>
#include <cstring>

#include "fileaccess/call.h"
#include "fileaccess/error_state.h"
#include "fileaccess/field_desc.h"
#include "qbx/driver/driver_entry.h"

namespace qbx::campaign {

namespace {

// Only trailing spaces are cut, so "AB  " gives "AB" and a text of nothing but spaces gives an
// empty string.
std::string trimmed(const char* text, std::size_t length) {
  std::string s(text, length);
  const std::size_t end = s.find_last_not_of(' ');
  return end == std::string::npos ? std::string() : s.substr(0, end + 1);
}

}  // namespace

std::string describe(const RecordImage& record) {
  return "'" + record.name + "' " + std::to_string(record.number) + " memo " +
         std::to_string(record.memo.size()) + "B";
}

RecordFile::RecordFile(const std::string& path, const std::string& owner, bool create)
    : record_(kNameSize + 4, ' '), owner_(owner) {
  fileaccess::FieldDescWriter w;
  w.group("").string("R:NAME", kNameSize).longField("R:NUMBER").endGroup();
  stream_ = w.finish().value_or(std::vector<std::uint8_t>{});

  name_.fill(' ');
  // The name is a fixed 260-character space-padded field, and nameLength is always its full size;
  // a longer path is cut at 260 characters.
  std::copy_n(path.begin(), std::min(path.size(), name_.size()), name_.begin());
  nameKey_.label = "R:NAMEKEY";
  nameKey_.labelLength = fileaccess::kTextZeroTerminated;
  nameKey_.componentCount = 1;
  nameKey_.components = &nameComponent_;
  nameKey_.declaringFile = &block_;
  numberKey_.label = "R:NUMBERKEY";
  numberKey_.labelLength = fileaccess::kTextZeroTerminated;
  // Only the number key allows duplicates, which the campaign relies on since numbers repeat.
  numberKey_.keyFlags = fileaccess::kKeyDup;
  numberKey_.componentCount = 1;
  numberKey_.components = &numberComponent_;
  numberKey_.declaringFile = &block_;
  memo_.label = "R:NOTES";
  memo_.labelLength = fileaccess::kTextZeroTerminated;
  memo_.memoSize = kMemoSize;

  block_.driverEntry = &driver::DriverEntry;
  block_.name = name_.data();
  block_.nameLength = static_cast<std::int32_t>(name_.size());
  // With an empty owner the block's owner fields keep their defaults.
  if (!owner_.empty()) {
    block_.owner = owner_.c_str();
    block_.ownerLength = fileaccess::kTextZeroTerminated;
  }
  block_.attributes = create ? fileaccess::kAttrCreate : 0;
  block_.recordLength = static_cast<std::uint32_t>(record_.size());
  block_.recordDesc = stream_.data();
  block_.recordBuffer = record_.data();
  block_.keyCount = 2;
  block_.keyTable = keys_;
  block_.memoCount = 1;
  block_.memoTable = memos_;
}

RecordFile::~RecordFile() {
  // A non-null driverState marks an attached file, so only then is it closed; the close result is
  // dropped.
  if (block_.driverState != nullptr) {
    static_cast<void>(fileaccess::Call(fileaccess::DriverOp::kClose, block_));
  }
}

int RecordFile::call(fileaccess::DriverOp op, std::intptr_t arg) {
  // Clearing first makes ERRORCODE tell only about this call.
  fileaccess::clearError();
  static_cast<void>(fileaccess::Call(op, block_, arg));
  return fileaccess::ERRORCODE();
}

void RecordFile::setRecord(const RecordImage& record) {
  std::fill(record_.begin(), record_.end(), ' ');
  std::copy_n(record.name.begin(), std::min(record.name.size(), kNameSize), record_.begin());
  // The number is copied as raw bytes in host order right after the name.
  std::memcpy(record_.data() + kNameSize, &record.number, sizeof record.number);
  // The memo buffer belongs to the driver and exists once the file is attached.
  if (memo_.memoBuffer != nullptr) {
    // The memo is padded with spaces before the text is copied in, and text beyond 700 characters
    // is cut.
    std::memset(memo_.memoBuffer, ' ', kMemoSize);
    std::memcpy(memo_.memoBuffer, record.memo.data(),
                std::min<std::size_t>(record.memo.size(), kMemoSize));
  }
}

RecordImage RecordFile::record() const {
  RecordImage image;
  image.name = trimmed(reinterpret_cast<const char*>(record_.data()), kNameSize);
  std::memcpy(&image.number, record_.data() + kNameSize, sizeof image.number);
  // Without an attached memo buffer the image's memo stays empty.
  if (memo_.memoBuffer != nullptr) image.memo = trimmed(memo_.memoBuffer, kMemoSize);
  return image;
}

}  // namespace qbx::campaign
