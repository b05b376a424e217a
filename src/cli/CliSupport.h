#pragma once

// Small helpers shared by the commands of loopdeck-cli.

#include <cstdint>
#include <string>

namespace loopdeck::cli {

// A non-negative decimal integer, the whole text.
bool parseBytes(const char *text, std::int64_t &value);
// A finite decimal number, the whole text.
bool parseNumber(const char *text, double &value);
bool endsWith(const std::string &s, const char *suffix);

} // namespace loopdeck::cli
