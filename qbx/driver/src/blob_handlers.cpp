// Blob access: BLOB_YIELD, BLOB_TAKE and BLOB_SIZE read and write a blob's
// bytes; BLOB_SET_PROP reads a blob property and BLOB_GET_PROP sets one (the
// two operations carry each other's names in the operation table). A blob
// is named by its 1-based position among all memos and blobs, in the low 16
// bits of the first argument word. Positions are the program's signed
// 32-bit words; every sum of a position and a length is formed in 64 bits.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "fileaccess/stored_values.h"
#include "fileaccess/string_stack.h"
#include "handlers.h"
#include "platform/global_memory.h"
#include "property_table.h"
#include "qbx/records/memo_table.h"

namespace qbx::driver {
namespace {

using platform::GlobalHandle;
using records::TableMemos;

// The memo a blob operation names: its position in the full memo list.
struct BlobRef {
  TableMemos* memos = nullptr;  // null: the table keeps no memos
  std::size_t at = 0;
  bool isBlob = false;
};

std::optional<BlobRef> blobArgument(const DriverCall& call) {
  const auto number = static_cast<std::size_t>(call.word(0) & 0xFFFF);
  if (!call.file.def || number == 0 || number > call.file.def->memos.size()) return std::nullopt;
  BlobRef ref;
  ref.memos = call.file.memos.get();
  ref.at = number - 1;
  ref.isBlob = call.file.def->memos[ref.at].isBlob();
  return ref;
}

// A blob the operation can work on: one of an open table's blobs.
bool usable(const std::optional<BlobRef>& ref) {
  return ref && ref->isBlob && ref->memos != nullptr;
}

std::int64_t positionWord(const DriverCall& call, std::size_t i) {
  return static_cast<std::int32_t>(call.word(i));
}

// last - first + 1 when last >= first, else 0.
std::int64_t spanLength(std::int64_t first, std::int64_t last) {
  return last >= first ? last - first + 1 : 0;
}

// Makes the blob `size` bytes long, keeping its first bytes; new bytes are
// zero. 0, or 8 (nothing changed) beyond the largest blob or without memory.
int resizeBlob(TableMemos& memos, std::size_t at, std::uint64_t size) {
  if (size > records::kMaxBlobSize) return records::kErrBlobTooLarge;
  const GlobalHandle h = memos.blobHandle(at);
  if (size == 0) return memos.takeBlob(at, 0);
  if (h != 0) return platform::globalReAlloc(h, static_cast<std::size_t>(size));
  GlobalHandle fresh = 0;
  if (const int error = platform::globalAlloc(static_cast<std::size_t>(size), &fresh); error != 0) {
    return error;
  }
  if (const int error = memos.takeBlob(at, fresh); error != 0) {
    static_cast<void>(platform::globalFree(fresh));
    return error;
  }
  return 0;
}

// Makes a copy of the block `source` the blob's value (0: empties it). A
// handle that the movable memory table does not know changes nothing and
// leaves *changed false.
int copyIntoBlob(TableMemos& memos, std::size_t at, std::uint64_t source, bool* changed) {
  *changed = false;
  if (source == 0) {
    *changed = true;
    return memos.takeBlob(at, 0);
  }
  if (source > UINT32_MAX) return 0;
  const auto h = static_cast<GlobalHandle>(source);
  const std::uint8_t* from = platform::globalLock(h);
  if (from == nullptr) return 0;
  const std::size_t size = platform::globalSize(h);
  int result = size > records::kMaxBlobSize ? records::kErrBlobTooLarge : 0;
  GlobalHandle copy = 0;
  if (result == 0) result = platform::globalAlloc(size, &copy);
  if (result == 0 && size != 0) {
    std::uint8_t* to = platform::globalLock(copy);
    std::memcpy(to, from, size);
    static_cast<void>(platform::globalUnlock(copy));
  }
  static_cast<void>(platform::globalUnlock(h));
  if (result != 0) return result;
  if (const int error = memos.takeBlob(at, copy); error != 0) {
    static_cast<void>(platform::globalFree(copy));
    return error;
  }
  *changed = true;
  return 0;
}

// ---- blob properties ------------------------------------------------------------

using BlobReader = std::string (*)(const QbxFile& file, const BlobRef& ref);
using BlobSetter = int (*)(const BlobRef& ref, std::string_view value);

struct BlobPropertyRow {
  std::uint32_t number;
  BlobReader read;  // null: the memo properties (name, label, BINARY)
  BlobSetter set;   // null: setting does nothing
};

std::string readHandle(const QbxFile&, const BlobRef& ref) {
  return unsignedText(usable(ref) ? ref.memos->blobHandle(ref.at) : 0);
}
int setHandle(const BlobRef& ref, std::string_view value) {
  if (!usable(ref)) return 0;
  bool changed = false;
  const int result = copyIntoBlob(*ref.memos, ref.at, digitsValue(value), &changed);
  if (result == 0 && changed) ref.memos->markBlobChanged(ref.at);
  return result;
}
std::string readChanged(const QbxFile&, const BlobRef& ref) {
  return unsignedText(usable(ref) && ref.memos->blobChanged(ref.at) ? 1 : 0);
}
std::string readSize(const QbxFile& file, const BlobRef& ref) {
  if (!ref.isBlob) return unsignedText(file.def->memos[ref.at].size);
  return unsignedText(usable(ref) ? ref.memos->blobSize(ref.at) : 0);
}
int setSize(const BlobRef& ref, std::string_view value) {
  if (!usable(ref)) return 0;
  const int result = resizeBlob(*ref.memos, ref.at, digitsValue(value));
  if (result == 0) ref.memos->markBlobChanged(ref.at);
  return result;
}

constexpr BlobPropertyRow kBlobProperties[] = {
    {prop::name, nullptr, nullptr},
    {prop::label, nullptr, nullptr},
    {prop::binary, nullptr, nullptr},
    {prop::blobHandle, &readHandle, &setHandle},
    {prop::blobChanged, &readChanged, nullptr},
    {prop::size, &readSize, &setSize},
};

const BlobPropertyRow* findBlobRow(std::uint32_t number) {
  for (const BlobPropertyRow& row : kBlobProperties) {
    if (row.number == number) return &row;
  }
  return nullptr;
}

}  // namespace

// BLOB_YIELD (blob, first, last): the bytes from first to last, cut at the
// blob's end, pushed on the string stack. The blob counts as changed.
int handleBlobYield(DriverCall& call) {
  const std::optional<BlobRef> ref = blobArgument(call);
  std::string bytes;
  if (usable(ref)) {
    TableMemos& memos = *ref->memos;
    const std::int64_t first = positionWord(call, 1);
    const auto size = static_cast<std::int64_t>(memos.blobSize(ref->at));
    std::int64_t length = spanLength(first, positionWord(call, 2));
    length = first < 0 || first >= size ? 0 : std::min(length, size - first);
    if (length > 0) {
      const GlobalHandle h = memos.blobHandle(ref->at);
      const std::uint8_t* p = platform::globalLock(h);
      if (p != nullptr) {
        bytes.assign(reinterpret_cast<const char*>(p) + first, static_cast<std::size_t>(length));
        static_cast<void>(platform::globalUnlock(h));
      }
    }
    memos.markBlobChanged(ref->at);
  }
  fileaccess::stringStack().push(std::move(bytes));
  return 0;
}

// BLOB_TAKE (blob, first, last; the value on the string stack): stores the
// value over first to last, padded with spaces or cut, enlarging the blob
// when it ends before last. A blob that would grow beyond the largest blob
// is refused with 8 before anything changes.
int handleBlobTake(DriverCall& call) {
  const std::string value = fileaccess::stringStack().pop().value_or(std::string());
  const std::optional<BlobRef> ref = blobArgument(call);
  if (!usable(ref)) return 0;
  TableMemos& memos = *ref->memos;
  const std::int64_t first = positionWord(call, 1);
  if (first < 0) return 0;
  const std::int64_t length = spanLength(first, positionWord(call, 2));
  const std::uint64_t end = static_cast<std::uint64_t>(first) + static_cast<std::uint64_t>(length);
  if (end > records::kMaxBlobSize) return records::kErrBlobTooLarge;
  bool changed = false;
  if (end > memos.blobSize(ref->at)) {
    if (const int error = resizeBlob(memos, ref->at, end); error != 0) return error;
    changed = true;
  }
  if (length > 0) {
    const GlobalHandle h = memos.blobHandle(ref->at);
    std::uint8_t* p = platform::globalLock(h);
    if (p != nullptr) {
      fileaccess::assignString(
          std::span<std::uint8_t>(p + first, static_cast<std::size_t>(length)),
          std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(value.data()),
                                        value.size()));
      static_cast<void>(platform::globalUnlock(h));
      changed = true;
    }
  }
  if (changed) memos.markBlobChanged(ref->at);
  return 0;
}

// BLOB_SIZE (blob): the blob's size in bytes (0 for a memo that is not one).
int handleBlobSize(DriverCall& call) {
  const std::optional<BlobRef> ref = blobArgument(call);
  call.numeric = usable(ref) ? static_cast<std::int32_t>(ref->memos->blobSize(ref->at)) : 0;
  return 0;
}

// BLOB_SET_PROP (blob; A property) -> the value; "0" for a property the
// blob table does not know, empty for a blob number beyond the memo list.
int handleBlobReadProperty(DriverCall& call) {
  const std::optional<BlobRef> ref = blobArgument(call);
  if (!ref) return 0;
  const std::uint32_t number = propertyNumber(call.a());
  const BlobPropertyRow* row = findBlobRow(number);
  if (row == nullptr) {
    call.text.assign(1, '0');
  } else if (row->read == nullptr) {
    call.text = readMemoProperty(call.file, number, ref->at).value_or(std::string());
  } else {
    call.text = row->read(call.file, *ref);
  }
  return 0;
}

// BLOB_GET_PROP (blob; A value, B property): 31894 copies a movable memory
// block into the blob, 31929 resizes it; both mark it changed.
int handleBlobSetProperty(DriverCall& call) {
  const std::optional<BlobRef> ref = blobArgument(call);
  if (!ref) return 0;
  const BlobPropertyRow* row = findBlobRow(propertyNumber(call.b()));
  if (row == nullptr || row->set == nullptr) return 0;
  return row->set(*ref, call.a());
}

}  // namespace qbx::driver
