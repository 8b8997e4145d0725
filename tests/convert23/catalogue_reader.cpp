/*
 * Test helpers that drive a catalogue file through the driver's call interface. readCatalogue runs
 * OPEN, SET, a NEXT loop, a record count per key and CLOSE in that order, storing each step's
 * error code in ReadBack. sampleRecords fills a catalogue record from a seeded movie sample and
 * copies each record out.
 */
#include "catalogue_reader.h"

#include "fileaccess/call.h"
#include "fileaccess/driver_op.h"
#include "fileaccess/error_state.h"
#include "qbx/driver/driver_entry.h"
#include "qbx/sample/movie_sample.h"

namespace convert23::testing {

using fileaccess::Call;
using fileaccess::DriverOp;

ReadBack readCatalogue(const std::string& path, Layout layout, const std::string& owner) {
  constexpr std::int32_t kReadDenyNone = 0x40;
  ReadBack back;
  CatalogueFile file(layout, 0);
  file.block().driverEntry = &qbx::driver::DriverEntry;
  if (!owner.empty()) {
    file.block().owner = owner.c_str();
    file.block().ownerLength = fileaccess::kTextZeroTerminated;
  }
  // A name that does not fit is reported as an open error without calling the driver.
  if (!file.setName(path)) {
    back.openError = 45;
    return back;
  }
  // Cleared first, so ERRORCODE shows only what OPEN set.
  fileaccess::clearError();
  static_cast<void>(Call(DriverOp::kOpen, file.block(), kReadDenyNone));
  back.openError = fileaccess::ERRORCODE();
  if (back.openError != 0) return back;
  static_cast<void>(Call(DriverOp::kSetFile, file.block()));
  for (;;) {
    // The first nonzero code ends the loop. Each record is copied after a successful NEXT, so the
    // order is NEXT's order.
    static_cast<void>(Call(DriverOp::kNext, file.block()));
    back.endError = fileaccess::ERRORCODE();
    if (back.endError != 0) break;
    back.records.emplace_back(file.record().begin(), file.record().end());
    // A file that keeps answering cannot make the test run for ever.
    if (back.records.size() > 10'000'000) break;
  }
  for (std::uint8_t i = 0; i < file.block().keyCount; ++i) {
    fileaccess::KeyDesc* key = file.block().keyTable[i];
    // Keys without components are left out, so keyEntries follows key-table order minus those.
    if (key->componentCount == 0) continue;
    back.keyEntries.push_back(Call(DriverOp::kRecordsKey, file.block(), key));
  }
  // Cleared again, so closeError is not the code that ended the NEXT loop.
  fileaccess::clearError();
  static_cast<void>(Call(DriverOp::kClose, file.block()));
  back.closeError = fileaccess::ERRORCODE();
  return back;
}

std::vector<Bytes> sampleRecords(Layout layout, std::uint64_t seed, int count) {
  CatalogueFile file(layout, 0);
  qbx::sample::MovieSample sample(seed);
  std::vector<Bytes> records;
  for (int i = 0; i < count; ++i) {
    sample.fillNext(file);
    // fillNext reuses one record buffer, so each record is copied before the next fill.
    records.emplace_back(file.record().begin(), file.record().end());
  }
  return records;
}

}  // namespace convert23::testing
