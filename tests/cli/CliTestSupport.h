#pragma once

// Running loopdeck-cli as a user does, and reading what it wrote.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>

namespace loopdeck::test {

QString fixture(const char *name);

struct CliResult
{
    int code;
    QByteArray out, err;
};

CliResult cli(const QStringList &args);

// The samples of a canonical 44-byte-header WAV file.
QByteArray pcmOf(const QString &wav);

// Writes 16-bit mono samples as a WAV file at 44.1 kHz; returns the path.
QString writeMonoWav(const QString &path, const QVector<qint16> &samples);

} // namespace loopdeck::test
