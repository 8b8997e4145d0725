// NAME and the entry's own address (code 91).
#include <cstdint>
#include <limits>

#include "handlers.h"
#include "qbx/driver/driver_entry.h"

namespace qbx::driver {

std::int32_t addressResult(const void* address) {
  const auto value = reinterpret_cast<std::uintptr_t>(address);
  if (value > static_cast<std::uintptr_t>(std::numeric_limits<std::int32_t>::max())) return 0;
  return static_cast<std::int32_t>(value);
}

int handleName(DriverCall& call) {
  if (call.file.isOpen() && call.file.def) {
    call.text = call.file.def->name;
  } else {
    // The declared form: every character of a fixed-length name, blanks included.
    call.text = fileaccess::takeText(call.block.name, call.block.nameLength);
  }
  return 0;
}

int handleEntryAddress(DriverCall& call) {
  call.numeric = addressResult(reinterpret_cast<const void*>(&DriverEntry));
  return 0;
}

}  // namespace qbx::driver
