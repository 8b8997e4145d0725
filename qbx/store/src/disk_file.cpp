/*
 * Reads and writes whole I/O units of the store's file, enciphering and deciphering them when a
 * password key is set. Write and flush failures are not returned: the first one is kept as a
 * pending error, and later writes and flushes are skipped until a caller takes or clears it. That
 * is why a commit checks the pending error only after a flush. Wrong lengths and failed reads
 * raise internal errors instead.
 */
#include "qbx/store/disk_file.h"

#include <algorithm>
#include <limits>

#include "platform/clock.h"
#include "platform/errors.h"
#include "qbx/store/format.h"
#include "qbx/store/internal_error.h"
#include "qbx/store/internal_errors.h"

namespace qbx::store {
namespace {

constexpr int kReaderSlots = 1023;

// pread takes a signed 64-bit offset; anything beyond it cannot be reached.
bool reachable(std::uint64_t offset, std::size_t length) {
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  // Subtracting first avoids overflow: offset kMax with length 1 is refused, while offset + length
  // could wrap.
  return offset <= kMax && length <= kMax - offset;
}

}  // namespace

// The starting slot is reduced into 0 to 1022; advanceReaderSlot wraps back to 0 after 1022.
QbxDiskFile::QbxDiskFile() : readerSlot_(platform::firstReaderSlot() % kReaderSlots) {}

int QbxDiskFile::open(const std::string& path, const platform::OpenOptions& options) {
  return file_.open(path, options);
}

void QbxDiskFile::setPassword(std::string_view password) {
  // An empty password means no key, so the bytes go to disk as they are.
  if (password.empty()) {
    key_.reset();
  } else {
    key_ = buildCipherKey(password);
  }
}

void QbxDiskFile::close() {
  file_.close();
  key_.reset();
  path_.clear();
  // Swapping with an empty vector gives back scratch_'s capacity, which clear would keep.
  std::vector<std::uint8_t>().swap(scratch_);
}

std::size_t QbxDiskFile::read(std::uint64_t offset, std::span<std::uint8_t> buffer) {
  if (buffer.size() % format::kIoUnit != 0) raiseInternalError(kErrReadLengthNotUnit);
  // A closed file reads as zero bytes, which callers such as headerAtOffsetZero take as an empty
  // file.
  if (!file_.isOpen()) return 0;
  if (!reachable(offset, buffer.size())) raiseInternalError(kErrReadSeek);
  std::size_t got = 0;
  if (file_.read(offset, buffer, &got) != 0) raiseInternalError(kErrReadFailed);
  // Only a complete read is deciphered; a short read returns its bytes as they lie on disk.
  if (got == buffer.size() && key_) decipherBuffer(*key_, buffer);
  return got;
}

// Compares bytes just read, still as they lie on disk, with the enciphered start of block; it is
// false if more was read than block holds or not a whole number of units.
bool QbxDiskFile::holdsStartOf(std::span<const std::uint8_t> got,
                               std::span<const std::uint8_t> block) {
  if (got.size() > block.size() || got.size() % format::kIoUnit != 0) return false;
  scratch_.assign(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(got.size()));
  if (key_) encipherBuffer(*key_, scratch_);
  return std::equal(got.begin(), got.end(), scratch_.begin());
}

void QbxDiskFile::readExact(std::uint64_t offset, std::span<std::uint8_t> buffer) {
  if (read(offset, buffer) != buffer.size()) raiseInternalError(kErrReadExactShort);
}

void QbxDiskFile::write(std::uint64_t offset, std::span<const std::uint8_t> buffer) {
  if (buffer.size() % format::kIoUnit != 0) raiseInternalError(kErrWriteLengthNotUnit);
  // Once an error is pending, this and every later write is dropped, so a partial run of writes
  // fails as a whole at the next check.
  if (!file_.isOpen() || pendingWriteError_ != 0) return;
  if (!reachable(offset, buffer.size())) {
    pendingWriteError_ = platform::kErrorInvalidParameter;
    return;
  }
  std::span<const std::uint8_t> out = buffer;
  // The cipher works on a copy in scratch_, so the caller's buffer keeps its plain bytes.
  if (key_) {
    scratch_.assign(buffer.begin(), buffer.end());
    encipherBuffer(*key_, scratch_);
    out = scratch_;
  }
  const int error = file_.write(offset, out);
  if (error != 0) pendingWriteError_ = error;
}

void QbxDiskFile::flush() {
  if (!file_.isOpen() || pendingWriteError_ != 0) return;
  const int error = file_.flush();
  if (error != 0) pendingWriteError_ = error;
}

void QbxDiskFile::setEnd(std::uint64_t offset) {
  if (!file_.isOpen()) return;
  (void)file_.setEnd(offset);
}

void QbxDiskFile::advanceReaderSlot() { readerSlot_ = (readerSlot_ + 1) % kReaderSlots; }

}  // namespace qbx::store
