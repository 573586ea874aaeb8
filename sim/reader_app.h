// The reader application's command interpreter: one received line in, the reply lines and the state
// change out. Pure: the serving loop sends the lines and carries out the action.
#pragma once

#include "reader_config.h"

#include <map>
#include <string>
#include <vector>

namespace ostrel::sim {

struct ReaderAppState {
    ReaderConfig config = DefaultConfig(); // what the reader runs with now
    ReaderConfig saved = DefaultConfig();  // what the last "VSAVE" kept
    std::string calPage = "123450C7";      // page 4: calibration data, trim value in its last 3 digits
    bool tagPresent = true;                // a writable transponder lies in the field
    std::map<int, std::string> tagWords;   // words written to that transponder, 8 hex digits each
    std::string tagUid = "4F5A0001";       // that transponder's UID, as "RD" of its UID word answers it
    std::vector<std::string> database;     // record lines, oldest first
    std::string time = "00:00:00";         // the reader's clock as last set
    std::string date = "01.01.2000";
};

enum class AppAction {
    kNone,
    kSaveConfig,      // the configuration was kept; write it to the state file
    kEnterBootloader, // restart into the bootloader once the reply is out
    kDatabaseCleared,
};

struct AppReply {
    std::vector<std::string> lines; // without line ends; empty when the command gets no reply
    AppAction action = AppAction::kNone;
};

// The answer to "VSAVE" when the configuration could not be kept (the state file could not be
// written): an error line as the reader gives one, never "OK".
inline constexpr const char* kSaveFailed = "# save error";

// Word numbers "WD" accepts (the user words of the supported transponders).
inline constexpr int kFirstUserWord = 8;
inline constexpr int kLastUserWord = 14;
// The words that hold a transponder's UID: HITAG S keeps it in page 0, the EM 4x05 kinds in word 1.
inline constexpr int kHitagUidWord = 0;
inline constexpr int kEmUidWord = 1;
// The page "RD" answers from the reader's own calibration data.
inline constexpr int kCalibrationPage = 4;

// Handles one command line (without its CR). version is the line "VER" answers.
AppReply HandleAppLine(ReaderAppState& state, const std::string& line, const std::string& version);

} // namespace ostrel::sim
