// setup, program-tag, calibrate, db: the reader operations from the command line.
#include "cli/cli_context.h"

namespace ostrel::cli {

void AddReaderCommands(CLI::App&, CliContext&) {}

} // namespace ostrel::cli
