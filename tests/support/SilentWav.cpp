#include "SilentWav.h"

#include "audio/engine/PcmFileWriter.h"

#include <QFile>

#include <gtest/gtest.h>

#include <vector>

namespace loopdeck {

QString writeSilentWav(const QString &path, double seconds)
{
    return writeSilentWavFrames(path, std::uint32_t(seconds * 44100));
}

QString writeSilentWavFrames(const QString &path, std::uint32_t frames)
{
    const std::vector<std::int16_t> silence(std::size_t(frames) * 2, 0);
    std::string error;
    if (!audio::writeWavFile(QFile::encodeName(path).toStdString(), {44100, 2}, silence.data(), frames, &error))
        ADD_FAILURE() << "cannot write " << path.toStdString() << ": " << error;
    return path;
}

bool writeSparseSilentWav(const QString &path, std::int64_t frames)
{
    const std::int64_t bytes = frames * 4;
    const auto header = audio::PcmFileWriter::wavHeader({44100, 2}, std::uint32_t(bytes));
    QFile f(path);
    return bytes <= audio::PcmFileWriter::kMaxWavDataBytes && f.open(QIODevice::WriteOnly)
        && f.write(reinterpret_cast<const char *>(header.data()), qint64(header.size())) == qint64(header.size())
        && f.resize(qint64(header.size()) + bytes);
}

} // namespace loopdeck
