#include "CliTestSupport.h"

#include <QFile>
#include <QProcess>

namespace loopdeck::test {

QString fixture(const char *name)
{
    return qEnvironmentVariable("LOOPDECK_FIXTURES") + u'/' + QString::fromLatin1(name);
}

CliResult cli(const QStringList &args)
{
    QProcess p;
    p.start(QStringLiteral(LOOPDECK_CLI), args);
    p.waitForFinished(60000);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput(),
            p.readAllStandardError()};
}

QByteArray pcmOf(const QString &wav)
{
    QFile f(wav);
    f.open(QIODevice::ReadOnly);
    return f.readAll().mid(44);
}

QString writeMonoWav(const QString &path, const QVector<qint16> &samples)
{
    const quint32 rate = 44100;
    const auto bytes = quint32(samples.size()) * 2;
    QByteArray data;
    auto u32 = [&](quint32 v) { data.append(reinterpret_cast<const char *>(&v), 4); };
    auto u16 = [&](quint16 v) { data.append(reinterpret_cast<const char *>(&v), 2); };
    data.append("RIFF");
    u32(36 + bytes);
    data.append("WAVEfmt ");
    u32(16);
    u16(1);
    u16(1);
    u32(rate);
    u32(rate * 2);
    u16(2);
    u16(16);
    data.append("data");
    u32(bytes);
    data.append(reinterpret_cast<const char *>(samples.constData()), bytes);
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(data);
    return path;
}

} // namespace loopdeck::test
