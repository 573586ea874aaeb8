// The reader application's configuration: the value each setup command sets, how a value is checked and
// written back, the factory defaults, and the text form VSAVE keeps in a state file.
#pragma once

#include "base/result.h"

#include <map>
#include <optional>
#include <string>

namespace ostrel::sim {

// Keyword -> value as the reader answers it ("TON" -> "3", "AP" -> "000000000000").
using ReaderConfig = std::map<std::string, std::string>;

// The configuration a reader leaves the factory with.
ReaderConfig DefaultConfig();
// True when keyword is a setting (a setup command, or "TRT").
bool IsSetting(const std::string& keyword);
// The value as the reader keeps and answers it, or nullopt when the reader refuses it. Decimal values
// lose leading zeros ("03" -> "3"), hexadecimal ones are kept and answered as received.
std::optional<std::string> NormaliseSetting(const std::string& keyword, const std::string& value);

// One "KEY=VALUE" line per setting, in keyword order.
std::string FormatConfig(const ReaderConfig& config);
// Reads what FormatConfig wrote over the defaults; unknown keys and refused values are skipped.
ReaderConfig ParseConfig(const std::string& text);

// A state file is a few dozen short lines; anything far larger is no state file.
inline constexpr size_t kMaxStateFileBytes = 64 * 1024;

// The configuration a state file holds (ParseConfig of its text). Fails when the file is absent
// (code ENOENT), unreadable or larger than kMaxStateFileBytes; the error text names the file.
Result<ReaderConfig> LoadConfigFile(const std::string& path);
// Replaces the state file with FormatConfig(config) through base WriteFileAtomic; the error text names
// the file.
Status SaveConfigFile(const std::string& path, const ReaderConfig& config);

} // namespace ostrel::sim
