#pragma once

// Small helpers shared by the commands of loopdeck-cli.

#include "audio/engine/DecodeStream.h"

#include <cstdint>
#include <cstdio>
#include <string>

namespace loopdeck::cli {

struct FileCloser
{
    void operator()(std::FILE *f) const { std::fclose(f); }
};

// A non-negative decimal integer, the whole text.
bool parseBytes(const char *text, std::int64_t &value);
// A finite decimal number, the whole text.
bool parseNumber(const char *text, double &value);
bool endsWith(const std::string &s, const char *suffix);
// The canonical 44-byte header of a 16-bit PCM WAV file.
void wavHeader(std::uint8_t (&h)[44], const audio::ChannelInfo &info, std::uint32_t dataBytes);

} // namespace loopdeck::cli
