#include "desktop/FileAssociation.h"

#include "common/AtomicFile.h"
#include "common/AudioFileTypes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace loopdeck::desktop {

namespace {

// Every extension the player opens, without its dot, but those of MPEG audio
// layers I and II, which no command makes the player the opener of.
QStringList associatedAudioExtensions()
{
    QStringList extensions;
    for (const QString &e : supportedExtensions()) {
        const QString name = e.mid(1);
        if (name != u"mp1" && name != u"mp2")
            extensions.append(name);
    }
    return extensions;
}

} // namespace

const QList<AssociationGroup> &associationGroups()
{
    static const QList<AssociationGroup> groups = {
        {u".wav"_s, {u"wav"_s}},
        {u".mp3"_s, {u"mp3"_s}},
        {u".wma"_s, {u"wma"_s}},
        {u".ogg"_s, {u"ogg"_s}},
        {u".mp4 .m4a .m4b .aac"_s, {u"mp4"_s, u"m4a"_s, u"m4b"_s, u"aac"_s}},
        {u".flac"_s, {u"flac"_s}},
        {u"midi files  (.mid .midi .kar)"_s, {u"mid"_s, u"midi"_s, u"kar"_s}},
        {u"Associate all supported audio files"_s, associatedAudioExtensions()},
        {u"Associate play lists (.m3u .m3u8 .pls)"_s, {u"m3u"_s, u"m3u8"_s, u"pls"_s}},
    };
    return groups;
}

QStringList mimeTypesOfExtension(const QString &extension)
{
    // The shared MIME database's type for the extension first; the aliases
    // after it are what other programs and older databases write.
    const QString e = extension.toLower();
    if (e == u"wav")
        return {u"audio/x-wav"_s, u"audio/wav"_s, u"audio/vnd.wave"_s};
    if (e == u"mp3")
        return {u"audio/mpeg"_s, u"audio/mp3"_s, u"audio/x-mp3"_s};
    if (e == u"mp2")
        return {u"audio/mp2"_s};
    if (e == u"wma")
        return {u"audio/x-ms-wma"_s};
    if (e == u"ogg")
        return {u"audio/ogg"_s, u"audio/x-vorbis+ogg"_s, u"audio/vorbis"_s};
    // A .mp4 file is typed video/mp4 by content-blind lookup; the user chose to
    // open .mp4 files here, so that type is part of the choice.
    if (e == u"mp4")
        return {u"audio/mp4"_s, u"video/mp4"_s};
    if (e == u"m4a")
        return {u"audio/mp4"_s, u"audio/x-m4a"_s};
    if (e == u"m4b")
        return {u"audio/x-m4b"_s};
    if (e == u"aac")
        return {u"audio/aac"_s};
    if (e == u"flac")
        return {u"audio/flac"_s, u"audio/x-flac"_s};
    if (isMidiFile(u'.' + e))
        return {u"audio/midi"_s, u"audio/x-midi"_s};
    if (e == u"m3u")
        return {u"audio/x-mpegurl"_s, u"audio/mpegurl"_s};
    if (e == u"m3u8")
        return {u"audio/x-mpegurl"_s, u"application/vnd.apple.mpegurl"_s};
    if (e == u"pls")
        return {u"audio/x-scpls"_s};
    return {};
}

QStringList mimeTypesOfExtensions(const QStringList &extensions)
{
    QStringList types;
    for (const QString &e : extensions)
        for (const QString &t : mimeTypesOfExtension(e))
            if (!types.contains(t))
                types.append(t);
    return types;
}

QStringList allMimeTypes()
{
    QStringList extensions;
    for (const AssociationGroup &g : associationGroups())
        extensions += g.extensions;
    return mimeTypesOfExtensions(extensions);
}

QString execArgument(const QString &argument)
{
    static const QString reserved = u" \t\n\"'\\><~|&;$*?#()`"_s;
    bool quote = argument.isEmpty();
    for (const QChar c : argument) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return {}; // no escape of the Exec key survives a control character
        if (reserved.contains(c))
            quote = true;
    }
    QString out;
    if (quote)
        out += u'"';
    for (const QChar c : argument) {
        if (quote && (c == u'"' || c == u'`' || c == u'$' || c == u'\\'))
            out += u'\\';
        if (c == u'%')
            out += u'%';
        out += c;
    }
    if (quote)
        out += u'"';
    // The key is a string value: its own escapes are undone before the quoting.
    out.replace(u"\\"_s, u"\\\\"_s);
    return out;
}

QByteArray desktopEntry(const QString &executable)
{
    QString program = execArgument(executable);
    if (program.isEmpty())
        return {};
    // GLib's launchers look for the program before they undo the "%%" of a
    // literal "%", so they would not find a program under such a path; started
    // through env the program is a plain argument, which they expand right.
    if (executable.contains(u'%'))
        program = u"env "_s + program;
    QString text = u"[Desktop Entry]\n"
                   "Type=Application\n"
                   "Name=Loopdeck\n"
                   "GenericName=Practice Player\n"
                   "Comment=Loop, slow down and transpose recordings to practise along\n"
                   "Icon=loopdeck\n"
                   "Exec="_s
        + program
        + u" %F\n"
          "Terminal=false\n"
          "Categories=AudioVideo;Audio;Player;\n"
          "Keywords=loop;practice;tempo;pitch;markers;\n"
          "MimeType="_s
        + allMimeTypes().join(u';') + u";\n"_s;
    return text.toUtf8();
}

namespace {

bool isGroupHeader(const QString &line)
{
    const QString t = line.trimmed();
    return t.startsWith(u'[') && t.endsWith(u']');
}

// The key of a "key=value" line (trimmed), or empty for comments and blanks.
QString keyOf(const QString &line)
{
    const QString t = line.trimmed();
    if (t.isEmpty() || t.startsWith(u'#'))
        return {};
    const qsizetype eq = t.indexOf(u'=');
    return eq < 0 ? QString() : t.left(eq).trimmed();
}

QStringList valuesOf(const QString &line)
{
    const qsizetype eq = line.indexOf(u'=');
    QStringList values;
    for (const QString &v : line.mid(eq + 1).split(u';'))
        if (!v.trimmed().isEmpty())
            values.append(v.trimmed());
    return values;
}

} // namespace

QString mergeMimeApps(const QString &existing, const QStringList &mimeTypes, const QString &desktopId)
{
    QStringList lines = existing.split(u'\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast(); // the final line break

    // Applications each type named as its default before, in their order.
    QHash<QString, QStringList> previous;
    QStringList out;
    QString group;
    qsizetype defaultsEnd = -1; // where new defaults go: after the first such group's last entry
    for (const QString &line : std::as_const(lines)) {
        if (isGroupHeader(line)) {
            group = line.trimmed();
            out.append(line);
            if (group == u"[Default Applications]" && defaultsEnd < 0)
                defaultsEnd = out.size();
            continue;
        }
        const QString key = keyOf(line);
        if (!key.isEmpty() && mimeTypes.contains(key)) {
            if (group == u"[Default Applications]") {
                QStringList &before = previous[key];
                for (const QString &v : valuesOf(line))
                    if (v != desktopId && !before.contains(v))
                        before.append(v);
                continue; // written again below, once
            }
            if (group == u"[Removed Associations]") {
                QStringList kept = valuesOf(line);
                kept.removeAll(desktopId);
                if (kept.isEmpty())
                    continue;
                out.append(key + u'=' + kept.join(u';') + u';');
                continue;
            }
        }
        out.append(line);
    }

    QStringList entries;
    for (const QString &type : mimeTypes) {
        QStringList apps{desktopId};
        apps += previous.value(type);
        entries.append(type + u'=' + apps.join(u';') + u';');
    }

    if (defaultsEnd < 0) {
        if (!out.isEmpty() && !out.last().trimmed().isEmpty())
            out.append(QString());
        out.append(u"[Default Applications]"_s);
        out += entries;
    } else {
        // After the last entry of the first defaults group (before the blank
        // lines and comments that lead into the next group).
        qsizetype at = defaultsEnd;
        for (qsizetype i = defaultsEnd; i < out.size() && !isGroupHeader(out[i]); ++i)
            if (!keyOf(out[i]).isEmpty())
                at = i + 1;
        for (qsizetype i = 0; i < entries.size(); ++i)
            out.insert(at + i, entries[i]);
    }
    return out.join(u'\n') + u'\n';
}

AssociationPaths AssociationPaths::fromEnvironment()
{
    const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QString home = QDir::homePath();
    AssociationPaths p;
    // Relative values are invalid by the base directory rules and are ignored.
    const QString data = env.value(u"XDG_DATA_HOME"_s);
    p.dataHome = QDir::isAbsolutePath(data) ? data : home + u"/.local/share"_s;
    const QString config = env.value(u"XDG_CONFIG_HOME"_s);
    p.configHome = QDir::isAbsolutePath(config) ? config : home + u"/.config"_s;
    p.updateDesktopDatabase = QStandardPaths::findExecutable(u"update-desktop-database"_s);
    return p;
}

bool setFileAssociation(const QStringList &extensions, const QString &executable, const AssociationPaths &paths,
                        QString *errorText)
{
    auto fail = [errorText](const QString &text) {
        if (errorText)
            *errorText = text;
        return false;
    };
    const QByteArray entry = desktopEntry(executable);
    if (entry.isEmpty())
        return fail(u"The program's path cannot be written into a desktop entry: "_s + executable);
    const QStringList types = mimeTypesOfExtensions(extensions);
    if (types.isEmpty())
        return fail(u"No file type to associate."_s);

    QString why;
    if (!QDir().mkpath(paths.applicationsFolder()))
        return fail(u"The folder "_s + paths.applicationsFolder() + u" cannot be created."_s);
    if (!writeFileAtomically(paths.desktopFile(), entry, &why))
        return fail(u"The desktop entry could not be saved.\nFile: "_s + paths.desktopFile() + u'\n' + why);

    // A mimeapps.list kept as a link (dotfiles in a repository) stays a link:
    // the file it points to is the one rewritten.
    QString listPath = paths.mimeAppsList();
    const QFileInfo listInfo(listPath);
    if (listInfo.isSymLink())
        listPath = listInfo.symLinkTarget();
    QString existing;
    QFile list(listPath);
    if (list.exists()) {
        if (!list.open(QIODevice::ReadOnly))
            return fail(u"The file associations could not be read.\nFile: "_s + listPath + u'\n' + list.errorString());
        existing = QString::fromUtf8(list.readAll());
        list.close();
    } else if (!QDir().mkpath(QFileInfo(listPath).absolutePath())) {
        return fail(u"The folder "_s + QFileInfo(listPath).absolutePath() + u" cannot be created."_s);
    }
    const QString merged = mergeMimeApps(existing, types, QString::fromLatin1(kDesktopId));
    if (!writeFileAtomically(listPath, merged.toUtf8(), &why))
        return fail(u"The file associations could not be saved.\nFile: "_s + listPath + u'\n' + why);

    // The database is a cache of the MimeType keys; the defaults above already
    // apply without it, so a failed refresh is not the user's concern.
    if (!paths.updateDesktopDatabase.isEmpty()) {
        QProcess refresh;
        refresh.setStandardOutputFile(QProcess::nullDevice());
        refresh.setStandardErrorFile(QProcess::nullDevice());
        refresh.start(paths.updateDesktopDatabase, {paths.applicationsFolder()});
        if (refresh.waitForStarted(5000) && !refresh.waitForFinished(10000))
            refresh.kill();
    }
    return true;
}

} // namespace loopdeck::desktop
