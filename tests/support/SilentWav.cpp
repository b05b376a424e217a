#include "SilentWav.h"

#include <QFile>

#include <gtest/gtest.h>

#include <cstdint>

namespace loopdeck {

QString writeSilentWav(const QString &path, double seconds)
{
    return writeSilentWavFrames(path, std::uint32_t(seconds * 44100));
}

QString writeSilentWavFrames(const QString &path, std::uint32_t frames)
{
    const std::uint32_t bytes = frames * 4;
    QByteArray data;
    auto u32 = [&](std::uint32_t v) { for (int i = 0; i < 4; ++i) data.append(char(v >> (8 * i))); };
    auto u16 = [&](std::uint16_t v) { data.append(char(v)); data.append(char(v >> 8)); };
    data.append("RIFF"); u32(36 + bytes); data.append("WAVEfmt "); u32(16); u16(1); u16(2);
    u32(44100); u32(44100 * 4); u16(4); u16(16);
    data.append("data"); u32(bytes);
    data.append(QByteArray(qsizetype(bytes), '\0'));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(data) != data.size())
        ADD_FAILURE() << "cannot write " << path.toStdString();
    return path;
}

} // namespace loopdeck
