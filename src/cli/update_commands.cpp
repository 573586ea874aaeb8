// flash, hex-info: the firmware update from the command line.
#include "cli/cli_context.h"

namespace ostrel::cli {

void AddUpdateCommands(CLI::App&, CliContext&) {}

} // namespace ostrel::cli
