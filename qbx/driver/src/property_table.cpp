// The rows of the file, field, memo and key properties and their lookup.
#include "property_table.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>
#include <span>

#include "fileaccess/field_format.h"
#include "fileaccess/stored_values.h"
#include "qbx/driver/result_codes.h"
#include "qbx/driver/trace_log.h"
#include "qbx/records/format.h"

namespace qbx::driver {
namespace {

using records::OptText;

// What the index argument of a row names.
enum class IndexRule : std::uint8_t {
  kAny,        // any index; the property is about the file
  kFile,       // index 0
  kField,      // n > 0: field n
  kMemo,       // -n: the n-th memo that is not a blob
  kKeyNumber,  // n > 0: key n
};

// A row's getter and setter see the file and the 0-based position of what
// the index names: in the field list, the key list or the full memo list
// (blobs included); 0 for the file.
using Getter = std::string (*)(const QbxFile& file, std::size_t at);
using Setter = int (*)(QbxFile& file, std::size_t at, std::string_view value);

struct PropertyRow {
  std::uint32_t number;
  // Decides whether the row matches an index (ruleTakes) and how that index becomes a list
  // position (resolve).
  IndexRule rule;
  Getter get;  // null: reads as the empty text
  Setter set;  // null: setting does nothing
};

// Dereferences def without checking it. readProperty, setProperty and readMemoProperty all test
// file.def first, and the getters and setters here are reached only through them.
const records::QbxTableDef& defOf(const QbxFile& file) { return *file.def; }
records::QbxTableDef& defOf(QbxFile& file) { return *file.def; }

// An absent optional and an empty string both read as the empty text, so a reader cannot tell the
// two apart.
std::string optText(const OptText& text) { return text ? *text : std::string(); }
bool hasAttribute(const QbxFile& file, std::uint8_t bit) {
  return (defOf(file).attributes & bit) != 0;
}
// No bounds check here: at comes from resolve, which has already rejected field numbers past the
// list.
const records::QbxFieldDef& fieldAt(const QbxFile& file, std::size_t at) {
  return defOf(file).fields[at];
}
const records::QbxMemoDef& memoAt(const QbxFile& file, std::size_t at) {
  return defOf(file).memos[at];
}

// ---- file ----------------------------------------------------------------------

std::string getFullBuild(const QbxFile& f, std::size_t) {
  return flagText((f.engineFlags & engine::fullBuild) != 0);
}
int setFullBuild(QbxFile& f, std::size_t, std::string_view value) {
  // Only an empty value clears the flag; any other text, even "0", sets it.
  if (value.empty()) {
    f.engineFlags &= static_cast<std::uint16_t>(~engine::fullBuild);
  } else {
    f.engineFlags |= engine::fullBuild;
  }
  return 0;
}

std::string getCurrentKey(const QbxFile& f, std::size_t) {
  // While the file has the building flag, the key being built is reported instead of the current
  // one. A missing key gives identityText of null, which is the text "0".
  const records::QbxKeyDef* key = (f.state & flag::building) != 0 ? f.pendingKey : f.currentKey;
  return identityText(key != nullptr ? key->desc : nullptr);
}

// The logging of the file is a number the driver keeps for the file while
// it is open; a negative number ends it. Nothing refuses it.
std::string getLogging(const QbxFile& f, std::size_t) {
  // A negative value reads as the empty text rather than as a number.
  return f.logging >= 0 ? decimalText(f.logging) : std::string();
}
int setLogging(QbxFile& f, std::size_t, std::string_view value) {
  // Unlike the other setters, this one refuses a closed file. The value goes through signedValue,
  // so "abc" sets logging 0 and "-7" stores kNotLogging.
  if (!f.isOpen()) return kErrFileNotOpen;
  const std::int32_t v = signedValue(value);
  f.logging = v < 0 ? kNotLogging : v;
  return 0;
}

// Always reports 0, whatever writeTraceText does with the text.
int setTraceLine(QbxFile& f, std::size_t, std::string_view value) {
  writeTraceText(f.trace, value);
  return 0;
}
std::string getTraceFile(const QbxFile& f, std::size_t) { return traceFileProperty(f.trace); }
int setTraceFile(QbxFile& f, std::size_t, std::string_view value) {
  setTraceFileProperty(f.trace, value);
  return 0;
}
std::string getDetails(const QbxFile& f, std::size_t) { return detailsProperty(f.trace); }
int setDetails(QbxFile& f, std::size_t, std::string_view value) {
  setDetailsProperty(f.trace, value);
  return 0;
}

// 0 clears buildLater; another number switches it over and sets the build
// event interval: 101 - v for v from 1 to 100, 100 below, 1 above.
int setBuildLater(QbxFile& f, std::size_t, std::string_view value) {
  // Parsed with signedValue, so an empty or non-numeric value counts as 0 and takes the clearing
  // branch.
  const std::int32_t v = signedValue(value);
  if (v == 0) {
    // Only the flag is cleared; buildInterval keeps its last value.
    f.state &= ~flag::buildLater;
    return 0;
  }
  f.state ^= flag::buildLater;
  // Worked values: 1 gives 100, 30 gives 71 and 100 gives 1; -5 clamps to 100 and 250 to 1, so the
  // stored interval always lies in 1..100.
  f.buildInterval = static_cast<std::uint16_t>(v < 0 ? 100 : v > 100 ? 1 : 101 - v);
  return 0;
}

std::string getBuildProgress(const QbxFile& f, std::size_t) { return decimalText(f.buildProgress); }
std::string getDriver(const QbxFile& f, std::size_t) { return std::string(f.driverName); }
std::string getOne(const QbxFile&, std::size_t) { return "1"; }
// The counts come from the table definition alone, not from open-file state, so they read the same
// on a closed file that has a def.
std::string getKeyCount(const QbxFile& f, std::size_t) {
  return unsignedText(defOf(f).keys.size());
}
std::string getBlobCount(const QbxFile& f, std::size_t) {
  // Blobs and other memos are counted separately, so this count and the memo count below add up to
  // the size of the memo list.
  const auto& memos = defOf(f).memos;
  return unsignedText(static_cast<std::uint64_t>(
      std::count_if(memos.begin(), memos.end(), [](const auto& m) { return m.isBlob(); })));
}
std::string getMemoCount(const QbxFile& f, std::size_t) {
  const auto& memos = defOf(f).memos;
  return unsignedText(static_cast<std::uint64_t>(
      std::count_if(memos.begin(), memos.end(), [](const auto& m) { return !m.isBlob(); })));
}
std::string getFieldCount(const QbxFile& f, std::size_t) {
  return unsignedText(defOf(f).fields.size());
}

// One getter per attribute bit, instantiated in kProperties; each reports through flagText whether
// that bit of the table attributes is set.
template <std::uint8_t Bit>
std::string getAttribute(const QbxFile& f, std::size_t) {
  return flagText(hasAttribute(f, Bit));
}

// The texts a program may replace; each is then no longer taken again from
// the FileBlock before an operation on the closed file.
std::string getDriverOptions(const QbxFile& f, std::size_t) {
  return optText(defOf(f).driverOptions);
}
// Replaces the stored text outright and marks it in setByProperty; like the owner and name
// setters, it always reports success.
int setDriverOptions(QbxFile& f, std::size_t, std::string_view value) {
  defOf(f).driverOptions = std::string(value);
  f.setByProperty |= kDriverOptionsSetByProperty;
  return 0;
}
std::string getOwner(const QbxFile& f, std::size_t) { return optText(defOf(f).owner); }
int setOwner(QbxFile& f, std::size_t, std::string_view value) {
  defOf(f).owner = std::string(value);
  f.setByProperty |= kOwnerSetByProperty;
  return 0;
}
std::string getFileName(const QbxFile& f, std::size_t) { return defOf(f).name; }
int setFileName(QbxFile& f, std::size_t, std::string_view value) {
  defOf(f).name = std::string(value);
  f.setByProperty |= kNameSetByProperty;
  return 0;
}

// An empty value is accepted as naming nothing.
int setRemote(QbxFile&, std::size_t, std::string_view value) {
  // No remote objects exist here: naming one is refused.
  return value.empty() ? 0 : kErrUnsupportedFunction;
}

// ---- fields ----------------------------------------------------------------------

std::string getMembers(const QbxFile& f, std::size_t at) {
  const records::QbxFieldDef& field = fieldAt(f, at);
  // A group field reports its member count; every other field type reports 1.
  return unsignedText(field.type == fileaccess::kTypeGroup ? field.memberCount : 1);
}
std::string getFieldName(const QbxFile& f, std::size_t at) {
  return optText(fieldAt(f, at).externalName);
}
// The new name becomes the field's NAME attribute, which is also the name
// that dynamic index components and the stored definition use.
int setFieldName(QbxFile& f, std::size_t at, std::string_view value) {
  // Writes through the non-const defOf. externalName and name end up holding the same text, so a
  // later getFieldName returns exactly what was set.
  records::QbxFieldDef& field = defOf(f).fields[at];
  field.externalName = std::string(value);
  field.name = field.externalName;
  return 0;
}
std::string getFieldLabel(const QbxFile& f, std::size_t at) {
  return optText(fieldAt(f, at).label);
}
std::string getPlaces(const QbxFile& f, std::size_t at) {
  const records::QbxFieldDef& field = fieldAt(f, at);
  // Non-decimal types have no places and read as empty, not as 0.
  return fileaccess::isDecimalType(field.type) ? decimalText(field.places) : std::string();
}
std::string getDim(const QbxFile& f, std::size_t at) {
  const std::uint32_t n = fieldAt(f, at).elementCount;
  // A single value and a one-element array both read as 0: elementCount 1 gives "0", and 5 gives
  // "5".
  return unsignedText(n >= 2 ? n : 0);
}
std::string getOver(const QbxFile& f, std::size_t at) {
  return unsignedText(fieldAt(f, at).overlaidField);
}
std::string getType(const QbxFile& f, std::size_t at) {
  return std::string(fileaccess::fieldTypeName(fieldAt(f, at).type));
}
std::string getFieldSize(const QbxFile& f, std::size_t at) {
  return unsignedText(fieldAt(f, at).totalSize);
}

// ---- memos -------------------------------------------------------------------------

std::string getMemoName(const QbxFile& f, std::size_t at) {
  return optText(memoAt(f, at).externalName);
}
std::string getMemoLabel(const QbxFile& f, std::size_t at) { return optText(memoAt(f, at).label); }
std::string getBinary(const QbxFile& f, std::size_t at) {
  return flagText((memoAt(f, at).flags & records::kMemoBinary) != 0);
}
std::string getMemoValue(const QbxFile& f, std::size_t at) {
  const records::QbxMemoDef& memo = memoAt(f, at);
  // Returns memo.size bytes of the buffer as they stand, padding included; a memo without a buffer
  // reads as empty.
  return memo.buffer ? std::string(memo.buffer.get(), memo.size) : std::string();
}
// String assignment: the value padded with spaces to the buffer, or cut.
int setMemoValue(QbxFile& f, std::size_t at, std::string_view value) {
  records::QbxMemoDef& memo = defOf(f).memos[at];
  // Without a buffer there is nowhere to write, so the value is dropped and the call still reports
  // success.
  if (!memo.buffer) return 0;
  fileaccess::assignString(
      std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(memo.buffer.get()), memo.size),
      std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(value.data()),
                                    value.size()));
  return 0;
}
std::string getMemoSize(const QbxFile& f, std::size_t at) {
  return unsignedText(memoAt(f, at).size);
}

// ---- keys by number ---------------------------------------------------------------

std::string getKeyDesc(const QbxFile& f, std::size_t at) {
  // Reports the key's desc as its address in decimal, the same form getCurrentKey uses.
  return identityText(defOf(f).keys[at].desc);
}

// In order of lookup: file, fields, memos, keys; 29232 answers for any index
// a number that nothing before it took.
constexpr PropertyRow kProperties[] = {
    // File.
    {prop::remote, IndexRule::kAny, nullptr, &setRemote},
    {prop::currentKey, IndexRule::kFile, &getCurrentKey, nullptr},
    {prop::logging, IndexRule::kFile, &getLogging, &setLogging},
    {prop::traceLine, IndexRule::kFile, nullptr, &setTraceLine},
    {prop::traceFile, IndexRule::kFile, &getTraceFile, &setTraceFile},
    {29444, IndexRule::kFile, nullptr, nullptr},
    {29445, IndexRule::kFile, nullptr, nullptr},
    {prop::buildLater, IndexRule::kFile, nullptr, &setBuildLater},
    {29447, IndexRule::kFile, &getBuildProgress, nullptr},
    {29453, IndexRule::kFile, &getDriver, nullptr},
    {29454, IndexRule::kFile, &getOne, nullptr},
    {29455, IndexRule::kFile, &getKeyCount, nullptr},
    {29456, IndexRule::kFile, &getBlobCount, nullptr},
    {29457, IndexRule::kFile, &getMemoCount, nullptr},
    {29458, IndexRule::kFile, &getFieldCount, nullptr},
    {29459, IndexRule::kFile, &getAttribute<records::kTableEncrypt>, nullptr},
    {29460, IndexRule::kFile, &getDriverOptions, &setDriverOptions},
    {29461, IndexRule::kFile, &getOwner, &setOwner},
    {prop::name, IndexRule::kFile, &getFileName, &setFileName},
    {prop::label, IndexRule::kFile, nullptr, nullptr},
    {29464, IndexRule::kFile, &getAttribute<records::kTableOem>, nullptr},
    {29465, IndexRule::kFile, &getAttribute<records::kTableReclaim>, nullptr},
    {prop::details, IndexRule::kFile, &getDetails, &setDetails},
    {29508, IndexRule::kFile, nullptr, nullptr},
    {31893, IndexRule::kFile, &getAttribute<records::kTableThread>, nullptr},
    {31942, IndexRule::kFile, &getAttribute<records::kTableCreate>, nullptr},
    // Fields.
    {29458, IndexRule::kField, &getMembers, nullptr},
    {prop::name, IndexRule::kField, &getFieldName, &setFieldName},
    {prop::label, IndexRule::kField, &getFieldLabel, nullptr},
    {29474, IndexRule::kField, &getPlaces, nullptr},
    {29475, IndexRule::kField, &getDim, nullptr},
    {29476, IndexRule::kField, &getOver, nullptr},
    {prop::type, IndexRule::kField, &getType, nullptr},
    {prop::size, IndexRule::kField, &getFieldSize, nullptr},
    // Memos.
    {prop::name, IndexRule::kMemo, &getMemoName, nullptr},
    {prop::label, IndexRule::kMemo, &getMemoLabel, nullptr},
    {prop::binary, IndexRule::kMemo, &getBinary, nullptr},
    {prop::memoValue, IndexRule::kMemo, &getMemoValue, &setMemoValue},
    {prop::size, IndexRule::kMemo, &getMemoSize, nullptr},
    {prop::memoText, IndexRule::kMemo, &getMemoValue, &setMemoValue},
    // Keys by number.
    {prop::keyDesc, IndexRule::kKeyNumber, &getKeyDesc, nullptr},
    // Any index.
    {prop::fullBuild, IndexRule::kAny, &getFullBuild, &setFullBuild},
};

// Only the sign of the index decides a match. kField and kKeyNumber both take any positive index,
// leaving it to resolve to decide whether that index names something in range.
bool ruleTakes(IndexRule rule, std::int32_t index) {
  switch (rule) {
    case IndexRule::kAny:
      return true;
    case IndexRule::kFile:
      return index == 0;
    case IndexRule::kField:
    case IndexRule::kKeyNumber:
      return index > 0;
    case IndexRule::kMemo:
      return index < 0;
  }
  // Reached only for a value outside the enum; such a rule matches nothing.
  return false;
}

// Linear scan in table order; the first row whose number matches and whose rule takes the index
// wins. So a number listed under several rules, such as 29458, gives the field count at index 0
// and a field's member count at index 3.
const PropertyRow* findRow(std::uint32_t number, std::int32_t index) {
  for (const PropertyRow& row : kProperties) {
    if (row.number == number && ruleTakes(row.rule, index)) return &row;
  }
  return nullptr;
}

// The position in its list of what the index names under the row's rule;
// none when the index lies beyond the list.
std::optional<std::size_t> resolve(const QbxFile& file, IndexRule rule, std::int32_t index) {
  // Maps a 1-based number to a 0-based position: field index 3 gives position 2. An index past the
  // list gives none, which readProperty turns into the empty text and setProperty into 0.
  const records::QbxTableDef& def = defOf(file);
  // 64 bits: the most negative index negates.
  const std::int64_t n = index < 0 ? -static_cast<std::int64_t>(index) : index;
  switch (rule) {
    case IndexRule::kAny:
    case IndexRule::kFile:
      return 0;
    case IndexRule::kField:
      if (static_cast<std::uint64_t>(n) > def.fields.size()) return std::nullopt;
      return static_cast<std::size_t>(n - 1);
    case IndexRule::kKeyNumber:
      if (static_cast<std::uint64_t>(n) > def.keys.size()) return std::nullopt;
      return static_cast<std::size_t>(n - 1);
    // Counts only non-blob memos but returns the position in the full list: for memos [text, blob,
    // text], index -2 skips the blob and gives 2.
    case IndexRule::kMemo: {
      std::int64_t seen = 0;
      for (std::size_t i = 0; i < def.memos.size(); ++i) {
        if (!def.memos[i].isBlob() && ++seen == n) return i;
      }
      return std::nullopt;
    }
  }
  return std::nullopt;
}

// A 24-character buffer holds the longest 64-bit signed or unsigned decimal, so to_chars cannot
// fail for the types used here and its error code is ignored.
template <typename Int>
std::string numberText(Int value) {
  char digits[24];
  const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value);
  static_cast<void>(ec);
  return std::string(digits, end);
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// ---- text forms --------------------------------------------------------------

std::uint32_t propertyNumber(std::string_view text) {
  // Reads leading digits only, without skipping blanks, stops at the first other character and
  // clamps at the largest 32-bit value: "29458x" gives 29458, while " 5" and "" give 0.
  std::uint64_t n = 0;
  for (char c : text) {
    if (!isDigit(c)) break;
    n = std::min<std::uint64_t>(n * 10 + static_cast<std::uint64_t>(c - '0'),
                                std::numeric_limits<std::uint32_t>::max());
  }
  return static_cast<std::uint32_t>(n);
}

std::int32_t signedValue(std::string_view text) {
  // Skips blanks and tabs, then takes an optional sign, then digits up to the first other
  // character: "  -42abc" gives -42, and a lone "-" gives 0.
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  // The magnitude saturates at 2^31, which negates exactly to the smallest int32; a positive
  // result is pulled down one more to the largest int32. So "-9999999999" gives -2147483648, and
  // "9999999999" gives 2147483647.
  constexpr std::int64_t kLimit = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
  std::int64_t n = 0;
  for (; i < text.size() && isDigit(text[i]); ++i) {
    n = std::min<std::int64_t>(n * 10 + (text[i] - '0'), kLimit);
  }
  if (negative) return static_cast<std::int32_t>(-n);
  return static_cast<std::int32_t>(std::min<std::int64_t>(n, kLimit - 1));
}

// Unlike the two parsers above, this skips every non-digit instead of stopping, so "1,234" gives
// 1234; overflow saturates at the largest 64-bit value.
std::uint64_t digitsValue(std::string_view text) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t n = 0;
  for (char c : text) {
    if (!isDigit(c)) continue;
    const auto d = static_cast<std::uint64_t>(c - '0');
    // Tests whether n * 10 + d would pass kMax before computing it, so the sum never wraps.
    n = n > (kMax - d) / 10 ? kMax : n * 10 + d;
  }
  return n;
}

std::string decimalText(std::int64_t value) { return numberText(value); }
std::string unsignedText(std::uint64_t value) { return numberText(value); }
// An address printed as an unsigned decimal; a null pointer gives "0".
std::string identityText(const void* address) {
  return numberText(reinterpret_cast<std::uintptr_t>(address));
}

// ---- file, field and memo properties -------------------------------------------

std::string readProperty(const QbxFile& file, std::uint32_t number, std::int32_t index) {
  // A file without a definition, an unknown number, a row with no getter and an index past its
  // list all read as the empty text.
  if (!file.def) return std::string();
  const PropertyRow* row = findRow(number, index);
  if (row == nullptr || row->get == nullptr) return std::string();
  const std::optional<std::size_t> at = resolve(file, row->rule, index);
  return at ? row->get(file, *at) : std::string();
}

int setProperty(QbxFile& file, std::uint32_t number, std::int32_t index, std::string_view value) {
  // Every case that cannot be applied reports 0. Only a setter's own result reaches the caller,
  // such as kErrFileNotOpen from the logging row or kErrUnsupportedFunction from the remote row.
  if (!file.def) return 0;
  const PropertyRow* row = findRow(number, index);
  if (row == nullptr || row->set == nullptr) return 0;
  const std::optional<std::size_t> at = resolve(file, row->rule, index);
  return at ? row->set(file, *at, value) : 0;
}

std::optional<std::string> readMemoProperty(const QbxFile& file, std::uint32_t number,
                                            std::size_t position) {
  // Takes a position in the full memo list, blobs included, rather than a negative index, and
  // answers only name, label and binary. Anything else, or a position past the list, gives
  // nullopt, so the caller can tell it from an empty value.
  if (!file.def || position >= file.def->memos.size()) return std::nullopt;
  switch (number) {
    case prop::name:
      return getMemoName(file, position);
    case prop::label:
      return getMemoLabel(file, position);
    case prop::binary:
      return getBinary(file, position);
    default:
      return std::nullopt;
  }
}

// ---- key properties ---------------------------------------------------------------

namespace {

using KeyGetter = std::string (*)(const records::QbxKeyDef& key, std::size_t component);

// Component rows need a component in range; the others ignore the index.
struct KeyPropertyRow {
  std::uint32_t number;
  bool perComponent;
  KeyGetter get;
};

constexpr KeyPropertyRow kKeyProperties[] = {
    {prop::name, false,
     [](const records::QbxKeyDef& k, std::size_t) { return optText(k.externalName); }},
    {prop::label, false, [](const records::QbxKeyDef& k, std::size_t) { return optText(k.label); }},
    {29466, false,
     [](const records::QbxKeyDef& k, std::size_t) { return unsignedText(k.components.size()); }},
    {29467, false,
     [](const records::QbxKeyDef& k, std::size_t) { return flagText(k.isDup() || k.isIndex()); }},
    {29468, false, [](const records::QbxKeyDef& k, std::size_t) { return flagText(k.isOpt()); }},
    {29469, false, [](const records::QbxKeyDef& k, std::size_t) { return flagText(k.isNoCase()); }},
    {29470, false,
     [](const records::QbxKeyDef& k, std::size_t) {
       return flagText((k.flags & records::kKeyPrimary) != 0);
     }},
    {29471, true,
     [](const records::QbxKeyDef& k, std::size_t c) {
       // Component field numbers are stored 0-based and reported 1-based, matching the field index
       // that the file property rows take.
       return unsignedText(std::uint64_t{k.components[c].field} + 1);
     }},
    {29472, true,
     [](const records::QbxKeyDef& k, std::size_t c) {
       // The flag is set for an ascending component, the reverse of the stored descending bit.
       return flagText(!k.components[c].descending);
     }},
    {prop::type, false,
     [](const records::QbxKeyDef& k, std::size_t) {
       // Index-type keys report INDEX; every other key, including one that allows duplicates,
       // reports KEY.
       return std::string(k.isIndex() ? "INDEX" : "KEY");
     }},
};

}  // namespace

// Takes the key directly, so no file definition is needed. With a per-component row, component 2
// reads components[1], while component 0 or one past the list gives empty.
std::string readKeyProperty(const records::QbxKeyDef& key, std::uint32_t number,
                            std::int32_t component) {
  for (const KeyPropertyRow& row : kKeyProperties) {
    if (row.number != number) continue;
    // Rows without components are called with 0, which their lambdas ignore.
    if (!row.perComponent) return row.get(key, 0);
    if (component < 1 || static_cast<std::size_t>(component) > key.components.size()) {
      return std::string();
    }
    return row.get(key, static_cast<std::size_t>(component - 1));
  }
  // An unknown number reads as empty, the same as an out-of-range component.
  return std::string();
}

}  // namespace qbx::driver
