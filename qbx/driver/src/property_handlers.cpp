// GET_PROPERTY, SET_PROPERTY, GETPROPERTYkey and SETPROPERTYkey over the
// property tables (property_table.cpp).
#include <cstdint>

#include "handlers.h"
#include "property_table.h"

namespace qbx::driver {
namespace {

// The index argument is the program's signed 32-bit word.
std::int32_t indexWord(const DriverCall& call, std::size_t i) {
  return static_cast<std::int32_t>(call.word(i));
}

}  // namespace

// GET_PROPERTY (index; A property) -> the value.
int handleGetProperty(DriverCall& call) {
  call.text = readProperty(call.file, propertyNumber(call.a()), indexWord(call, 0));
  return 0;
}

// SET_PROPERTY (index; A value, B property).
int handleSetProperty(DriverCall& call) {
  return setProperty(call.file, propertyNumber(call.b()), indexWord(call, 0), call.a());
}

// GETPROPERTYkey (key, index; A property) -> the value. Without a key the
// reply is empty.
int handleGetKeyProperty(DriverCall& call) {
  if (call.key != nullptr) {
    call.text = readKeyProperty(*call.key, propertyNumber(call.a()), indexWord(call, 0));
  }
  return 0;
}

// SETPROPERTYkey takes every property and value and changes nothing.
int handleSetKeyProperty(DriverCall&) { return 0; }

}  // namespace qbx::driver
