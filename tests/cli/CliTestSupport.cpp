/*
 * Runs loopdeck-cli as a child process and handles the WAV files around it: tests hand it a
 * fixture or a file written here, then read back the samples it wrote.
 */
#include "CliTestSupport.h"

#include "audio/engine/PcmFileWriter.h"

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
    // A crash is given as -1, so it cannot pass for success.
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput(),
            p.readAllStandardError()};
}

QByteArray pcmOf(const QString &wav)
{
    QFile f(wav);
    f.open(QIODevice::ReadOnly);
    // A file that cannot be opened gives an empty array.
    return f.readAll().mid(44);
}

QString writeMonoWav(const QString &path, const QVector<qint16> &samples)
{
    std::string error;
    if (!audio::writeWavFile(QFile::encodeName(path).toStdString(), {44100, 1}, samples.constData(), samples.size(),
                             &error))
        qWarning("cannot write %s: %s", qPrintable(path), error.c_str());
    return path;
}

} // namespace loopdeck::test
