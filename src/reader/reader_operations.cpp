// Placeholder bodies until the operations land; they report that nothing was done.
#include "reader/reader_operations.h"

namespace ostrel {

ReaderOperations::ReaderOperations(SerialLink& link, DialogHost& host, PanelState& panel)
    : link_(link), host_(host), panel_(panel) {}

bool ReaderOperations::SetupReader() { return false; }
bool ReaderOperations::ProgramDataOnTag() { return false; }
bool ReaderOperations::CheckCalibrationValue() { return false; }
bool ReaderOperations::ComputeNewCalibrationValue() { return false; }
void ReaderOperations::OnKillFocusCurrentTemperature() {}
void ReaderOperations::OnKillFocusNewTemperature() {}
void ReaderOperations::OnKillFocusCalibrationPage() {}
bool ReaderOperations::ReadDatabase() { return false; }
bool ReaderOperations::DeleteDatabase() { return false; }
bool ReaderOperations::SaveDatabase() { return false; }

} // namespace ostrel
