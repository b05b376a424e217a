/*
 * Joins lines into one buffer that is handed to writeFileAtomically in a single call, and cuts
 * file content back into lines. LineText picks the codec in both directions, so a list has to be
 * read with the value it was written with.
 */
#include "common/TextFile.h"

#include "common/PathCodec.h"

#include <QFile>

using namespace Qt::StringLiterals;

namespace loopdeck {

bool writeTextLines(const QString &path, const QStringList &lines, QString *errorText, LineText text)
{
    QByteArray data;
    for (const QString &line : lines) {
        data += text == LineText::PathBytes ? encodePath(line) : line.toUtf8();
        data += "\r\n";
    }
    return writeFileAtomically(path, data, errorText);
}

QStringList splitLines(const QString &text)
{
    QStringList lines;
    qsizetype start = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        // For "a\r\n\nb" the CR ends "a" and takes the LF with it, the second LF ends an empty
        // line, and "b" is the unended rest.
        if (c == u'\r' || c == u'\n') {
            lines.append(text.mid(start, i - start));
            if (c == u'\r' && i + 1 < n && text[i + 1] == u'\n')
                ++i;
            start = i + 1;
        }
    }
    if (start < n)
        lines.append(text.mid(start));
    return lines;
}

std::optional<QStringList> readTextLines(const QString &path, qint64 maxBytes, LineText text)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    if (file.size() > maxBytes)
        return std::nullopt;
    QByteArray data = file.read(std::min(file.size() + 1, maxBytes + 1));
    // A file of exactly maxBytes that has grown since the size check yields one byte more and is
    // refused here.
    if (data.size() > maxBytes)
        return std::nullopt;
    if (data.startsWith("\xEF\xBB\xBF"))
        data.remove(0, 3);
    return splitLines(text == LineText::PathBytes ? decodePath(data) : QString::fromUtf8(data));
}

} // namespace loopdeck
