#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace loopdeck {

// Playlists as the file list reads and writes them: m3u and m3u8 (one path per
// line) and pls ("[playlist]" and File1=, File2=, …).
enum class PlaylistFormat { M3u, M3u8, Pls };

// True for ".m3u", ".m3u8" and ".pls" in any letter case (the dot included).
bool isPlaylistExtension(const QString &extension);
// The format a playlist file is read as, by its extension; M3u for the others.
PlaylistFormat playlistFormatOf(const QString &path);
// ".m3u", ".m3u8", ".pls".
QString playlistExtension(PlaylistFormat format);

// The audio files a playlist names, in file order (duplicates stay). Lines may
// end in CR LF, CR or LF, the text may start with a UTF-8 byte-order mark. An
// m3u or pls that is not valid UTF-8 is read as Latin-1, as older players
// wrote it. Of a pls only the FileN= lines count, the text after their first "=";
// NumberOfEntries= and Version= are not required. An entry is
// an absolute path, a path relative to the playlist's folder, or a file:// URL;
// one whose "\" must be read as "/" (written on another system) is tried that
// way too. Kept are the entries that name an existing regular file (links
// followed) whose extension the player opens: comments, headers, other keys,
// URLs of other schemes, folders, devices and FIFOs fall away. Entries are only
// looked at, never opened. A playlist that is missing, not a regular file or
// larger than kMaxPlaylistBytes gives nothing.
inline constexpr qint64 kMaxPlaylistBytes = 64 * 1024 * 1024;
QStringList readPlaylist(const QString &path);
// The same from a playlist's bytes; folder is the playlist's folder.
QStringList playlistEntries(const QByteArray &bytes, PlaylistFormat format, const QString &folder);
// How many entries a playlist lists, found or not: its lines that name a
// file (of an m3u the lines that are not empty and no "#" comment or tag, of a
// pls its FileN= lines). 0 for a playlist readPlaylist would give nothing of.
int playlistEntryCount(const QString &path);

// The file's bytes: UTF-8 without a byte-order mark, CR LF after every line,
// absolute paths in the given order. A pls has for each entry FileN= and TitleN=
// (the file's name without its extension) and LengthN= (whole seconds) where
// seconds holds a length above 0 for it, and after them NumberOfEntries= and
// Version=2, as the format asks.
QByteArray playlistText(const QStringList &paths, PlaylistFormat format, const QList<double> &seconds = {});
// The name the playlist is saved under: the format's extension appended only
// when the chosen name has none.
QString playlistSaveName(const QString &chosen, PlaylistFormat format);
// Writes the playlist atomically (the old file stays whole on any failure);
// false and errorText when it could not be written.
bool writePlaylist(const QString &path, const QStringList &paths, PlaylistFormat format, QString *errorText = nullptr,
                   const QList<double> &seconds = {});

} // namespace loopdeck
