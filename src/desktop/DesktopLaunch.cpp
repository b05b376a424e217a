#include "desktop/DesktopLaunch.h"

#include "common/PathCodec.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMimeDatabase>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

#include <algorithm>
#include <optional>
#include <utility>

using namespace Qt::StringLiterals;

namespace loopdeck::desktoplaunch {

namespace {

// The lines of one group of a desktop-style file, key to value. QSettings
// would read ";" lists and escapes its own way; the format is simple enough.
QHash<QString, QString> groupOf(const QString &path, const QString &group)
{
    QHash<QString, QString> out;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return out;
    bool inside = false;
    while (!f.atEnd()) {
        const QString line = QString::fromUtf8(f.readLine()).trimmed();
        if (line.startsWith(u'[')) {
            inside = line == u'[' + group + u']';
            continue;
        }
        const qsizetype eq = line.indexOf(u'=');
        if (!inside || eq <= 0 || line.startsWith(u'#'))
            continue;
        const QString key = line.left(eq).trimmed();
        if (!out.contains(key))
            out.insert(key, line.mid(eq + 1).trimmed());
    }
    return out;
}

QStringList listOf(const QString &value)
{
    return value.split(u';', Qt::SkipEmptyParts);
}

// The desktop entry of an id, from the first applications folder holding it.
std::optional<Application> entryOf(const QString &id)
{
    const QString file = QStandardPaths::locate(QStandardPaths::ApplicationsLocation, id);
    if (file.isEmpty())
        return std::nullopt;
    const QHash<QString, QString> e = groupOf(file, u"Desktop Entry"_s);
    if (e.value(u"Type"_s) != u"Application"_s || e.value(u"Hidden"_s) == u"true"_s
        || e.value(u"NoDisplay"_s) == u"true"_s)
        return std::nullopt;
    const QString exec = e.value(u"Exec"_s);
    // An entry that takes no file cannot open this one.
    static const QStringList codes{u"%f"_s, u"%F"_s, u"%u"_s, u"%U"_s};
    if (exec.isEmpty() || std::none_of(codes.begin(), codes.end(), [&exec](const QString &c) { return exec.contains(c); }))
        return std::nullopt;
    return Application{id, e.value(u"Name"_s, id), exec};
}

} // namespace

QList<Application> applicationsFor(const QString &file)
{
    const QMimeDatabase db;
    const QMimeType type = db.mimeTypeForFile(file);
    QStringList types{type.name()};
    types += type.aliases();
    types += type.allAncestors();
    types.removeAll(u"application/octet-stream"_s); // every file's: names no player

    QStringList ids, removed;
    // The user's and the system's choices: defaults first, then added ones.
    const QStringList lists =
        QStandardPaths::locateAll(QStandardPaths::GenericConfigLocation, u"mimeapps.list"_s)
        + QStandardPaths::locateAll(QStandardPaths::ApplicationsLocation, u"mimeapps.list"_s);
    for (const QString &group : {u"Default Applications"_s, u"Added Associations"_s})
        for (const QString &list : lists) {
            const QHash<QString, QString> g = groupOf(list, group);
            for (const QString &t : types)
                ids += listOf(g.value(t));
        }
    for (const QString &list : lists) {
        const QHash<QString, QString> g = groupOf(list, u"Removed Associations"_s);
        for (const QString &t : types)
            removed += listOf(g.value(t));
    }
    // What the installed applications say they open.
    for (const QString &cache : QStandardPaths::locateAll(QStandardPaths::ApplicationsLocation, u"mimeinfo.cache"_s)) {
        const QHash<QString, QString> g = groupOf(cache, u"MIME Cache"_s);
        for (const QString &t : types)
            ids += listOf(g.value(t));
    }
    QList<Application> out;
    QStringList seen;
    for (const QString &id : ids) {
        if (seen.contains(id) || removed.contains(id))
            continue;
        seen.append(id);
        if (const auto app = entryOf(id))
            out.append(*app);
    }
    return out;
}

QStringList commandFor(const QString &exec, const QString &file)
{
    // Arguments split at blanks outside double quotes; inside quotes \" \` \$
    // and \\ stand for the character.
    QStringList args;
    QString current;
    bool quoted = false, any = false;
    for (qsizetype i = 0; i < exec.size(); ++i) {
        const QChar c = exec[i];
        if (quoted) {
            if (c == u'\\' && i + 1 < exec.size()) {
                current += exec[++i];
            } else if (c == u'"') {
                quoted = false;
            } else {
                current += c;
            }
            continue;
        }
        if (c == u'"') {
            quoted = any = true;
        } else if (c == u' ' || c == u'\t') {
            if (any)
                args.append(std::exchange(current, QString()));
            any = false;
        } else {
            current += c;
            any = true;
        }
    }
    if (quoted)
        return {};
    if (any)
        args.append(current);

    QStringList out;
    for (const QString &arg : std::as_const(args)) {
        if (arg == u"%f"_s || arg == u"%F"_s || arg == u"%u"_s || arg == u"%U"_s) {
            out.append(file);
            continue;
        }
        QString expanded;
        for (qsizetype i = 0; i < arg.size(); ++i) {
            if (arg[i] != u'%' || i + 1 >= arg.size()) {
                expanded += arg[i];
                continue;
            }
            const QChar code = arg[++i];
            if (code == u'%')
                expanded += u'%';
            else if (code == u'f' || code == u'F' || code == u'u' || code == u'U')
                expanded += file;
            // %i %c %k and the deprecated codes name nothing here.
        }
        if (!expanded.isEmpty())
            out.append(expanded);
    }
    return out;
}

void launch(const QStringList &command, bool waitForExit, Failed failed)
{
    if (command.isEmpty()) {
        failed(u"there is no command to run"_s);
        return;
    }
    if (!waitForExit) {
        if (!QProcess::startDetached(command.first(), command.mid(1)))
            failed(QFileInfo(command.first()).fileName() + u" could not be started"_s);
        return;
    }
    // No parent: a program still running when the player closes is not ended
    // with it.
    auto *process = new QProcess;
    process->setProcessChannelMode(QProcess::MergedChannels);
    QObject::connect(process, &QProcess::errorOccurred, process, [process, failed, command](QProcess::ProcessError e) {
        if (e != QProcess::FailedToStart)
            return;
        failed(QFileInfo(command.first()).fileName() + u" could not be started"_s);
        process->deleteLater();
    });
    QObject::connect(process, &QProcess::finished, process,
                     [process, failed](int code, QProcess::ExitStatus status) {
                         if (status != QProcess::NormalExit || code != 0) {
                             const QString said = QString::fromLocal8Bit(process->readAll()).trimmed().section(u'\n', 0, 0);
                             failed(said.isEmpty() ? u"it ended with code %1"_s.arg(code) : said);
                         }
                         process->deleteLater();
                     });
    process->start(command.first(), command.mid(1));
}

void openWithDefault(const QString &path, const Failed &failed)
{
    launch({u"xdg-open"_s, path}, true, failed);
}

bool showInFileManager(const QString &file, const Failed &failed)
{
    const QString folder = QFileInfo(file).absolutePath();
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        openWithDefault(folder, failed);
        return true;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(u"org.freedesktop.FileManager1"_s, u"/org/freedesktop/FileManager1"_s,
                                                       u"org.freedesktop.FileManager1"_s, u"ShowItems"_s);
    call << QStringList{fileUrlOf(file).toString()} << QString();
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 3000));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [folder, failed](QDBusPendingCallWatcher *w) {
        if (w->isError())
            openWithDefault(folder, failed);
        w->deleteLater();
    });
    return true;
}

} // namespace loopdeck::desktoplaunch
