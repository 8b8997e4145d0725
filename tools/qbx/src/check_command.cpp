// qbx check: problems on standard output, one a line, then the summary line;
// notes on standard error.
#include "commands.h"
#include "qbx/inspector/integrity_check.h"
#include "text_output.h"

namespace qbx::inspector {
namespace {

// Problems go to the buffered output and notes go straight to the error stream.
class PrintingSink final : public CheckSink {
 public:
  PrintingSink(Output& out, std::FILE* err) : out_(out), err_(err) {}
  void problem(std::string_view text) override { out_ << text << "\n"; }
  void note(std::string_view text) override {
    std::fputs(("qbx: note: " + std::string(text) + "\n").c_str(), err_);
  }

 private:
  Output& out_;
  std::FILE* err_;
};

// For example, plural(1, "page", "pages") gives "1 page" and plural(0, ...) gives "0 pages".
std::string plural(std::uint64_t n, std::string_view one, std::string_view many) {
  return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

}  // namespace

int runCheck(const Command& command, std::FILE* outStream, std::FILE* err) {
  Output out(outStream);
  PrintingSink sink(out, err);
  CheckSummary summary;
  // A non-zero result means the file could not be opened. Output already buffered is flushed
  // before the error is reported, and the exit is the usage code.
  if (const int result = checkFile(command.file, command.password, sink, &summary); result != 0) {
    out.flush();
    reportError(err, command.file, result);
    return kExitUsage;
  }
  out << printable(command.file) << ": " << plural(summary.problems, "problem", "problems") << " ("
      << plural(summary.pages, "page", "pages") << ", "
      << plural(summary.entries, "entry", "entries") << ", "
      << plural(summary.tables, "table", "tables") << ", "
      << plural(summary.records, "record", "records") << ", "
      << plural(summary.keyEntries, "key entry", "key entries");
  if (summary.listedTransactions != 0) {
    out << ", " << plural(summary.listedTransactions, "listed transaction", "listed transactions");
  }
  out << ")\n";
  // An output that cannot be written also ends with the usage code.
  if (!out.flush()) return kExitUsage;
  // The exit code tells a damaged file apart from a clean one.
  return summary.problems == 0 ? kExitOk : kExitDamaged;
}

}  // namespace qbx::inspector
