#pragma once

// Small helpers shared by the commands of loopdeck-cli.

#include <QString>

#include <cstdint>
#include <string>

namespace loopdeck::cli {

// A non-negative decimal integer, the whole text.
bool parseBytes(const char *text, std::int64_t &value);
// A finite decimal number, the whole text.
bool parseNumber(const char *text, double &value);
bool endsWith(const std::string &s, const char *suffix);

// The data folder a command reads from: --data-dir (null when not given), else
// the player's own by its rule (common/DataFolder.h). Nothing is created.
QString dataFolderOf(const char *dataDir);

} // namespace loopdeck::cli
