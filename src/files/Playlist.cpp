#include "files/Playlist.h"
#include "common/PathCodec.h"

#include "common/AtomicFile.h"
#include "common/AudioFileTypes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace loopdeck {

namespace {

// The playlist's bytes, up to kMaxPlaylistBytes: nothing for a missing or
// larger file, nor for one that is no regular file (the stat comes first and
// never an open, which on a FIFO would wait for a writer forever). By the
// name's bytes, so a playlist whose name is not text is read too.
std::optional<QByteArray> readPlaylistBytes(const QString &path)
{
    if (!isRegularFileAt(path))
        return std::nullopt;
    const int fd = ::open(encodePath(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    QFile file;
    struct stat st{};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxPlaylistBytes
        || !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return std::nullopt;
    }
    return file.read(kMaxPlaylistBytes);
}

// "http://…", "smb://…" and the like; "C:\…" is no URL (one letter before ":").
bool hasUrlScheme(QStringView value)
{
    const qsizetype colon = value.indexOf(u':');
    if (colon < 2)
        return false;
    for (qsizetype i = 0; i < colon; ++i) {
        const QChar c = value[i];
        const bool ok = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z')
            || (i > 0 && ((c >= u'0' && c <= u'9') || c == u'+' || c == u'-' || c == u'.'));
        if (!ok)
            return false;
    }
    return true;
}

// The playlist as text in which each byte that is not UTF-8 is kept
// (common/PathCodec.h). codePage tells that an m3u or pls is not valid UTF-8,
// so it may have been written in a one-byte code page (m3u8 is UTF-8 by its name).
QString decodePlaylistText(QByteArrayView bytes, PlaylistFormat format, bool *codePage = nullptr)
{
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes = bytes.sliced(3);
    QString text = decodePath(bytes);
    if (codePage)
        *codePage = format != PlaylistFormat::M3u8 && hasUndecodedBytes(text);
    return text;
}

// The existing audio file an entry names, or nothing. An entry of a playlist
// in a code page names either the bytes it is (a name that is not text on
// disk) or, read as Latin-1, a name in UTF-8.
QString resolveEntry(const QString &value, const QString &folder, bool codePage)
{
    if (value.isEmpty())
        return {};
    QString path;
    if (value.startsWith(u"file:"_s, Qt::CaseInsensitive)) {
        const QUrl url(value);
        if (!url.isValid() || !url.isLocalFile())
            return {};
        path = pathOfFileUrl(url);
    } else if (hasUrlScheme(value)) {
        return {}; // a stream or a share: not a file of this system
    } else {
        path = value;
    }
    const auto existing = [&folder](const QString &candidate) -> QString {
        if (!isSupportedAudioFile(extensionOf(candidate)))
            return {};
        const QString full = QDir::cleanPath(candidate.startsWith(u'/') ? candidate : folder + u'/' + candidate);
        return isRegularFileAt(full) ? full : QString();
    };
    const auto existingAnyWay = [&existing](const QString &candidate) {
        QString found = existing(candidate);
        // Written on a system whose separator is "\": "sub\song.mp3", "C:\x.mp3".
        if (found.isEmpty() && candidate.contains(u'\\'))
            found = existing(QString(candidate).replace(u'\\', u'/'));
        return found;
    };
    QString found = existingAnyWay(path);
    if (found.isEmpty() && codePage)
        found = existingAnyWay(QString::fromLatin1(encodePath(path)));
    return found;
}

} // namespace

bool isPlaylistExtension(const QString &extension)
{
    return extension.compare(u".m3u"_s, Qt::CaseInsensitive) == 0
        || extension.compare(u".m3u8"_s, Qt::CaseInsensitive) == 0
        || extension.compare(u".pls"_s, Qt::CaseInsensitive) == 0;
}

PlaylistFormat playlistFormatOf(const QString &path)
{
    const QString extension = extensionOf(path);
    if (extension.compare(u".pls"_s, Qt::CaseInsensitive) == 0)
        return PlaylistFormat::Pls;
    if (extension.compare(u".m3u8"_s, Qt::CaseInsensitive) == 0)
        return PlaylistFormat::M3u8;
    return PlaylistFormat::M3u;
}

QString playlistExtension(PlaylistFormat format)
{
    switch (format) {
    case PlaylistFormat::M3u8: return u".m3u8"_s;
    case PlaylistFormat::Pls: return u".pls"_s;
    case PlaylistFormat::M3u: break;
    }
    return u".m3u"_s;
}

QStringList playlistEntries(const QByteArray &bytes, PlaylistFormat format, const QString &folder)
{
    bool codePage = false;
    const QString text = decodePlaylistText(bytes, format, &codePage);
    QStringList found;
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype end = start;
        while (end < text.size() && text[end] != u'\r' && text[end] != u'\n')
            ++end;
        QString value = text.sliced(start, end - start);
        // CR LF is one line end; a lone CR or LF is one too.
        start = end + ((end + 1 < text.size() && text[end] == u'\r' && text[end + 1] == u'\n') ? 2 : 1);
        if (format == PlaylistFormat::Pls) {
            // Only FileN= names a file: a TitleN= may read like a file name.
            const qsizetype equals = value.indexOf(u'=');
            const bool file = equals > 0 && QStringView(value).first(equals).trimmed().startsWith(u"file", Qt::CaseInsensitive);
            value = file ? value.sliced(equals + 1) : QString();
        }
        // Comments and "#EXTINF:" tags name no file and fall away like other
        // text; a file really named "#1 hit.mp3" stays.
        const QString path = resolveEntry(value, folder, codePage);
        if (!path.isEmpty())
            found.append(path);
    }
    return found;
}

QStringList readPlaylist(const QString &path)
{
    const auto bytes = readPlaylistBytes(path);
    if (!bytes)
        return {};
    return playlistEntries(*bytes, playlistFormatOf(path), QFileInfo(path).absolutePath());
}

int playlistEntryCount(const QString &path)
{
    const auto bytes = readPlaylistBytes(path);
    if (!bytes)
        return 0;
    const PlaylistFormat format = playlistFormatOf(path);
    const QString text = decodePlaylistText(*bytes, format);
    int count = 0;
    for (QStringView line : QStringView(text).tokenize(u'\n')) {
        line = line.trimmed(); // CR LF, lone CR and blanks around the entry
        for (QStringView part : line.tokenize(u'\r')) {
            part = part.trimmed();
            if (part.isEmpty())
                continue;
            if (format == PlaylistFormat::Pls ? part.startsWith(u"file"_s, Qt::CaseInsensitive) && part.contains(u'=')
                                              : !part.startsWith(u'#'))
                ++count;
        }
    }
    return count;
}

QByteArray playlistText(const QStringList &paths, PlaylistFormat format, const QList<double> &seconds)
{
    QByteArray out;
    if (format == PlaylistFormat::Pls)
        out += "[playlist]\r\n";
    for (qsizetype i = 0; i < paths.size(); ++i) {
        if (format != PlaylistFormat::Pls) {
            out += encodePath(paths[i]) + "\r\n"; // a name that is not text: its own bytes
            continue;
        }
        const QByteArray n = QByteArray::number(i + 1);
        out += "File" + n + '=' + encodePath(paths[i]) + "\r\n";
        out += "Title" + n + '=' + displayPath(QFileInfo(paths[i]).completeBaseName()).toUtf8() + "\r\n";
        if (i < seconds.size() && seconds[i] > 0)
            out += "Length" + n + '=' + QByteArray::number(qRound64(seconds[i])) + "\r\n";
    }
    // What the format requires after the entries, and strict readers check.
    if (format == PlaylistFormat::Pls)
        out += "NumberOfEntries=" + QByteArray::number(paths.size()) + "\r\nVersion=2\r\n";
    return out;
}

QString playlistSaveName(const QString &chosen, PlaylistFormat format)
{
    return extensionOf(chosen).isEmpty() ? chosen + playlistExtension(format) : chosen;
}

bool writePlaylist(const QString &path, const QStringList &paths, PlaylistFormat format, QString *errorText,
                   const QList<double> &seconds)
{
    const QFileInfo info(path);
    // Only where the user chose: a folder that has gone is not made again.
    if (!info.absoluteDir().exists()) {
        if (errorText)
            *errorText = u"the folder %1 does not exist"_s.arg(info.absolutePath());
        return false;
    }
    // A playlist is the user's document, not private data: it keeps the mode of
    // the file it replaces, or gets the one the user's umask gives new files.
    struct stat st{};
    mode_t mode = 0;
    if (::stat(encodePath(path).constData(), &st) == 0) {
        mode = st.st_mode & 07777;
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    if (!writeFileAtomically(path, playlistText(paths, format, seconds), errorText))
        return false;
    ::chmod(encodePath(path).constData(), mode);
    return true;
}

} // namespace loopdeck
