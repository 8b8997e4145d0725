/*
 * Holds the store header as a fixed byte image and reads and writes its fields as little-endian
 * numbers at fixed offsets. Each size class c has a start and an end page, kept in two arrays of
 * 32-bit fields. A class's region is empty when its start equals its end. logicalEnd and isSound
 * are worked out from these bounds. isSound accepts a header only when it has the magic and its
 * regions run in class order without overlap. Each region must hold whole slots, the log bounds
 * and logical end must lie below the lock bytes, and a started tree's root must sit on a slot
 * boundary inside a region.
 */
#include "qbx/store/file_header.h"

#include <algorithm>

#include "platform/endian.h"

namespace qbx::store {

using namespace format;

// The stored-length field says kHeaderSize, which is what recovery requires of a log block whose
// home is 0.
FileHeader::FileHeader() { platform::storeLe16(bytes_, kBlockStoredLength, kHeaderSize); }

// Only the magic is added. The refresh compares a short read of offset 0 with the start of these
// bytes.
FileHeader FileHeader::emptyStore() {
  FileHeader h;
  h.setMagic();
  return h;
}

std::uint32_t FileHeader::logStart() const { return platform::loadLe32(bytes_, kHeaderLogStart); }
void FileHeader::setLogStart(std::uint32_t offset) {
  platform::storeLe32(bytes_, kHeaderLogStart, offset);
}
std::uint32_t FileHeader::logEnd() const { return platform::loadLe32(bytes_, kHeaderLogEnd); }
void FileHeader::setLogEnd(std::uint32_t offset) {
  platform::storeLe32(bytes_, kHeaderLogEnd, offset);
}

bool FileHeader::hasMagic() const {
  return std::equal(kMagic.begin(), kMagic.end(), bytes_.begin() + kHeaderMagic);
}
void FileHeader::setMagic() { std::copy(kMagic.begin(), kMagic.end(), bytes_.begin() + kHeaderMagic); }
void FileHeader::clearMagic() { std::fill_n(bytes_.begin() + kHeaderMagic, kMagic.size(), 0); }

std::span<std::uint8_t, 4> FileHeader::recordCounter() {
  return std::span<std::uint8_t, 4>(bytes_.data() + kHeaderRecordCounter, 4);
}
std::span<const std::uint8_t, 4> FileHeader::recordCounter() const {
  return std::span<const std::uint8_t, 4>(bytes_.data() + kHeaderRecordCounter, 4);
}

std::int32_t FileHeader::changeCount() const {
  return static_cast<std::int32_t>(platform::loadLe32(bytes_, kHeaderChangeCount));
}
void FileHeader::setChangeCount(std::int32_t count) {
  platform::storeLe32(bytes_, kHeaderChangeCount, static_cast<std::uint32_t>(count));
}
// The sum is formed unsigned, so a count of 0x7FFFFFFF becomes 0x80000000, which changeCount reads
// as negative.
void FileHeader::raiseChangeCount() {
  platform::storeLe32(bytes_, kHeaderChangeCount,
                      platform::loadLe32(bytes_, kHeaderChangeCount) + 1u);
}

std::int32_t FileHeader::rootPage() const {
  return static_cast<std::int32_t>(platform::loadLe32(bytes_, kHeaderRootPage));
}
void FileHeader::setRootPage(std::int32_t page) {
  platform::storeLe32(bytes_, kHeaderRootPage, static_cast<std::uint32_t>(page));
}

// Class c's field lies 4*c bytes past the array base: c = 3 reads kHeaderRegionStarts + 12.
// Callers pass 0 to kMaxClass.
std::uint32_t FileHeader::regionStart(int c) const {
  return platform::loadLe32(bytes_, kHeaderRegionStarts + 4 * static_cast<std::size_t>(c));
}
std::uint32_t FileHeader::regionEnd(int c) const {
  return platform::loadLe32(bytes_, kHeaderRegionEnds + 4 * static_cast<std::size_t>(c));
}
void FileHeader::setRegionStart(int c, std::uint32_t page) {
  platform::storeLe32(bytes_, kHeaderRegionStarts + 4 * static_cast<std::size_t>(c), page);
}
void FileHeader::setRegionEnd(int c, std::uint32_t page) {
  platform::storeLe32(bytes_, kHeaderRegionEnds + 4 * static_cast<std::size_t>(c), page);
}

// Region 0 is not checked; isSound requires it to be empty anyway.
bool FileHeader::regionsEmpty() const {
  for (int c = 1; c <= kMaxClass; ++c) {
    if (regionStart(c) != regionEnd(c)) return false;
  }
  return true;
}

// Takes the end of the highest class with pages. If region 3 spans pages 10 to 16 and every higher
// one is empty, the result is pageOffset(16).
std::uint64_t FileHeader::logicalEnd() const {
  for (int c = kMaxClass; c >= 1; --c) {
    if (regionEnd(c) != regionStart(c)) return pageOffset(regionEnd(c));
  }
  return pageOffset(regionEnd(0));
}

bool FileHeader::isSound() const {
  if (!hasMagic()) return false;
  if (regionStart(1) != 0) return false;
  // Region 0 holds no page: its bounds stay 0, which the chain below checks
  // as "ends at or before region 1's start".
  for (int c = 0; c <= kMaxClass; ++c) {
    const std::uint32_t start = regionStart(c);
    const std::uint32_t end = regionEnd(c);
    if (start > end) return false;
    // Region 0 must be empty, and class c must hold whole slots of c pages. For c = 3 with start
    // 4, an end of 10 passes and an end of 11 fails.
    if (c == 0 ? end != start : (end - start) % static_cast<std::uint32_t>(c) != 0) return false;
    // A region may not pass the next one's start, so regions ascend without overlap.
    if (c < kMaxClass && end > regionStart(c + 1)) return false;
  }
  if (logicalEnd() >= kLockBase) return false;
  if (logStart() >= kLockBase || logEnd() >= kLockBase) return false;
  if (changeCount() == 0) return true;  // the tree has not been started
  const std::int32_t root = rootPage();
  if (root < 0) return false;
  // A root of 0 or more with no pages passes.
  if (regionsEmpty()) return true;
  const auto page = static_cast<std::uint32_t>(root);
  for (int c = 1; c <= kMaxClass; ++c) {
    // The root must begin a slot. In class 2 from 4 to 10, page 7 gives (7 - 4) % 2 = 1 and fails.
    if (regionStart(c) <= page && page < regionEnd(c)) {
      return (page - regionStart(c)) % static_cast<std::uint32_t>(c) == 0;
    }
  }
  return false;
}

}  // namespace qbx::store
