/*
 * Gives each thread its own copy of every THREAD declaration it uses, and closes those copies
 * again. A thread_local holder maps each declaration's address to a copy kept on the heap. It also
 * keeps a set of the copies' own FileBlock addresses, so a copy passed back in is recognised and
 * returned as it is. threadCopy builds a copy on first use. releaseThreadCopy, and the holder's
 * destructor at thread exit, both close a copy through closeCopy before freeing it.
 */
#include "fileaccess/thread_copies.h"

#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "dispatch.h"
#include "fileaccess/driver_op.h"
#include "fileaccess/files_in_use.h"

namespace fileaccess {

namespace {

// Held through unique_ptr, so the copy's FileBlock and the buffers its pointers refer to keep
// their addresses when the map rehashes.
struct ThreadCopy {
  FileBlock file;
  std::vector<std::uint8_t> record;
  std::vector<KeyDesc> keys;
  std::vector<KeyDesc*> keyTable;
  std::vector<MemoDesc> memos;
  std::vector<MemoDesc*> memoTable;
};

std::unique_ptr<ThreadCopy> makeCopy(const FileBlock& declared) {
  auto copy = std::make_unique<ThreadCopy>();
  copy->file = declared;
  copy->file.driverState = nullptr;
  if (declared.recordBuffer != nullptr) {
    // The copy starts with the declared buffer's current recordLength bytes, not a blank record.
    copy->record.assign(declared.recordBuffer, declared.recordBuffer + declared.recordLength);
    copy->file.recordBuffer = copy->record.data();
  }
  if (declared.keyTable != nullptr) {
    copy->keys.reserve(declared.keyCount);
    for (std::size_t i = 0; i < declared.keyCount; ++i) {
      // A null slot in the declared table becomes a default descriptor, so the copy's table has no
      // null entries.
      KeyDesc key = declared.keyTable[i] != nullptr ? *declared.keyTable[i] : KeyDesc{};
      key.driverKey = nullptr;
      key.declaringFile = &copy->file;
      copy->keys.push_back(key);
    }
    // Pointers are taken only after the last push_back, when the vector no longer moves its
    // elements.
    for (KeyDesc& key : copy->keys) copy->keyTable.push_back(&key);
    copy->file.keyTable = copy->keyTable.data();
  }
  if (declared.memoTable != nullptr) {
    copy->memos.reserve(declared.memoCount);
    for (std::size_t i = 0; i < declared.memoCount; ++i) {
      MemoDesc memo = declared.memoTable[i] != nullptr ? *declared.memoTable[i] : MemoDesc{};
      memo.memoBuffer = nullptr;
      memo.driverMemo = nullptr;
      copy->memos.push_back(memo);
    }
    for (MemoDesc& memo : copy->memos) copy->memoTable.push_back(&memo);
    copy->file.memoTable = copy->memoTable.data();
  }
  return copy;
}

// Closes what the copy still has in use and takes it out of the files in use.
void closeCopy(ThreadCopy& copy) {
  // A copy that was never opened, or was already closed, has nothing to close.
  if (!isFileInUse(copy.file)) return;
  // The close result is ignored: the entry is taken out of the files in use whatever the driver
  // answers.
  static_cast<void>(dispatch(opCode(DriverOp::kClose), copy.file, {}));
  removeFileInUse(copy.file);
}

struct ThreadCopies {
  std::unordered_map<const FileBlock*, std::unique_ptr<ThreadCopy>> byDeclaration;
  // Addresses of the copies' own FileBlocks, so that threadCopy can hand a copy back unchanged
  // instead of copying it again.
  std::unordered_set<const FileBlock*> copies;

  ThreadCopies() = default;
  ThreadCopies(const ThreadCopies&) = delete;
  ThreadCopies& operator=(const ThreadCopies&) = delete;

  // The thread ends: its copies go away, so whatever they still have open is
  // closed first and no entry of the files in use outlives its FileBlock.
  ~ThreadCopies() {
    for (auto& [declared, copy] : byDeclaration) closeCopy(*copy);
  }
};

ThreadCopies& threadCopies() {
  thread_local ThreadCopies copies;
  return copies;
}

}  // namespace

FileBlock& threadCopy(FileBlock& declared, bool* justMade) {
  if (justMade != nullptr) *justMade = false;
  if ((declared.attributes & kAttrThread) == 0) return declared;
  ThreadCopies& mine = threadCopies();
  if (mine.copies.contains(&declared)) return declared;
  // operator[] adds an empty slot on first use, which the check below fills.
  auto& slot = mine.byDeclaration[&declared];
  if (!slot) {
    slot = makeCopy(declared);
    mine.copies.insert(&slot->file);
    if (justMade != nullptr) *justMade = true;
  }
  return slot->file;
}

void releaseThreadCopy(FileBlock& declared) {
  if ((declared.attributes & kAttrThread) == 0) return;
  ThreadCopies& mine = threadCopies();
  const auto it = mine.byDeclaration.find(&declared);
  if (it == mine.byDeclaration.end()) return;
  closeCopy(*it->second);
  // Erased from the set before the map erase destroys the copy whose address is the set's key.
  mine.copies.erase(&it->second->file);
  mine.byDeclaration.erase(it);
}

}  // namespace fileaccess
