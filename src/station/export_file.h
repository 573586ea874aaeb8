// The file a reader's database export goes to: named by the reader's serial number and the run's start
// time, in the recipe's export folder, and never one another reader's export already took (two readers
// may share a serial number, or one may be run twice within a second).
#pragma once

#include "base/result.h"

#include <string>

namespace ostrel {

// The export file's name for a reader: its serial number (else portName's last part) with every
// character but letters, digits, '.', '-' and '_' replaced by '_', then "-" and the run's start time's
// digits ("20261213T070203Z"), ".xml". Never a path: a serial number from a device cannot point the file
// elsewhere.
std::string ExportFileName(const std::string& serial, const std::string& portName,
                           const std::string& startTime);

// Takes a file in folder for name that no other export has: name itself, else "NAME-2.xml",
// "NAME-3.xml", ... The file is created empty and exclusively (two readers of one station, or two
// stations on one folder, never get the same one); the export then replaces it. Fails with the system's
// reason when none can be created.
Result<std::string> ReserveExportFile(const std::string& folder, const std::string& name);

} // namespace ostrel
