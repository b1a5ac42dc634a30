#include "run/program.h"

#include <new>
#include <optional>
#include <span>
#include <string>

#include "base/reports.h"
#include "config/id_table.h"
#include "platform/console.h"
#include "run/fatal_report.h"
#include "run/file_names.h"
#include "run/options.h"
#include "run/run_files.h"

namespace kirolane {

namespace {

// The ID table the options ask for: a file (-c), a built-in table (-t), or else the
// usual search for kirolane.cfg; without one (nullopt) each input chooses its own.
std::optional<IdTable> setupTable(const RunOptions& opt) {
  if (!opt.configFile.empty()) return setupIdsFromFile(opt.configFile);
  if (!opt.table.empty()) {
    std::optional<IdTable> named = builtinTable(opt.table);
    if (!named) fatalError(kNoSuchTable);
    return named;
  }
  return setupIds();
}

// The whole program as run from the command line, with its options. Returns the
// exit status. A fatal error of the option form is reported here, in plain words;
// one of the classic form propagates as FatalError, for the established report.
int runProgram(int argc, const char* const* argv) {
  const std::span<const char* const> args(argv + 1, argc > 1 ? argc - 1 : 0);
  CommandLine line = readCommandLine(args);
  switch (line.form) {
    case CommandForm::kHelp:
      conOut().put(usageText());
      return kExitDone;
    case CommandForm::kVersion:
      conOut().put("kirolane " KIROLANE_VERSION "\n");
      return kExitDone;
    case CommandForm::kUsageError:
      conErr().put(line.error);
      conErr().put('\n');
      return kExitBadCall;
    case CommandForm::kClassic: {
      // As the program has always run: the table first, then the names (asked for
      // when missing), then the translation. Without kirolane.cfg the input
      // chooses the built-in table once it is open: the eleven-field table, as
      // always, unless it is a PubMed export.
      std::optional<IdTable> table = setupIds();
      RunOptions opt;
      opt.classic = true;
      opt.progress = ProgressForm::kNumbers;  // the numbers, on a terminal too
      std::string inName, outName;
      getFileNm(line.names, inName, outName);
      opt.inputs.push_back(inName);
      opt.output = outName;
      return translateFiles(makePlan(opt, std::move(table)));
    }
    case CommandForm::kOptions: {
      // Reported here, where the names its report may give are still kept.
      std::optional<RunPlan> plan;
      try {
        plan.emplace(makePlan(line.options, setupTable(line.options)));
        return translateFiles(*plan);
      } catch (const FatalError& e) {
        return reportFatalPlainly(e);
      } catch (const std::bad_alloc&) {
        return reportFatalPlainly(kMainNoMemory);
      }
    }
  }
  return kExitDone;
}

// True when the arguments hold an option (an argument that begins with '-', not
// "-" itself, before any "--"): the run is then reported in the option form's
// plain words. Decided without memory, for a run that finds none.
bool hasOption(int argc, const char* const* argv) {
  for (int i = 1; i < argc; ++i) {
    if (isOptionArgument(argv[i])) return true;
  }
  return false;
}

}  // namespace

int runMain(int argc, const char* const* argv) {
  const bool plain = hasOption(argc, argv);
  int status = kExitDone;
  try {
    if (!plain) {
      keepConsoleOffClassicData(std::span<const char* const>(argv + 1, argc > 1 ? argc - 1 : 0));
    }
    status = runProgram(argc, argv);
  } catch (const FatalError& e) {
    status = plain ? reportFatalPlainly(e) : reportFatal(e);
  } catch (const std::bad_alloc&) {
    // Caught here, at the entry: the report names it.
    status = plain ? reportFatalPlainly(kMainNoMemory) : reportFatal(kMainNoMemory);
  }
  conOut().flush();
  return status;
}

}  // namespace kirolane
