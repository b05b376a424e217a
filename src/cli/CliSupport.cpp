/*
 * Turns command-line text into numbers and settles which data folder a command uses. Both number
 * parsers accept a text only when it is read to its last character, and store the result only on
 * success, so a caller's default survives bad input.
 */
#include "cli/CliSupport.h"

#include "common/DataFolder.h"
#include "common/PathCodec.h"

#include <QCoreApplication>
#include <QStandardPaths>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace loopdeck::cli {

bool parseBytes(const char *text, std::int64_t &value)
{
    char *end = nullptr;
    // strtoll reports overflow through errno but never clears it, so an older error would reject a
    // good number.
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

bool parseNumber(const char *text, double &value)
{
    char *end = nullptr;
    errno = 0;
    const double v = std::strtod(text, &end);
    // strtod also reads "inf" and "nan", which isfinite turns away.
    if (errno != 0 || end == text || *end != '\0' || !std::isfinite(v))
        return false;
    value = v;
    return true;
}

QString dataFolderOf(const char *dataDir)
{
    return DataFolder::resolve(dataDir ? decodePath(dataDir) : QString(), QCoreApplication::applicationDirPath(),
                               QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
                                   + QStringLiteral("/Loopdeck"));
}

} // namespace loopdeck::cli
