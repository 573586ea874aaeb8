// The "-" of the command line: wherever `ostrel` reads a file, "-" is standard input; wherever it writes
// one, "-" is standard output (or the option refuses it as a usage error). Never a file named "-".
#pragma once

#include "base/result.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace ostrel::cli {

// True for the "-" that stands for standard input or output.
bool IsStandardStream(std::string_view path);
// Everything on standard input up to its end. Fails with the system's reason, or when it holds more than
// limit bytes (what a file of that kind may hold).
Result<std::string> ReadStandardInput(size_t limit);

} // namespace ostrel::cli
