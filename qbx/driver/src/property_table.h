// Properties: values of a file, its fields, memos and keys read and set by
// number. Every property is one row of a table (number, what the index
// names, getter, setter); GET_PROPERTY and SET_PROPERTY, GETPROPERTYkey and
// the blob properties look their rows up instead of testing numbers in code.
//
// Values travel as text both ways. Flags read "1" when set and as the empty
// text when clear; numbers read as decimal text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "qbx/driver/qbx_file.h"

namespace qbx::driver {

// Property numbers with a meaning of their own in the driver's code.
namespace prop {
inline constexpr std::uint32_t fullBuild = 29232;
inline constexpr std::uint32_t currentKey = 29440;
inline constexpr std::uint32_t logging = 29441;
inline constexpr std::uint32_t traceLine = 29442;
inline constexpr std::uint32_t traceFile = 29443;
inline constexpr std::uint32_t buildLater = 29446;
inline constexpr std::uint32_t name = 29462;
inline constexpr std::uint32_t label = 29463;
inline constexpr std::uint32_t binary = 29473;
inline constexpr std::uint32_t details = 29481;
inline constexpr std::uint32_t remote = 29510;
inline constexpr std::uint32_t memoValue = 31744;
inline constexpr std::uint32_t type = 31745;
inline constexpr std::uint32_t keyDesc = 31851;
inline constexpr std::uint32_t blobHandle = 31894;
inline constexpr std::uint32_t blobChanged = 31899;
inline constexpr std::uint32_t size = 31929;
inline constexpr std::uint32_t memoText = 31935;
}  // namespace prop

// ---- text forms --------------------------------------------------------------

// A property number from its text: the leading decimal digits as an
// unsigned number (held at the largest 32-bit value); no digits give 0.
std::uint32_t propertyNumber(std::string_view text);
// A signed number from a value: blanks, an optional sign, then the leading
// digits (held within 32 bits); anything else reads as 0.
std::int32_t signedValue(std::string_view text);
// A number from every decimal digit of a value, skipping every other
// character, held at the largest 64-bit value (the blob properties' form).
std::uint64_t digitsValue(std::string_view text);

std::string decimalText(std::int64_t value);
std::string unsignedText(std::uint64_t value);
inline std::string flagText(bool on) { return on ? std::string("1") : std::string(); }
// A program descriptor's identity: its address as an unsigned number.
std::string identityText(const void* address);

// ---- file, field and memo properties (GET_PROPERTY, SET_PROPERTY) -------------

// The value GET_PROPERTY gives for property `number` with the index
// argument `index`: 0 the file, n > 0 field n (key n for 31851), -n the n-th
// memo that is not a blob. An unknown property, or an index beyond the
// field, key or memo list, gives the empty text.
std::string readProperty(const QbxFile& file, std::uint32_t number, std::int32_t index);

// SET_PROPERTY: applies value to property `number` with the index argument
// `index`. 0, or the row's error (37, 80). Unknown properties and indexes
// beyond the lists change nothing and give 0.
[[nodiscard]] int setProperty(QbxFile& file, std::uint32_t number, std::int32_t index,
                              std::string_view value);

// The memo properties that the blob properties share (29462, 29463, 29473),
// for the memo at `position` in the full memo list (blobs included). None
// when number is not one of them.
std::optional<std::string> readMemoProperty(const QbxFile& file, std::uint32_t number,
                                            std::size_t position);

// ---- key properties (GETPROPERTYkey) --------------------------------------------

// The value of property `number` of the key; component: the 1-based
// component number of 29471 and 29472 (outside 1 to the component count the
// reply is empty). Unknown properties give the empty text.
std::string readKeyProperty(const records::QbxKeyDef& key, std::uint32_t number,
                            std::int32_t component);

}  // namespace qbx::driver
