// SEND: the driver strings, commands in text. The first rule that matches
// decides:
//   "REGISTER"           the driver's descriptor record's address (text and number)
//   contains "TCF"       the transaction control file; "TCF=name" sets it
//   "FULLBUILD"...       "ON" or "OFF"; "FULLBUILD=ON" / "=anything else" switches it
//   contains "PNM="      (unless it starts with "FLAGS") the next table of the file
//   "FLAGS"...           the table's flags value; "FLAGS=n" sets it
// Every other command gets the empty reply. Replies give the state before
// the command changed it. The result is 0.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "handlers.h"
#include "property_table.h"
#include "qbx/driver/driver_descriptor.h"
#include "qbx/driver/result_codes.h"
#include "qbx/records/collation.h"
#include "qbx/records/format.h"
#include "qbx/records/status_record.h"
#include "qbx/records/table_names.h"
#include "qbx/store/entry.h"
#include "qbx/store/entry_tree.h"
#include "qbx/store/store.h"
#include "qbx/store/transaction.h"

namespace qbx::driver {
namespace {

constexpr std::string_view kRegisterCommand = "REGISTER";
constexpr std::string_view kTcfCommand = "TCF";
constexpr std::string_view kFullBuildCommand = "FULLBUILD";
constexpr std::string_view kFlagsCommand = "FLAGS";
constexpr std::string_view kNextTableCommand = "PNM=";

std::string_view withoutTrailingBlanks(std::string_view text) {
  const std::size_t last = text.find_last_not_of(' ');
  return last == std::string_view::npos ? std::string_view() : text.substr(0, last + 1);
}

// The runtime compares strings as if the shorter were padded with blanks.
bool equalsCommand(std::string_view text, std::string_view command) {
  return withoutTrailingBlanks(text) == command;
}

char upperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// The text begins with the command, letter case aside.
bool startsWithIgnoringCase(std::string_view text, std::string_view command) {
  if (text.size() < command.size()) return false;
  return std::equal(command.begin(), command.end(), text.begin(),
                    [](char c, char t) { return c == upperAscii(t); });
}

// "TCF": the process-wide control file name of the driver's transaction.
void sendTcf(DriverCall& call, std::size_t at) {
  store::QbxTransaction& transaction = store::driverTransaction();
  call.text = transaction.controlFilePath();
  const std::string_view command = call.a();
  const std::size_t after = at + kTcfCommand.size();
  if (after < command.size() && command[after] == '=') {
    transaction.setControlFilePath(std::string(withoutTrailingBlanks(command.substr(after + 1))));
  }
}

void sendFullBuild(DriverCall& call) {
  const bool on = (call.file.engineFlags & engine::fullBuild) != 0;
  call.text = on ? "ON" : "OFF";
  const std::string_view command = call.a();
  if (command.size() <= kFullBuildCommand.size() || command[kFullBuildCommand.size()] != '=') {
    return;
  }
  if (startsWithIgnoringCase(command.substr(kFullBuildCommand.size() + 1), "ON")) {
    call.file.engineFlags |= engine::fullBuild;
  } else {
    call.file.engineFlags &= static_cast<std::uint16_t>(~engine::fullBuild);
  }
}

// "PNM=name": the first table whose name record follows the one a table
// of that name would have, so "PNM=" gives the file's first table and
// "PNM=" with a table's name the one after it.
void sendNextTable(DriverCall& call, std::size_t at) {
  if (!call.file.physicallyOpen()) return;
  const std::string_view command = call.a();
  const std::string_view after =
      withoutTrailingBlanks(command.substr(at + kNextTableCommand.size()));
  // Table names are kept in the runtime's upper case. A name longer than
  // any table's is cut to that length: no name record lies between the two.
  const std::size_t length = std::min(after.size(), records::kMaxTableNameLength);
  const records::CollationTables& collation = records::runtimeCollation();
  store::EntryPtr key = store::newEntry(1 + length, 0);
  key->bytes()[0] = records::kKindTableName;
  for (std::size_t i = 0; i < length; ++i) {
    key->bytes()[1 + i] = collation.upper(static_cast<std::uint8_t>(after[i]));
  }
  const store::QbxEntry* e = store::next(call.file.table->store(), *key);
  if (e == nullptr || e->keyLength == 0 || e->bytes()[0] != records::kKindTableName) return;
  call.text.assign(reinterpret_cast<const char*>(e->bytes()) + 1, e->keyLength - 1u);
}

// "FLAGS", "FLAGS=n": the second counter of the table's status record. The
// new value needs a writable file (5 otherwise, nothing changed).
int sendFlags(DriverCall& call) {
  if (!call.file.physicallyOpen()) return 0;
  records::QbxTable& table = *call.file.table;
  const std::string_view command = call.a();
  const bool sets = command.size() > kFlagsCommand.size() && command[kFlagsCommand.size()] == '=';
  if (sets) {
    if ((call.file.state & flag::writable) == 0) return kErrAccessDenied;
    table.store().enterWriterMode();
  }
  records::StatusRecord status(table.store(), table.tableNumber(), records::kStatusTableSelector);
  call.text = decimalText(static_cast<std::int32_t>(status.counter2()));
  if (sets) {
    status.setCounter2(
        static_cast<std::uint32_t>(signedValue(command.substr(kFlagsCommand.size() + 1))));
  }
  return 0;
}

}  // namespace

int handleSend(DriverCall& call) {
  const std::string_view command = call.a();
  if (equalsCommand(command, kRegisterCommand)) {
    const DriverDescriptor* descriptor = &driverDescriptor();
    call.text = identityText(descriptor);
    call.numeric = addressResult(descriptor);
    // Asking for the descriptor leaves no state behind on a closed file.
    if (!call.file.isOpen()) call.file.actions |= kDiscardFile;
    return 0;
  }
  if (const std::size_t at = command.find(kTcfCommand); at != std::string_view::npos) {
    sendTcf(call, at);
    return 0;
  }
  if (startsWithIgnoringCase(command, kFullBuildCommand)) {
    sendFullBuild(call);
    return 0;
  }
  const bool flags = startsWithIgnoringCase(command, kFlagsCommand);
  if (!flags) {
    if (const std::size_t at = command.find(kNextTableCommand); at != std::string_view::npos) {
      sendNextTable(call, at);
    }
    return 0;
  }
  return sendFlags(call);
}

}  // namespace qbx::driver
