#include "cli/CliSupport.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace loopdeck::cli {

namespace {

void putLe(std::uint8_t *p, std::uint32_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        p[i] = std::uint8_t(v >> (8 * i));
}

} // namespace

bool parseBytes(const char *text, std::int64_t &value)
{
    char *end = nullptr;
    errno = 0;
    const long long v = std::strtoll(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || v < 0)
        return false;
    value = v;
    return true;
}

bool endsWith(const std::string &s, const char *suffix)
{
    const std::size_t n = std::strlen(suffix);
    return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
}

void wavHeader(std::uint8_t (&h)[44], const audio::ChannelInfo &info, std::uint32_t dataBytes)
{
    std::memcpy(h, "RIFF", 4);
    putLe(h + 4, 36 + dataBytes, 4);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    putLe(h + 16, 16, 4);
    putLe(h + 20, 1, 2);
    putLe(h + 22, std::uint32_t(info.channels), 2);
    putLe(h + 24, std::uint32_t(info.rate), 4);
    putLe(h + 28, std::uint32_t(info.rate * info.bytesPerFrame()), 4);
    putLe(h + 32, std::uint32_t(info.bytesPerFrame()), 2);
    putLe(h + 34, 16, 2);
    std::memcpy(h + 36, "data", 4);
    putLe(h + 40, dataBytes, 4);
}

bool parseNumber(const char *text, double &value)
{
    char *end = nullptr;
    errno = 0;
    const double v = std::strtod(text, &end);
    if (errno != 0 || end == text || *end != '\0' || !std::isfinite(v))
        return false;
    value = v;
    return true;
}

} // namespace loopdeck::cli
