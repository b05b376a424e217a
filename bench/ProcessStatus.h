#pragma once

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace loopdeck::bench {

// A "VmXXX:   1234 kB" field of /proc/self/status in kB, or -1.
inline long statusKb(const char *field)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::size_t n = std::strlen(field);
    while (std::getline(in, line))
        if (line.compare(0, n, field) == 0 && line.size() > n && line[n] == ':')
            return std::strtol(line.c_str() + n + 1, nullptr, 10);
    return -1;
}

} // namespace loopdeck::bench
