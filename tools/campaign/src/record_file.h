// The declaration the record workloads drive: a record of a name (STRING 20)
// and a number (LONG), a unique key on the name, a DUP key on the number and
// a memo of up to 700 characters, optionally with an owner text (which
// enciphers the file). Calls go through the file access layer as a program
// makes them.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "fileaccess/declarations.h"
#include "fileaccess/driver_op.h"

namespace qbx::campaign {

inline constexpr std::size_t kNameSize = 20;
inline constexpr std::uint32_t kMemoSize = 700;

// One record as the campaign compares it: name, number and memo, with the
// trailing spaces of the texts cut.
struct RecordImage {
  std::string name;
  std::int32_t number = 0;
  std::string memo;
  bool operator==(const RecordImage&) const = default;
};
std::string describe(const RecordImage& record);

class RecordFile {
 public:
  RecordFile(const std::string& path, const std::string& owner, bool create);
  ~RecordFile();  // closes the file when it is still attached
  RecordFile(const RecordFile&) = delete;
  RecordFile& operator=(const RecordFile&) = delete;

  // One call; its result is ERRORCODE afterwards (0 on success).
  int call(fileaccess::DriverOp op, std::intptr_t arg = 0);
  void setRecord(const RecordImage& record);
  RecordImage record() const;
  fileaccess::KeyDesc* nameKey() { return &nameKey_; }

 private:
  std::vector<std::uint8_t> stream_;
  std::vector<std::uint8_t> record_;
  std::array<char, 260> name_{};
  std::string owner_;
  std::int32_t nameComponent_ = 1;
  std::int32_t numberComponent_ = 2;
  fileaccess::KeyDesc nameKey_;
  fileaccess::KeyDesc numberKey_;
  fileaccess::MemoDesc memo_;
  fileaccess::KeyDesc* keys_[2] = {&nameKey_, &numberKey_};
  fileaccess::MemoDesc* memos_[1] = {&memo_};
  fileaccess::FileBlock block_;
};

}  // namespace qbx::campaign
