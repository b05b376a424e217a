/*
 * Derives a per-file number from a path by adding the stream length to a byte sum over the bare
 * file name.
 */
#include "common/FileKey.h"
#include "common/PathCodec.h"

namespace loopdeck {

std::uint64_t pathHash(const QString &text)
{
    const QByteArray bytes = encodePath(text); // a name that is not text: its own bytes
    std::uint64_t sum = 0;
    for (qsizetype j = 0; j < bytes.size(); ++j) {
        auto b = static_cast<std::uint8_t>(bytes[j]);
        if (b >= 'A' && b <= 'Z')
            b = static_cast<std::uint8_t>(b - 'A' + 'a');
        // The shift repeats every four bytes as 0, 8, 16, 24: "Ab" gives 0x61 + 0x6200 = 0x6261.
        sum += static_cast<std::uint32_t>(std::uint32_t{b} << (8 * (j % 4)));
    }
    return sum;
}

QString fileNameOf(const QString &path)
{
#ifdef Q_OS_WIN
    const qsizetype cut = std::max({path.lastIndexOf(u'\\'), path.lastIndexOf(u'/'), path.lastIndexOf(u':')});
#else
    const qsizetype cut = path.lastIndexOf(u'/');
#endif
    // Without a separator cut is -1, so mid(0) returns everything.
    return path.mid(cut + 1);
}

std::uint64_t fileKey(const QString &path, std::uint64_t streamLength)
{
    return pathHash(fileNameOf(path)) + streamLength;
}

} // namespace loopdeck
