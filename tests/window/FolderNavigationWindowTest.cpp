// Folders and playlists in a real window over temporary folders: the path
// strip and its subfolder menu, the folder tree, playlists loaded and exported,
// drops on the window, the command line and a second start's hand-off, and a
// playlist run that passes over rows that cannot be opened.
#include "app/MainWindow.h"
#include "audio/Player.h"
#include "common/AtomicFile.h"
#include "files/FileList.h"
#include "files/widgets/FileBrowser.h"
#include "files/widgets/FileListViews.h"
#include "files/widgets/FolderTree.h"
#include "files/widgets/PathStrip.h"
#include "ui/ElidingLabel.h"

#include <QAbstractButton>
#include <QFileSystemModel>
#include <QDragEnterEvent>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

#include "WindowTestSupport.h"
#include "session/Session.h"

#include <gtest/gtest.h>

#include <cerrno>

using namespace loopdeck;
using namespace Qt::StringLiterals;

namespace {

QStringList shownPaths(FileBrowser *b)
{
    QStringList out;
    for (int r = 0; r < b->list().rowCount(); ++r)
        out.append(b->list().row(r).facts.fullName);
    return out;
}

QStringList partTexts(PathStrip *strip)
{
    QStringList out;
    for (const PathStrip::Part &part : strip->parts())
        out.append(part.text);
    return out;
}

// Clicks the first part of the strip with this text (after skipping `skip` of them).
void clickPart(PathStrip *strip, const QString &text, int skip = 0)
{
    for (int i = 0; i < int(strip->parts().size()); ++i) {
        if (strip->parts()[std::size_t(i)].text == text && skip-- == 0) {
            QTest::mouseClick(strip, Qt::LeftButton, {}, strip->partRect(i).center());
            return;
        }
    }
    ADD_FAILURE() << "no part " << text.toStdString();
}

void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

QByteArray bytesOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

void drop(MainWindow &window, const QList<QUrl> &urls)
{
    QMimeData mime;
    mime.setUrls(urls);
    // As a drag delivers it: the window takes the drag first, then the drop.
    QDragEnterEvent enter(QPoint(100, 100), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &enter);
    ASSERT_TRUE(enter.isAccepted());
    QDropEvent event(QPointF(100, 100), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &event);
    QCoreApplication::processEvents(); // the drop is handled after the drag
}

class FolderNavigation : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        music = dir.filePath(u"music"_s);
        for (const QString &sub : {u"Rock/Live"_s, u"Jazz"_s, u"Rock/Studio"_s})
            QDir().mkpath(music + u'/' + sub);
    }

    QString wav(const QString &name, double seconds = 0.2) { return writeSilentWav(music + u'/' + name, seconds); }

    void open()
    {
        w = openQuietWindow(dir.filePath(u"d"_s));
        browser = w->fileBrowser();
        w->setNotifier([this](const QString &m) { notices.append(m); });
        browser->setNotifier([this](const QString &m) { notices.append(m); });
    }

    QTemporaryDir dir;
    QString music;
    std::unique_ptr<MainWindow> w;
    FileBrowser *browser = nullptr;
    QStringList notices;
};

} // namespace

// The path of the open file as parts from "/", each folder followed by " > ";
// a folder shows its folder (the tree follows when shown), the file name marks
// its row, " > " offers the subfolders or says there are none.
TEST_F(FolderNavigation, PathStripShowsFoldersMarksTheFileAndOffersSubfolders)
{
    const QString song = wav(u"Rock/2 intro.wav"_s);
    const QString other = wav(u"Rock/10 verse.wav"_s);
    open();
    ASSERT_EQ(w->session()->open(song, false), OpenResult::Opened);
    PathStrip *strip = browser->pathStrip();
    QStringList expected{u"/"_s};
    for (const QString &name : song.split(u'/', Qt::SkipEmptyParts))
        expected << u" > "_s << name;
    EXPECT_EQ(partTexts(strip), expected);
    EXPECT_EQ(strip->parts().back().path, song);
    EXPECT_EQ(strip->parts().front().path, u"/"_s);

    // The list shows the recent files: the file name marks the file's row there.
    browser->showRecentFiles();
    browser->clearMarks();
    clickPart(strip, u"2 intro.wav"_s);
    EXPECT_TRUE(browser->recentFilesShown());
    EXPECT_TRUE(browser->list().isMarked(browser->list().rowOf(song)));

    // A folder part shows that folder in natural order; the tree follows once shown.
    browser->browserButton()->click();
    ASSERT_TRUE(browser->folderTreeShown());
    EXPECT_FALSE(browser->browserMark()->isHidden());
    clickPart(strip, u"Rock"_s);
    EXPECT_EQ(browser->shownFolder(), music + u"/Rock/"_s);
    EXPECT_EQ(shownPaths(browser), (QStringList{song, other}));
    EXPECT_EQ(browser->folderTree()->selectedFolder(), music + u"/Rock"_s);
    clickPart(strip, u"music"_s);
    EXPECT_EQ(browser->shownFolder(), music + u'/');
    EXPECT_EQ(browser->folderTree()->selectedFolder(), music);
    EXPECT_FALSE(browser->recentFilesShown());

    // " > " after a folder: its subfolders in natural order; an item shows its folder.
    QMenu *menu = browser->subfolderMenu(music + u"/Rock/"_s);
    ASSERT_NE(menu, nullptr);
    QStringList items;
    for (QAction *a : menu->actions())
        items << a->text();
    EXPECT_EQ(items, (QStringList{u"Live"_s, u"Studio"_s}));
    menu->actions().first()->trigger();
    EXPECT_EQ(browser->shownFolder(), music + u"/Rock/Live/"_s);
    EXPECT_TRUE(browser->list().paths().isEmpty());
    delete menu;
    EXPECT_EQ(browser->subfolderMenu(music + u"/Jazz/"_s), nullptr);
    EXPECT_EQ(notices, QStringList{u"No subfolders here!"_s});

    // A click on the " > " after the last folder goes the same way.
    notices.clear();
    ASSERT_EQ(w->session()->open(wav(u"Jazz/take.wav"_s), false), OpenResult::Opened);
    clickPart(strip, u" > "_s, int(strip->parts().size() / 2) - 1);
    EXPECT_EQ(notices, QStringList{u"No subfolders here!"_s});
    // A path that names nothing leaves the strip empty.
    strip->setPath(music + u"/gone.wav"_s);
    EXPECT_TRUE(strip->parts().empty());
    ASSERT_TRUE(closeWindow(*w));
}

// "Browser" shows the tree in the left panel in place of the recent folders;
// a folder chosen in it is shown; keys pressed in it are dropped.
TEST_F(FolderNavigation, FolderTreeSharesThePanelAndIsUsedWithTheMouseOnly)
{
    const QString a = wav(u"Jazz/a.wav"_s);
    open();
    FolderTree *tree = browser->folderTree();
    EXPECT_FALSE(browser->folderTreeShown()) << "hidden at start";
    EXPECT_EQ(tree->places().value(0), QDir::homePath());
    browser->recentDirsButton()->click();
    EXPECT_TRUE(browser->recentFoldersShown());
    browser->browserButton()->click();
    EXPECT_TRUE(browser->folderTreeShown());
    EXPECT_FALSE(browser->recentFoldersShown());
    EXPECT_TRUE(browser->recentDirsMark()->isHidden());
    EXPECT_FALSE(browser->browserMark()->isHidden());

    // The user's choice in the tree shows the folder.
    tree->view()->setCurrentIndex(tree->model()->index(music + u"/Jazz"_s));
    EXPECT_EQ(browser->shownFolder(), music + u"/Jazz/"_s);
    EXPECT_EQ(shownPaths(browser), QStringList{a});
    QTest::keyClick(tree->view(), Qt::Key_Up);
    QTest::keyClick(tree->view()->viewport(), Qt::Key_Up);
    EXPECT_EQ(tree->selectedFolder(), music + u"/Jazz"_s);
    EXPECT_EQ(browser->shownFolder(), music + u"/Jazz/"_s);

    browser->recentDirsButton()->click();
    EXPECT_FALSE(browser->folderTreeShown());
    EXPECT_TRUE(browser->browserMark()->isHidden());
    browser->browserButton()->click();
    browser->browserButton()->click();
    EXPECT_FALSE(browser->folderTreeShown());
    ASSERT_TRUE(closeWindow(*w));

    // The mount table gives the volumes a user would browse.
    const QByteArray table = "/dev/sda2 / ext4 rw 0 0\n"
                             "proc /proc proc rw 0 0\n"
                             "/dev/sdb1 /media/me/USB\\040STICK vfat rw 0 0\n"
                             "server:/music /mnt/music nfs4 rw 0 0\n"
                             "/dev/sda1 /boot/efi vfat rw 0 0\n"
                             "tmpfs /run/user/1000 tmpfs rw 0 0\n"
                             "/dev/loop3 /snap/core/1 squashfs ro 0 0\n";
    EXPECT_EQ(volumeMountPoints(table), (QStringList{u"/media/me/USB STICK"_s, u"/mnt/music"_s}));
}

// A folder that cannot be read (here: gone since it was listed): an empty
// list and the reason under it.
TEST_F(FolderNavigation, UnreadableFolderShowsAnEmptyListAndWhy)
{
    wav(u"Jazz/a.wav"_s);
    open();
    browser->showFolder(music + u"/Jazz"_s);
    ASSERT_EQ(browser->list().rowCount(), 1);
    ASSERT_TRUE(QDir(music + u"/Jazz"_s).removeRecursively());
    browser->showFolder(music + u"/Jazz"_s);
    EXPECT_EQ(browser->list().rowCount(), 0);
    EXPECT_FALSE(browser->statusLabel()->isHidden());
    EXPECT_EQ(browser->statusLabel()->text(),
              u"Can't read the folder "_s + music + u"/Jazz/: No such file or directory"_s);
    ASSERT_TRUE(closeWindow(*w));
}

// A playlist fills the list in file order and names itself above it; one that
// holds nothing playable says so and keeps the list; the shown rows export in
// their shown order, in the chosen format.
TEST_F(FolderNavigation, PlaylistsLoadAndTheShownRowsExport)
{
    const QString a = wav(u"Rock/a.wav"_s), b = wav(u"Jazz/b.wav"_s), c = wav(u"c.wav"_s);
    const QString list = music + u"/set.m3u"_s;
    writeBytes(list, "#EXTM3U\r\nJazz/b.wav\r\n" + a.toUtf8() + "\r\nc.wav\r\nJazz/b.wav\r\nnotes.txt\r\n");
    open();
    ASSERT_TRUE(browser->loadPlaylist(list));
    EXPECT_TRUE(browser->playlistShown());
    EXPECT_FALSE(browser->recentFilesShown());
    EXPECT_EQ(shownPaths(browser), (QStringList{b, a, c, b}));
    EXPECT_EQ(browser->sourceLabel()->text(), u"set.m3u"_s);
    EXPECT_EQ(browser->sourceLabel()->toolTip(), list);
    EXPECT_EQ(browser->grid()->model()->headerData(0, Qt::Horizontal).toString(), u"File name"_s);
    EXPECT_EQ(w->player()->currentFile(), QString()) << "loading opens nothing";

    const QString textOnly = music + u"/text.pls"_s;
    writeBytes(textOnly, "[playlist]\nFile1=" + (music + u"/notes.txt"_s).toUtf8() + "\n");
    writeBytes(music + u"/notes.txt"_s, "x");
    EXPECT_FALSE(browser->loadPlaylist(textOnly));
    EXPECT_EQ(notices, QStringList{u"Selected play list does not contain any file which can be loaded."_s});
    EXPECT_EQ(shownPaths(browser), (QStringList{b, a, c, b})) << "the old list stays";
    notices.clear();
    EXPECT_FALSE(browser->loadPlaylist(music + u"/missing.m3u"_s));
    EXPECT_TRUE(notices.isEmpty()) << "a missing playlist does nothing";

    // The filtered view, through the context menu and its save question.
    browser->setFilterText(u"b,c"_s);
    ASSERT_EQ(shownPaths(browser), (QStringList{b, c, b}));
    browser->setPlaylistSaveAsker([this](PlaylistFormat &format) {
        format = PlaylistFormat::Pls;
        return dir.filePath(u"out"_s);
    });
    QMenu *menu = browser->contextMenuFor(0);
    ASSERT_NE(menu, nullptr);
    QAction *exportItem = nullptr;
    for (QAction *item : menu->actions())
        if (item->text() == u"Export current view as a playlist"_s)
            exportItem = item;
    ASSERT_NE(exportItem, nullptr);
    exportItem->trigger();
    delete menu;
    // The rows in their order, with their titles; a length only where the
    // list has measured it by now, so those lines are left out of the match.
    QList<QByteArray> plsLines = bytesOf(dir.filePath(u"out.pls"_s)).split('\n');
    plsLines.removeIf([](const QByteArray &line) { return line.startsWith("Length"); });
    const auto title = [](const QString &path) { return QFileInfo(path).completeBaseName().toUtf8(); };
    EXPECT_EQ(plsLines.join('\n'), "[playlist]\r\nFile1=" + b.toUtf8() + "\r\nTitle1=" + title(b) + "\r\nFile2="
                                       + c.toUtf8() + "\r\nTitle2=" + title(c) + "\r\nFile3=" + b.toUtf8()
                                       + "\r\nTitle3=" + title(b) + "\r\nNumberOfEntries=3\r\nVersion=2\r\n");
    EXPECT_EQ(browser->exportPlaylistTo(dir.filePath(u"out.txt"_s), PlaylistFormat::M3u8), dir.filePath(u"out.txt"_s));
    EXPECT_EQ(bytesOf(dir.filePath(u"out.txt"_s)), b.toUtf8() + "\r\n" + c.toUtf8() + "\r\n" + b.toUtf8() + "\r\n");

    // A folder without write permission: said, nothing lost.
    testhooks::setFileFaultHook([](testhooks::FileStep step, const QString &) {
        return step == testhooks::FileStep::Create ? EACCES : 0;
    });
    EXPECT_EQ(browser->exportPlaylistTo(dir.filePath(u"x"_s), PlaylistFormat::M3u), QString());
    testhooks::setFileFaultHook({});
    ASSERT_EQ(notices.size(), 1);
    EXPECT_TRUE(notices[0].startsWith(u"The playlist could not be saved.\r\nFile: "_s + dir.filePath(u"x.m3u"_s)))
        << notices[0].toStdString();
    EXPECT_TRUE(notices[0].contains(u"ermission"_s));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(u"x.m3u"_s)));
    EXPECT_EQ(shownPaths(browser), (QStringList{b, c, b}));
    ASSERT_TRUE(closeWindow(*w));
}

// Only the first dropped item counts: a folder is shown, a playlist loaded, an
// audio file opened and played with the recent files shown, anything else ignored.
TEST_F(FolderNavigation, DropsShowLoadOrOpenTheFirstItem)
{
    const QString one = wav(u"Rock/1.wav"_s), two = wav(u"Rock/2.wav"_s), three = wav(u"Rock/3.wav"_s);
    const QString list = music + u"/set.m3u8"_s;
    writeBytes(list, "Rock/3.wav\nRock/1.wav\n");
    writeBytes(music + u"/notes.txt"_s, "x");
    open();
    const auto url = [](const QString &p) { return QUrl::fromLocalFile(p); };

    drop(*w, {url(music + u"/Rock"_s)});
    EXPECT_EQ(browser->shownFolder(), music + u"/Rock/"_s);
    EXPECT_EQ(shownPaths(browser), (QStringList{one, two, three}));

    drop(*w, {url(list), url(one)});
    EXPECT_TRUE(browser->playlistShown());
    EXPECT_EQ(shownPaths(browser), (QStringList{three, one}));

    drop(*w, {url(music + u"/notes.txt"_s), url(one)});
    EXPECT_TRUE(browser->playlistShown()) << "ignored";
    EXPECT_EQ(w->player()->currentFile(), QString());

    drop(*w, {url(two), url(one), url(three)});
    EXPECT_EQ(w->player()->currentFile(), two);
    EXPECT_TRUE(w->player()->isPlaying());
    EXPECT_TRUE(browser->recentFilesShown());
    EXPECT_EQ(shownPaths(browser).value(0), two);
    EXPECT_TRUE(notices.isEmpty());
    ASSERT_TRUE(closeWindow(*w));
}

// A folder or playlist on the command line is shown and its first entry opened
// without playing; handed over by a second start, it is only shown.
TEST_F(FolderNavigation, CommandLineAndHandOffShowFoldersAndPlaylists)
{
    const QString two = wav(u"Rock/2 b.wav"_s), ten = wav(u"Rock/10 a.wav"_s), jazz = wav(u"Jazz/j.wav"_s);
    const QString list = music + u"/set.pls"_s;
    writeBytes(list, "[playlist]\r\nFile1=Jazz/j.wav\r\nFile2=Rock/2 b.wav\r\n");
    const auto start = [this](const QString &target) {
        CommandLine cl;
        cl.nullAudio = true;
        cl.target = target;
        auto window = std::make_unique<MainWindow>(DataFolder(dir.filePath(u"d"_s)), cl);
        window->setNotifier([](const QString &m) { ADD_FAILURE() << m.toStdString(); });
        return window;
    };
    {
        auto window = start(music + u"/Rock"_s);
        EXPECT_EQ(window->startupFile(), two) << "natural order: 2 before 10";
        EXPECT_FALSE(window->startupAutoPlay());
        window->show();
        QTRY_COMPARE_WITH_TIMEOUT(window->player()->currentFile(), two, 3000);
        EXPECT_FALSE(window->player()->isPlaying());
        EXPECT_EQ(shownPaths(window->fileBrowser()), (QStringList{two, ten}));
        EXPECT_FALSE(window->fileBrowser()->recentFilesShown());
        ASSERT_TRUE(closeWindow(*window));
    }
    {
        auto window = start(list);
        EXPECT_EQ(window->startupFile(), jazz);
        window->show();
        QTRY_COMPARE_WITH_TIMEOUT(window->player()->currentFile(), jazz, 3000);
        EXPECT_FALSE(window->player()->isPlaying());
        EXPECT_TRUE(window->fileBrowser()->playlistShown());
        EXPECT_EQ(shownPaths(window->fileBrowser()), (QStringList{jazz, two}));

        // Hand-offs: shown, the open file plays on.
        window->player()->play();
        window->handOff(music + u"/Rock"_s);
        EXPECT_EQ(window->fileBrowser()->shownFolder(), music + u"/Rock/"_s);
        window->handOff(list);
        EXPECT_TRUE(window->fileBrowser()->playlistShown());
        EXPECT_EQ(window->player()->currentFile(), jazz);
        EXPECT_TRUE(window->player()->isPlaying());
        ASSERT_TRUE(closeWindow(*window));
    }
    {
        // A file: it opens and heads the recent files listed below.
        auto window = start(ten);
        window->show();
        QTRY_COMPARE_WITH_TIMEOUT(window->player()->currentFile(), ten, 3000);
        EXPECT_TRUE(window->fileBrowser()->recentFilesShown());
        ASSERT_FALSE(shownPaths(window->fileBrowser()).isEmpty());
        EXPECT_EQ(shownPaths(window->fileBrowser()).first(), ten);
        ASSERT_TRUE(closeWindow(*window));
    }
}

// The open dialog's choice of a playlist asks before it loads.
TEST_F(FolderNavigation, OpenDialogAsksBeforeLoadingAPlaylist)
{
    const QString a = wav(u"a.wav"_s);
    const QString list = music + u"/set.m3u"_s;
    writeBytes(list, "a.wav\n");
    open();
    QStringList questions;
    Answer answer = Answer::No;
    w->setMarkerAsker([&](const QString &q, Choices) {
        questions << q;
        return answer;
    });
    w->openChosenFile(list);
    EXPECT_EQ(questions, QStringList{u"set.m3u is a playlist file.\r\nLoad now?\r\n\r\nYes shows its files in "
                                     "the file list (none is opened); No opens nothing."_s});
    EXPECT_FALSE(browser->playlistShown());
    answer = Answer::Yes;
    w->openChosenFile(list);
    EXPECT_TRUE(browser->playlistShown());
    EXPECT_EQ(shownPaths(browser), QStringList{a});
    EXPECT_EQ(w->player()->currentFile(), QString());
    ASSERT_TRUE(closeWindow(*w));
}

// A path longer than the strip gives way at its start: the first folders
// become one "…" (which shows the last folder it stands for), the last folder
// and the file name show in full, inside the strip.
TEST_F(FolderNavigation, LongPathKeepsTheFileNameInTheStrip)
{
    QString deep = u"Rock"_s;
    for (int i = 0; i < 24; ++i)
        deep += u"/a rather long folder name %1"_s.arg(i);
    QDir().mkpath(music + u'/' + deep);
    const QString song = wav(deep + u"/The song with the long name.wav"_s);
    open();
    ASSERT_EQ(w->session()->open(song, false), OpenResult::Opened);
    PathStrip *strip = browser->pathStrip();
    ASSERT_GE(strip->parts().size(), 5u);
    const PathStrip::Part &name = strip->parts().back();
    EXPECT_EQ(name.text, u"The song with the long name.wav"_s);
    EXPECT_LE(name.left + name.width, strip->width());
    EXPECT_EQ(strip->parts()[strip->parts().size() - 3].text, u"a rather long folder name 23"_s);
    EXPECT_EQ(strip->parts().front().text, u"\u2026"_s);
    const QString standsFor = strip->parts().front().path;
    EXPECT_TRUE(song.startsWith(standsFor)) << standsFor.toStdString();
    clickPart(strip, u"\u2026"_s);
    EXPECT_EQ(browser->shownFolder(), standsFor);

    // Wide enough again: the whole path.
    strip->resize(20000, strip->height());
    EXPECT_EQ(strip->parts().front().text, u"/"_s);
    ASSERT_TRUE(closeWindow(*w));
}

// A long source name gives way in the list's top row: the count after it shows
// whole and never runs into the filter.
TEST_F(FolderNavigation, LongSourceNameNeverPushesTheCountIntoTheFilter)
{
    const QString folder = music + u"/Recordings of the spring concert season, rehearsals and takes 1978-1994"_s;
    QDir().mkpath(folder);
    for (int i = 0; i < 12; ++i)
        writeSilentWav(folder + u"/take %1.wav"_s.arg(i), 0.2);
    open();
    browser->showFolder(folder);
    QCoreApplication::processEvents();
    QLabel *count = browser->countLabel();
    EXPECT_TRUE(count->text().startsWith(u"(Files:12"_s));
    EXPECT_GE(count->width(), count->sizeHint().width()) << "the count shows whole";
    EXPECT_LT(count->geometry().right(), browser->filterEdit()->geometry().left());
    EXPECT_TRUE(browser->sourceLabel()->text().contains(u"\u2026"_s)) << browser->sourceLabel()->text().toStdString();
    ASSERT_TRUE(closeWindow(*w));
}

// A playlist whose entries are partly missing lists the rest and says how many
// were not found (comments, tags and other keys are no entries); the note stays
// when the list's first file opens.
TEST_F(FolderNavigation, PlaylistWithMissingEntriesSaysHowManyWereNotFound)
{
    wav(u"a.wav"_s);
    wav(u"b.wav"_s);
    wav(u"c.wav"_s);
    const struct
    {
        const char *name;
        QByteArray text;
        QString status;
    } cases[] = {
        {"set.m3u", "#EXTM3U\r\n#EXTINF:12,A\r\na.wav\r\ngone1.wav\r\nb.wav\r\n\r\ngone2.mp3\r\nc.wav\r\ngone3.ogg\r\n",
         u"3 of 6 entries were not found."_s},
        {"set.pls", "[playlist]\nFile1=a.wav\nTitle1=A\nLength1=12\nFile2=gone.wav\nFile3=c.wav\nNumberOfEntries=3\nVersion=2\n",
         u"1 of 3 entries was not found."_s},
        {"all.m3u", "a.wav\nb.wav\n", QString()},
    };
    open();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString list = music + u'/' + QString::fromLatin1(c.name);
        writeBytes(list, c.text);
        browser->showStatus(QString());
        ASSERT_TRUE(browser->loadPlaylist(list));
        EXPECT_EQ(browser->statusLabel()->isVisible(), !c.status.isEmpty());
        if (!c.status.isEmpty()) {
            EXPECT_EQ(browser->statusLabel()->text(), c.status);
        }
    }
    EXPECT_EQ(notices, QStringList());
    writeBytes(music + u"/set.m3u"_s, "a.wav\ngone.wav\n");
    ASSERT_TRUE(browser->loadPlaylist(music + u"/set.m3u"_s));
    w->session()->open(music + u"/a.wav"_s, false);
    EXPECT_EQ(browser->statusLabel()->text(), u"1 of 2 entries was not found."_s);
    EXPECT_TRUE(browser->statusLabel()->isVisible());
    ASSERT_TRUE(closeWindow(*w));
}

// "treat as playlist": a row that cannot be opened is passed over to the next
// one and the status line says so; a list whose remaining rows all fail ends.
TEST_F(FolderNavigation, PlaylistRunSkipsRowsThatCannotOpenAndEndsAtTheLastRow)
{
    const QString one = wav(u"1.wav"_s, 0.15), four = wav(u"4.wav"_s, 0.15);
    writeBytes(music + u"/2.mp3"_s, QByteArray(4000, 'x'));
    const QString three = wav(u"3.wav"_s, 0.15);
    writeBytes(music + u"/5.mp3"_s, QByteArray(4000, 'x'));
    const QString six = wav(u"6.wav"_s, 0.15);
    open();
    browser->showFolder(music);
    QFile::remove(three); // gone since the list was filled
    QFile::remove(six);
    QTest::mouseClick(browser->playlistLabel(), Qt::LeftButton);
    ASSERT_TRUE(browser->playlistMode());

    QStringList order;
    QObject::connect(w->player(), &Player::fileOpened, [&order](const QString &path) { order.append(path); });
    ASSERT_EQ(browser->list().rowOf(one), 0);
    browser->pressRow(0, Qt::LeftButton, {});
    QTRY_COMPARE_WITH_TIMEOUT(order.size(), 2, 5000);
    EXPECT_EQ(order, (QStringList{one, four}));
    EXPECT_TRUE(browser->statusLabel()->text().contains(u"Skipped to the next file."_s))
        << browser->statusLabel()->text().toStdString();
    QTRY_VERIFY_WITH_TIMEOUT(browser->statusLabel()->text().contains(u"no more files in the list"_s), 5000);
    EXPECT_EQ(browser->currentRow(), browser->list().rowCount() - 1);
    EXPECT_FALSE(browser->openPending());
    EXPECT_EQ(w->player()->currentFile(), four);
    // The highlight shows the file that plays, not the last row that failed.
    for (int r = 0; r < browser->list().rowCount(); ++r)
        EXPECT_EQ(browser->list().isMarked(r), r == browser->list().rowOf(four)) << r;
    EXPECT_EQ(order.size(), 2);
    ASSERT_TRUE(closeWindow(*w));
}
