// File associations for the current user: the desktop entry's Exec line, the
// merge into mimeapps.list, and whole runs into temporary XDG folders.
#include "desktop/FileAssociation.h"

#include "common/AudioFileTypes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace loopdeck::desktop;

namespace {

QString readText(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

void writeText(const QString &path, const QString &text)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text.toUtf8());
}

AssociationPaths pathsIn(const QTemporaryDir &dir)
{
    return {dir.filePath(u"data"_s), dir.filePath(u"config"_s), QString()};
}

// Runs a program to its end (at most 20 s); its exit code, -1 when it did not run.
int run(const QString &program, const QStringList &args, const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment(),
        QString *output = nullptr)
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(program, args);
    if (!p.waitForFinished(20000) || p.exitStatus() != QProcess::NormalExit)
        return -1;
    if (output)
        *output = QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
    return p.exitCode();
}

} // namespace

TEST(FileAssociation, ExecArgumentQuotesAndEscapesByTheDesktopEntryRules)
{
    const struct
    {
        QString argument;
        QString expected;
    } cases[] = {
        {u"/usr/bin/loopdeck"_s, u"/usr/bin/loopdeck"_s},
        {u"/opt/My Apps/loopdeck"_s, u"\"/opt/My Apps/loopdeck\""_s},
        {u"/opt/100%/loopdeck"_s, u"/opt/100%%/loopdeck"_s},
        {u"/opt/a \"b\"/x"_s, u"\"/opt/a \\\\\"b\\\\\"/x\""_s},
        {u"/opt/$HOME/x"_s, u"\"/opt/\\\\$HOME/x\""_s},
        {u"/opt/back\\slash"_s, u"\"/opt/back\\\\\\\\slash\""_s},
        {u"/opt/it's/x"_s, u"\"/opt/it's/x\""_s},
        {u"/opt/a`b`/x"_s, u"\"/opt/a\\\\`b\\\\`/x\""_s},
        {u"/opt/line\nbreak"_s, QString()},
    };
    for (const auto &c : cases)
        EXPECT_EQ(execArgument(c.argument), c.expected) << c.argument.toStdString();
}

TEST(FileAssociation, MenuGroupsNameTheirTypes)
{
    const QList<AssociationGroup> &groups = associationGroups();
    ASSERT_EQ(groups.size(), 9);
    EXPECT_EQ(groups.front().label, u".wav"_s);
    EXPECT_EQ(groups.back().label, u"Associate play lists (.m3u .m3u8 .pls)"_s);
    for (const AssociationGroup &g : groups)
        for (const QString &e : g.extensions)
            EXPECT_FALSE(mimeTypesOfExtension(e).isEmpty()) << e.toStdString();
    // A caption that lists extensions lists every one its item sets.
    for (const AssociationGroup &g : groups) {
        if (!g.label.contains(u'.'))
            continue;
        const QStringList named = g.label.split(QRegularExpression(u"[\\s()]+"_s), Qt::SkipEmptyParts)
                                      .filter(QRegularExpression(u"^\\.\\w+$"_s));
        QStringList set;
        for (const QString &e : g.extensions)
            set << u'.' + e;
        EXPECT_EQ(QSet<QString>(named.begin(), named.end()), QSet<QString>(set.begin(), set.end()))
            << g.label.toStdString();
    }
    QStringList all = allMimeTypes();
    for (const char *type : {"audio/mpeg", "audio/x-wav", "audio/x-ms-wma", "audio/ogg", "audio/mp4", "audio/aac",
                             "audio/flac", "audio/midi", "audio/x-mpegurl", "audio/x-scpls"})
        EXPECT_TRUE(all.contains(QString::fromLatin1(type))) << type;
    EXPECT_EQ(all.removeDuplicates(), 0);
}

TEST(FileAssociation, AllSupportedIsEveryOpenedTypeButMpegLayersOneAndTwo)
{
    QStringList expected;
    for (const QString &e : loopdeck::supportedExtensions())
        if (e != u".mp1" && e != u".mp2")
            expected << e.mid(1);
    const QStringList all = associationGroups().at(7).extensions;
    EXPECT_EQ(QSet<QString>(all.begin(), all.end()), QSet<QString>(expected.begin(), expected.end()));
    EXPECT_EQ(all.size(), expected.size());
    // Every command's audio types are types the player opens.
    for (const AssociationGroup &g : associationGroups().first(8))
        for (const QString &e : g.extensions)
            EXPECT_TRUE(loopdeck::isSupportedAudioFile(u'.' + e)) << e.toStdString();
}

TEST(FileAssociation, MergeKeepsOtherEntriesAndLeavesOneLinePerType)
{
    const QString before = u"# my defaults\n"
                           "[Default Applications]\n"
                           "text/plain=org.gnome.TextEditor.desktop;\n"
                           "audio/mpeg=vlc.desktop;loopdeck.desktop;\n"
                           "\n"
                           "[Added Associations]\n"
                           "audio/mpeg=vlc.desktop;\n"
                           "\n"
                           "[Removed Associations]\n"
                           "audio/flac=loopdeck.desktop;other.desktop;\n"
                           "audio/ogg=loopdeck.desktop;\n"
                           "[Default Applications]\n"
                           "audio/mpeg=late.desktop\n"_s;
    const QStringList types{u"audio/mpeg"_s, u"audio/flac"_s, u"audio/ogg"_s};
    const QString once = mergeMimeApps(before, types, u"loopdeck.desktop"_s);
    const QString expected = u"# my defaults\n"
                             "[Default Applications]\n"
                             "text/plain=org.gnome.TextEditor.desktop;\n"
                             "audio/mpeg=loopdeck.desktop;vlc.desktop;late.desktop;\n"
                             "audio/flac=loopdeck.desktop;\n"
                             "audio/ogg=loopdeck.desktop;\n"
                             "\n"
                             "[Added Associations]\n"
                             "audio/mpeg=vlc.desktop;\n"
                             "\n"
                             "[Removed Associations]\n"
                             "audio/flac=other.desktop;\n"
                             "[Default Applications]\n"_s;
    EXPECT_EQ(once.split(u'\n'), expected.split(u'\n'));
    EXPECT_EQ(mergeMimeApps(once, types, u"loopdeck.desktop"_s), once);
}

TEST(FileAssociation, MergeIntoNothingMakesTheGroup)
{
    EXPECT_EQ(mergeMimeApps(QString(), {u"audio/x-scpls"_s}, u"loopdeck.desktop"_s),
              u"[Default Applications]\naudio/x-scpls=loopdeck.desktop;\n"_s);
    EXPECT_EQ(mergeMimeApps(u"[Added Associations]\na/b=x.desktop;"_s, {u"audio/x-scpls"_s}, u"loopdeck.desktop"_s),
              u"[Added Associations]\na/b=x.desktop;\n\n[Default Applications]\naudio/x-scpls=loopdeck.desktop;\n"_s);
}

TEST(FileAssociation, AssociatingTwiceWritesTheEntryAndOneDefaultPerType)
{
    QTemporaryDir dir;
    const AssociationPaths paths = pathsIn(dir);
    writeText(paths.mimeAppsList(), u"[Default Applications]\nimage/png=viewer.desktop;\n"_s);
    QString why;
    ASSERT_TRUE(setFileAssociation({u"mp3"_s}, u"/opt/Loop Deck/loopdeck"_s, paths, &why)) << why.toStdString();
    ASSERT_TRUE(setFileAssociation({u"mp3"_s}, u"/opt/Loop Deck/loopdeck"_s, paths, &why)) << why.toStdString();
    EXPECT_EQ(readText(paths.mimeAppsList()).split(u'\n'),
              QStringList({u"[Default Applications]"_s, u"image/png=viewer.desktop;"_s,
                           u"audio/mpeg=loopdeck.desktop;"_s, u"audio/mp3=loopdeck.desktop;"_s,
                           u"audio/x-mp3=loopdeck.desktop;"_s, QString()}));
    const QString entry = readText(paths.desktopFile());
    EXPECT_TRUE(entry.contains(u"\nExec=\"/opt/Loop Deck/loopdeck\" %F\n"_s)) << entry.toStdString();
    // A "%" in the path: the program goes through env (see desktopEntry()).
    EXPECT_TRUE(QString::fromUtf8(desktopEntry(u"/opt/100%/loopdeck"_s)).contains(u"\nExec=env /opt/100%%/loopdeck %F\n"_s));
    // No temporary file is left beside the written ones.
    EXPECT_EQ(QDir(paths.configHome).entryList(QDir::Files | QDir::Hidden), QStringList{u"mimeapps.list"_s});
    EXPECT_EQ(QDir(paths.applicationsFolder()).entryList(QDir::Files | QDir::Hidden),
              QStringList{u"loopdeck.desktop"_s});
}

TEST(FileAssociation, ALinkedListIsRewrittenThroughTheLink)
{
    QTemporaryDir dir;
    const AssociationPaths paths = pathsIn(dir);
    const QString real = dir.filePath(u"dotfiles/mimeapps.list"_s);
    writeText(real, u"[Default Applications]\n"_s);
    QDir().mkpath(paths.configHome);
    ASSERT_TRUE(QFile::link(real, paths.mimeAppsList()));
    ASSERT_TRUE(setFileAssociation({u"pls"_s}, u"/usr/bin/loopdeck"_s, paths));
    EXPECT_TRUE(QFileInfo(paths.mimeAppsList()).isSymLink());
    EXPECT_EQ(readText(real), u"[Default Applications]\naudio/x-scpls=loopdeck.desktop;\n"_s);
}

TEST(FileAssociation, AFailureIsReportedAndTheListKept)
{
    QTemporaryDir dir;
    // The configuration "folder" is a file: nothing can be written under it.
    AssociationPaths paths = pathsIn(dir);
    writeText(dir.filePath(u"blocker"_s), u"x"_s);
    paths.configHome = dir.filePath(u"blocker"_s);
    QString why;
    EXPECT_FALSE(setFileAssociation({u"wav"_s}, u"/usr/bin/loopdeck"_s, paths, &why));
    EXPECT_TRUE(why.contains(dir.filePath(u"blocker"_s))) << why.toStdString();

    // A program path no Exec key can hold is refused before anything is written.
    QTemporaryDir fresh;
    paths = pathsIn(fresh);
    why.clear();
    EXPECT_FALSE(setFileAssociation({u"wav"_s}, u"/opt/a\nb/loopdeck"_s, paths, &why));
    EXPECT_FALSE(why.isEmpty());
    EXPECT_FALSE(QFile::exists(paths.desktopFile()));
}

TEST(FileAssociation, TheDesktopToolsAgree)
{
    const QString validate = QStandardPaths::findExecutable(u"desktop-file-validate"_s);
    const QString xdgMime = QStandardPaths::findExecutable(u"xdg-mime"_s);
    if (validate.isEmpty() && xdgMime.isEmpty())
        GTEST_SKIP() << "neither desktop-file-validate nor xdg-mime is installed";
    QTemporaryDir dir;
    AssociationPaths paths = pathsIn(dir);
    paths.updateDesktopDatabase = QStandardPaths::findExecutable(u"update-desktop-database"_s);
    ASSERT_TRUE(setFileAssociation(associationGroups().at(7).extensions, u"/opt/My \"Apps\" 100%/loopdeck"_s, paths));
    ASSERT_TRUE(setFileAssociation(associationGroups().at(8).extensions, u"/opt/My \"Apps\" 100%/loopdeck"_s, paths));
    QString output;
    if (!validate.isEmpty()) {
        EXPECT_EQ(run(validate, {paths.desktopFile()}, QProcessEnvironment::systemEnvironment(), &output), 0)
            << output.toStdString();
        EXPECT_EQ(output, QString());
    }
    // The refreshed database lists the entry under the types it opens.
    if (!paths.updateDesktopDatabase.isEmpty()) {
        EXPECT_TRUE(readText(paths.applicationsFolder() + u"/mimeinfo.cache"_s)
                        .contains(u"\naudio/x-scpls=loopdeck.desktop;"_s));
    }
    if (!xdgMime.isEmpty()) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"XDG_DATA_HOME"_s, paths.dataHome);
        env.insert(u"XDG_CONFIG_HOME"_s, paths.configHome);
        env.insert(u"XDG_CURRENT_DESKTOP"_s, u"X-Generic"_s);
        for (const char *type : {"audio/mpeg", "audio/flac", "audio/midi", "audio/x-mpegurl", "audio/x-scpls"}) {
            ASSERT_EQ(run(xdgMime, {u"query"_s, u"default"_s, QString::fromLatin1(type)}, env, &output), 0);
            EXPECT_EQ(output.trimmed(), u"loopdeck.desktop"_s) << type;
        }
    }
}

// A program under a path with blanks, quotes, "%" and "$" still receives the
// chosen files exactly: a launcher that reads the entry starts it.
TEST(FileAssociation, TheEntryStartsAProgramUnderAnAwkwardPath)
{
    const QString gio = QStandardPaths::findExecutable(u"gio"_s);
    if (gio.isEmpty())
        GTEST_SKIP() << "gio (a desktop entry launcher) is not installed";
    QTemporaryDir dir;
    const QString folder = dir.filePath(u"My \"Apps\" 100% $HOME it's"_s);
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString program = folder + u"/loop deck"_s;
    const QString record = dir.filePath(u"arguments.txt"_s);
    writeText(program, u"#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '"_s + record + u"'\n"_s);
    QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const AssociationPaths paths = pathsIn(dir);
    ASSERT_TRUE(setFileAssociation({u"mp3"_s}, program, paths));
    const QString song = dir.filePath(u"a song (live).mp3"_s);
    writeText(song, QString());
    QString output;
    ASSERT_EQ(run(gio, {u"launch"_s, paths.desktopFile(), song}, QProcessEnvironment::systemEnvironment(), &output), 0)
        << output.toStdString();
    // gio returns once the program has started; it writes its record at once.
    for (int i = 0; i < 200 && readText(record).isEmpty(); ++i)
        QThread::msleep(50);
    EXPECT_EQ(readText(record), song + u'\n');
}

TEST(FileAssociation, TheInstalledEntryOpensTheSameTypes)
{
    const QString installed = readText(QStringLiteral(LOOPDECK_DATA_DIR "/loopdeck.desktop"));
    const QString written = QString::fromUtf8(desktopEntry(u"/usr/bin/loopdeck"_s));
    auto mimeTypes = [](const QString &entry) {
        for (const QString &line : entry.split(u'\n'))
            if (line.startsWith(u"MimeType=")) {
                QStringList types = line.mid(9).split(u';', Qt::SkipEmptyParts);
                types.sort();
                return types.join(u' ').toStdString();
            }
        return std::string();
    };
    EXPECT_FALSE(mimeTypes(installed).empty());
    EXPECT_EQ(mimeTypes(installed), mimeTypes(written));
}
