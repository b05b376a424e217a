#include "files/Playlist.h"
#include "common/PathCodec.h"

#include "common/AtomicFile.h"
#include "common/AudioFileTypes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QUrl>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace loopdeck {

namespace {

// A stat, never an open: an entry may be a FIFO, whose opening would wait for
// a writer forever.
bool isRegularFile(const QString &path)
{
    struct stat st{};
    return ::stat(encodePath(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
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

QString decodePlaylistText(QByteArrayView bytes, PlaylistFormat format)
{
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes = bytes.sliced(3);
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    // m3u8 is UTF-8 by its name; an m3u or pls that is not valid UTF-8 was
    // written in a one-byte code page, and Latin-1 keeps every byte.
    if (utf8.hasError() && format != PlaylistFormat::M3u8)
        text = QString::fromLatin1(bytes);
    return text;
}

// The existing audio file an entry names, or nothing.
QString resolveEntry(const QString &value, const QString &folder)
{
    if (value.isEmpty())
        return {};
    QString path;
    if (value.startsWith(u"file:"_s, Qt::CaseInsensitive)) {
        const QUrl url(value);
        if (!url.isValid() || !url.isLocalFile())
            return {};
        path = url.toLocalFile();
    } else if (hasUrlScheme(value)) {
        return {}; // a stream or a share: not a file of this system
    } else {
        path = value;
    }
    const auto existing = [&folder](const QString &candidate) -> QString {
        if (!isSupportedAudioFile(extensionOf(candidate)))
            return {};
        const QString full = QDir::cleanPath(candidate.startsWith(u'/') ? candidate : folder + u'/' + candidate);
        return isRegularFile(full) ? full : QString();
    };
    QString found = existing(path);
    // Written on a system whose separator is "\": "sub\song.mp3", "C:\x.mp3".
    if (found.isEmpty() && path.contains(u'\\'))
        found = existing(QString(path).replace(u'\\', u'/'));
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
    const QString text = decodePlaylistText(bytes, format);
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
        const QString path = resolveEntry(value, folder);
        if (!path.isEmpty())
            found.append(path);
    }
    return found;
}

QStringList readPlaylist(const QString &path)
{
    const QFileInfo info(path);
    if (!isRegularFile(path) || info.size() > kMaxPlaylistBytes)
        return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return playlistEntries(file.read(kMaxPlaylistBytes), playlistFormatOf(path), info.absolutePath());
}

int playlistEntryCount(const QString &path)
{
    const QFileInfo info(path);
    if (!isRegularFile(path) || info.size() > kMaxPlaylistBytes)
        return 0;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const PlaylistFormat format = playlistFormatOf(path);
    const QString text = decodePlaylistText(file.read(kMaxPlaylistBytes), format);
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
            out += paths[i].toUtf8() + "\r\n";
            continue;
        }
        const QByteArray n = QByteArray::number(i + 1);
        out += "File" + n + '=' + paths[i].toUtf8() + "\r\n";
        out += "Title" + n + '=' + QFileInfo(paths[i]).completeBaseName().toUtf8() + "\r\n";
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
