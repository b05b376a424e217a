#pragma once

#include <QDateTime>
#include <QString>

namespace loopdeck {

// What the file list shows of a file before its length is known, read from the
// file system in one stat call. Also the fields of a length-cache record.
struct FileFacts
{
    QString fileName;  // the name with its extension, without the folder
    QString fullName;  // the path as given
    qint64 size = -1;  // bytes; -1 when the file is not found
    QString type;      // "Mp3", "Flac", "Wav": the extension, first letter upper-cased
    QDateTime created; // UTC (shown in local time); invalid when the file is not found
};

// The file's facts; a missing file keeps size -1 and an invalid date. The creation
// time is the file's birth time where the file system records one, else its last
// modification.
FileFacts readFileFacts(const QString &path);
// The size and creation time of the file at the path's bytes as the file system
// takes them (the names are left for the caller to fill in).
FileFacts readFileFactsOfBytes(const QByteArray &path);

// Reads the facts of many files, most of them in a few folders: each file is
// looked up from its folder, kept open while the next files are in it too,
// instead of walking its whole path again.
class FileFactsReader
{
public:
    FileFactsReader() = default;
    ~FileFactsReader();
    FileFactsReader(const FileFactsReader &) = delete;
    FileFactsReader &operator=(const FileFactsReader &) = delete;

    // The same facts as readFileFacts(path).
    FileFacts read(const QString &path);

private:
    QString m_folder; // with its final "/"
    int m_folderFd = -1;
};

// The extension shown in the Type column: the text after the last "." of the file
// name, lower-cased, first character upper-cased; empty without a ".".
QString fileTypeText(const QString &fileName);

} // namespace loopdeck
