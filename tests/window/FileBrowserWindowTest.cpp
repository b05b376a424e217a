// The browser section in a real window over temporary folders: sorting by the
// header, marking with Ctrl and Shift, the delayed open under a held arrow key,
// playing the list as a playlist, and the recent lists on disk.
#include "app/MainWindow.h"
#include "app/PlayerSection.h"
#include "audio/Player.h"
#include "audio/engine/MidiSoundfont.h"
#include "audio/engine/MidiSynth.h"
#include "files/FileList.h"
#include "files/RecentLists.h"
#include "files/LengthScanner.h"
#include "files/widgets/FileBrowser.h"
#include "files/widgets/FileListViews.h"
#include "markers/MarkerDocument.h"
#include "ui/ElidingLabel.h"
#include "ui/GlyphButton.h"
#include "waveform/widgets/WaveformView.h"

#include <QAbstractButton>
#include <QDialog>
#include <QDir>
#include <QUrl>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include "MidiWriter.h"
#include "ByteNames.h"
#include "common/PathCodec.h"
#include "WindowTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>

using namespace loopdeck;
using namespace Qt::StringLiterals;

namespace {

// Collects the full names in list order, the order the sort and filter leave, so one comparison
// with the paths wav() returned checks both which rows are there and how they are ordered.
QStringList shownPaths(FileBrowser *b)
{
    QStringList out;
    for (int r = 0; r < b->list().rowCount(); ++r)
        out.append(b->list().row(r).facts.fullName);
    return out;
}

// One flag for every row, so comparing the whole vector also catches a mark on a row the test
// never touched.
std::vector<bool> marks(FileBrowser *b)
{
    std::vector<bool> out;
    for (int r = 0; r < b->list().rowCount(); ++r)
        out.push_back(b->list().isMarked(r));
    return out;
}

// visualRect() answers in viewport coordinates, so mouse events built from this point have to go
// to the viewport and not to the grid itself.
QPoint cellCentre(FileBrowser *b, int row)
{
    return b->grid()->visualRect(b->grid()->model()->index(row, 0)).center();
}

// Press and release are delivered synchronously, so the caller can check the result on the next
// line. The point is worked out again for the release, which keeps it on the same row if the press
// scrolled the grid. A plain click only schedules the open; runDelayedOpen() or the event loop
// carries it out.
void clickRow(FileBrowser *b, int row, Qt::KeyboardModifiers mods = {}, Qt::MouseButton button = Qt::LeftButton)
{
    QTest::mousePress(b->grid()->viewport(), button, mods, cellCentre(b, row));
    QTest::mouseRelease(b->grid()->viewport(), button, mods, cellCentre(b, row));
}

// Eight pixels into the section keeps the point away from its left border, where a header takes a
// press as the start of a resize.
void clickHeader(FileBrowser *b, int column)
{
    QHeaderView *header = b->grid()->horizontalHeader();
    const QPoint at(header->sectionViewportPosition(column) + 8, header->height() / 2);
    QTest::mousePress(header->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseRelease(header->viewport(), Qt::LeftButton, {}, at);
}

// The marker text keeps an absent file apart from an empty one: a check against QByteArray()
// passes only if the file exists and holds nothing.
QByteArray bytesOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Builds the form expected of the recent lists on disk: UTF-8, with CR LF after each path, the
// last one included. An empty list gives no bytes at all.
QByteArray crlfLines(const QStringList &paths)
{
    QByteArray out;
    for (const QString &p : paths)
        out += p.toUtf8() + "\r\n";
    return out;
}

// Shared ground for the tests: a temporary folder with the audio under "music" and the window's
// own data under "d". Files are normally written with wav() before openOnMusic() lists them.
// Members are destroyed in reverse order, so the window goes before the folder it works in.
class FileBrowserWindow : public ::testing::Test
{
protected:
    // A fatal failure here makes gtest skip the test body, so no test runs without its temporary
    // folder.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        music = dir.filePath(u"music"_s);
        QDir().mkpath(music);
    }

    // Returns the path as written, which the tests then compare with the list's full names and the
    // player's current file.
    QString wav(const QString &name, double seconds) { return writeSilentWav(music + u'/' + name, seconds); }

    // A shown window whose file section shows the music folder, its lengths in.
    void openOnMusic()
    {
        // The data folder is the same on each call, so a second window opened within one test
        // starts from what the first one left on disk.
        w = openQuietWindow(dir.filePath(u"d"_s));
        browser = w->fileBrowser();
        ASSERT_NE(browser, nullptr);
        browser->showFolder(music);
        // Lengths arrive from a scan that needs the event loop. Without this wait, checks on
        // seconds, the total or the order by length would race with it.
        QTRY_VERIFY_WITH_TIMEOUT(!browser->list().scanning(), 5000);
    }

    QTemporaryDir dir;
    QString music;
    // Destroying the window leaves browser pointing at nothing valid; it has to be fetched again
    // from the next window before use.
    std::unique_ptr<MainWindow> w;
    FileBrowser *browser = nullptr;
};

} // namespace

TEST_F(FileBrowserWindow, HeaderClicksSortAndTheFirstOnFileNameReverses)
{
    // The lengths run against the names: by name a, b, c, by length c (0.2), b (0.5), a (1.5). The
    // files are also created in neither order, so a list left unsorted would show.
    const QString b = wav(u"b.wav"_s, 0.5);
    const QString c = wav(u"c.wav"_s, 0.2);
    const QString a = wav(u"a.wav"_s, 1.5);
    openOnMusic();
    EXPECT_EQ(shownPaths(browser), (QStringList{a, b, c}));
    EXPECT_EQ(browser->list().row(0).seconds, 1.5);
    // 1.5 + 0.5 + 0.2 is 2.2 seconds, which the label shows in whole seconds as 0:02, while the
    // length column below keeps milliseconds.
    EXPECT_EQ(browser->countLabel()->text(), u"(Files:3  Total length: 0:02)"_s);
    EXPECT_EQ(browser->grid()->model()->headerData(0, Qt::Horizontal).toString(), u"File name"_s);
    EXPECT_EQ(browser->grid()->model()->index(0, 3).data().toString(), u"0:01.500"_s);

    // The header's arrow follows the column the rows are in order of.
    const auto arrow = [this] {
        const QAbstractItemModel *m = browser->grid()->model();
        // Stays -1 when no header carries a decoration, which matches none of the expected pairs.
        int column = -1;
        for (int col = 0; col < m->columnCount(); ++col)
            if (!m->headerData(col, Qt::Horizontal, Qt::DecorationRole).isNull())
                column = column < 0 ? col : -2; // one column only
        // The icon can't be compared for its direction, so the direction is read from the word
        // "descending" in the header's tooltip; anything else counts as ascending.
        const QString says = column >= 0 ? m->headerData(column, Qt::Horizontal, Qt::ToolTipRole).toString() : QString();
        return std::pair{column, says.contains(u"descending"_s) ? Qt::DescendingOrder : Qt::AscendingOrder};
    };
    EXPECT_EQ(arrow(), std::pair(0, Qt::AscendingOrder));
    // The rows are already in ascending order of this column, so the first click on it turns them
    // round.
    clickHeader(browser, 0);
    EXPECT_EQ(shownPaths(browser), (QStringList{c, b, a}));
    EXPECT_EQ(arrow(), std::pair(0, Qt::DescendingOrder));
    // A different column starts ascending. By length that is 0.2, 0.5, 1.5, or c, b, a, the very
    // order the rows already had, so only the arrow proves that the click was taken.
    clickHeader(browser, 3);
    EXPECT_EQ(shownPaths(browser), (QStringList{c, b, a}));
    EXPECT_EQ(arrow(), std::pair(3, Qt::AscendingOrder));
    clickHeader(browser, 3);
    EXPECT_EQ(shownPaths(browser), (QStringList{a, b, c}));
    EXPECT_EQ(arrow(), std::pair(3, Qt::DescendingOrder));
    // Coming back to the name column starts ascending again; its earlier descending order is not
    // remembered. The rows stay as they were here too, so the arrow check carries the proof.
    clickHeader(browser, 0);
    EXPECT_EQ(shownPaths(browser), (QStringList{a, b, c}));
    EXPECT_EQ(arrow(), std::pair(0, Qt::AscendingOrder));
    ASSERT_TRUE(closeWindow(*w));
}

TEST_F(FileBrowserWindow, CtrlAndShiftClicksMarkAndOpenNothing)
{
    // Six rows leave room for a gap between the marks, which shows where the Shift range begins.
    QStringList files;
    for (int i = 0; i < 6; ++i)
        files.append(wav(u"take%1.wav"_s.arg(i), 0.2));
    openOnMusic();
    clickRow(browser, 1);
    EXPECT_TRUE(browser->openPending());
    // Carries out the pending open at once, so the test doesn't have to sit through the delay.
    browser->runDelayedOpen();
    ASSERT_EQ(w->player()->currentFile(), files[1]);

    // Created after the first open, so the count of 0 expected at the end covers only the marking
    // clicks and keys.
    QSignalSpy opened(w->player(), &Player::fileOpened);
    clickRow(browser, 3, Qt::ControlModifier);
    clickRow(browser, 5, Qt::ControlModifier);
    clickRow(browser, 4, Qt::ShiftModifier);
    // Row 1 is still marked from the plain click, and Ctrl adds 3 and 5. Shift on row 4 marks row
    // 2 as well, so its range reaches back past row 3; a range from the last Ctrl click, 5 to 4,
    // would have left row 2 unmarked. Row 5 keeps its mark.
    EXPECT_EQ(marks(browser), (std::vector<bool>{false, true, true, true, true, true}));
    EXPECT_FALSE(browser->openPending());

    // The marks' keys act while the list has the keys.
    browser->grid()->setFocus();
    QTest::keyClick(browser->grid(), Qt::Key_I, Qt::ControlModifier);
    EXPECT_EQ(marks(browser), (std::vector<bool>{true, false, false, false, false, false}));
    QTest::keyClick(browser->grid(), Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(marks(browser), std::vector<bool>(6, true));
    QTest::keyClick(browser->grid(), Qt::Key_D, Qt::ControlModifier);
    EXPECT_EQ(marks(browser), std::vector<bool>(6, false));
    // Neither the Ctrl and Shift clicks nor the three key commands opened anything, and the file
    // from the first click is still the current one.
    EXPECT_EQ(opened.count(), 0);
    EXPECT_EQ(w->player()->currentFile(), files[1]);
    ASSERT_TRUE(closeWindow(*w));
}

// Holding Down passes over rows without opening them; the row where the key
// stops opens once the wait ends. A row that cannot be played leaves the open
// file as it was and says why under the list.
TEST_F(FileBrowserWindow, HeldArrowOpensOnlyTheRowWhereItStops)
{
    QStringList files;
    for (int i = 0; i < 5; ++i)
        files.append(wav(u"song%1.wav"_s.arg(i), 0.3));
    // Four thousand letters under an .mp3 name: the file is listed by its extension but can't be
    // decoded. Its name sorts after song4.wav, which makes it row 5.
    QFile text(music + u"/song5.mp3"_s);
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write(QByteArray(4000, 'x'));
    text.close();
    openOnMusic();
    clickRow(browser, 0);
    browser->runDelayedOpen();
    ASSERT_EQ(w->player()->currentFile(), files[0]);

    QSignalSpy opened(w->player(), &Player::fileOpened);
    browser->grid()->setFocus();
    for (int i = 0; i < 3; ++i) {
        // The events are built by hand because the auto-repeat flag matters: the first press is a
        // fresh one and the next two are repeats, as from a key held down.
        QKeyEvent held(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier, QString(), i > 0);
        QCoreApplication::sendEvent(browser->grid(), &held);
        EXPECT_TRUE(browser->openPending());
    }
    // Releasing the key doesn't open the file by itself; the open stays pending for the row
    // reached, 0 + 3 = 3.
    QTest::keyRelease(browser->grid(), Qt::Key_Down);
    EXPECT_EQ(browser->currentRow(), 3);
    EXPECT_EQ(browser->pendingOpen(), files[3]);
    EXPECT_EQ(w->player()->currentFile(), files[0]) << "nothing opens while the key moves";
    EXPECT_EQ(opened.count(), 0);
    browser->runDelayedOpen();
    // Exactly one open for three steps: each step replaced the pending file, so rows 1 and 2 were
    // never opened.
    EXPECT_EQ(opened.count(), 1);
    EXPECT_EQ(w->player()->currentFile(), files[3]);
    // The mark has moved with the current row; none is left on row 0 or on the rows passed over.
    EXPECT_EQ(marks(browser), (std::vector<bool>{false, false, false, true, false, false}));

    // The broken last row: the open file stays; the reason shows under the list.
    clickRow(browser, 5);
    browser->runDelayedOpen();
    // The failed open must not unload what was there: the current file is still row 3's although
    // row 5 was clicked.
    EXPECT_EQ(w->player()->currentFile(), files[3]);
    EXPECT_FALSE(browser->statusLabel()->isHidden());
    EXPECT_EQ(browser->statusLabel()->text(), u"Can't open song5.mp3: It holds no audio the player can decode."_s);
    ASSERT_TRUE(closeWindow(*w));
}

// "treat as playlist": each file's end opens the next row and plays it; the
// last row's end leaves playback stopped. The switch and the loop switch
// release each other.
TEST_F(FileBrowserWindow, TreatAsPlaylistPlaysThroughAndStopsAfterTheLastRow)
{
    // The files really play to their ends here, so they are kept very short.
    const QStringList files{wav(u"1.wav"_s, 0.15), wav(u"2.wav"_s, 0.15), wav(u"3.wav"_s, 0.15)};
    openOnMusic();
    GlyphButton *loop = w->playerSection()->loopButton();
    // The loop switch has to be on before the label is clicked, whatever state the window starts
    // in; otherwise its release would prove nothing.
    if (!loop->isChecked())
        loop->click();
    ASSERT_TRUE(w->player()->looping());
    // A click on the label works the switch. Browser and player each hold the mode, and both are
    // checked so that they can't drift apart.
    QTest::mouseClick(browser->playlistLabel(), Qt::LeftButton);
    EXPECT_TRUE(browser->playlistMode());
    EXPECT_TRUE(w->player()->playlistMode());
    EXPECT_FALSE(loop->isChecked());
    EXPECT_FALSE(w->player()->looping());

    QStringList order;
    // Records the path of each file opened, so the list shows the order as well as the number.
    QObject::connect(w->player(), &Player::fileOpened, [&order](const QString &path) { order.append(path); });
    // The only click in this run. The delayed open is left to its own timer, and the second and
    // third files must follow from playback alone.
    clickRow(browser, 0);
    QTRY_COMPARE_WITH_TIMEOUT(order.size(), 3, 5000);
    // The third open only says that the last file has started; its end has to be awaited
    // separately before checking that nothing follows.
    QTRY_VERIFY_WITH_TIMEOUT(!w->player()->isPlaying(), 5000);
    EXPECT_EQ(order, files);
    EXPECT_EQ(w->player()->currentFile(), files[2]);
    EXPECT_FALSE(browser->openPending());

    // The same exclusion the other way round: switching the loop on ends playlist mode in the
    // browser and in the player.
    loop->click();
    EXPECT_TRUE(loop->isChecked());
    EXPECT_FALSE(browser->playlistMode());
    EXPECT_FALSE(w->player()->playlistMode());
    ASSERT_TRUE(closeWindow(*w));
}

// The recent lists on disk before and after each operation of the window.
TEST_F(FileBrowserWindow, RecentListsOnDiskThroughEachOperation)
{
    const QString a = wav(u"a.wav"_s, 0.2);
    // This name begins with the whole of "a.wav", so removing a.wav by a prefix or text match
    // would damage this entry too.
    const QString aLong = wav(u"a.wav.wav"_s, 0.2);
    const QString b = wav(u"b.wav"_s, 0.2);
    const QString c = wav(u"c.wav"_s, 0.2);
    const QString other = dir.filePath(u"other"_s);
    QDir().mkpath(other);
    // The folder openQuietWindow() is given below. It is filled before the window exists because
    // the lists are read at start.
    const QString data = dir.filePath(u"d/"_s);
    QDir().mkpath(data);
    const QString files = data + u"recentfiles.txt"_s;
    const QString folders = data + u"recentdirs.txt"_s;
    QFile seed(files);
    ASSERT_TRUE(seed.open(QIODevice::WriteOnly));
    // Seeded with bare LF endings and one file that doesn't exist. After the start the list must
    // have CR LF endings and no gone.wav.
    seed.write((a + u"\n"_s + aLong + u"\n"_s + b + u"\n"_s + c + u"\n"_s + music + u"/gone.wav\n"_s).toUtf8());
    seed.close();
    QFile seedDirs(folders);
    ASSERT_TRUE(seedDirs.open(QIODevice::WriteOnly));
    seedDirs.write((music + u"/\r\n"_s + other + u"/\r\n"_s).toUtf8());
    seedDirs.close();

    // Opened without openOnMusic(), whose showFolder() call would leave the recent files view this
    // test begins in.
    w = openQuietWindow(dir.filePath(u"d"_s));
    browser = w->fileBrowser();
    QStringList told;
    // Collects the window's messages for the user. The list is compared whole further down, so a
    // message from any earlier step would fail that check.
    w->setNotifier([&told](const QString &message) { told.append(message); });
    EXPECT_EQ(bytesOf(files), crlfLines({a, aLong, b, c})) << "cleaned at start";
    EXPECT_TRUE(browser->recentFilesShown());
    EXPECT_FALSE(browser->recentFilesMark()->isHidden());
    EXPECT_EQ(browser->grid()->model()->headerData(0, Qt::Horizontal).toString(), u"Recent files (by last played)"_s);
    EXPECT_EQ(browser->sourceLabel()->text(), u"Recent files list"_s);
    EXPECT_EQ(shownPaths(browser), (QStringList{a, aLong, b, c}));

    // Marked rows, removed by Delete in the list: exactly those entries.
    clickRow(browser, 0, Qt::ControlModifier);
    // Ctrl clicks mark without opening. A plain click would schedule an open, and playing a file
    // can change the very list under test.
    clickRow(browser, 3, Qt::ControlModifier);
    browser->grid()->setFocus();
    QTest::keyClick(browser->grid(), Qt::Key_Delete);
    // Rows 0 and 3 were a.wav and c.wav. The file on disk is already rewritten when the key event
    // returns, and a.wav.wav survives.
    EXPECT_EQ(bytesOf(files), crlfLines({aLong, b}));
    EXPECT_EQ(shownPaths(browser), (QStringList{aLong, b}));

    // One row by the context menu.
    QMenu *menu = browser->contextMenuFor(1);
    ASSERT_NE(menu, nullptr);
    // Found by its caption, so the test doesn't depend on the entry's place in the menu. After the
    // removal above, row 1 is b.wav.
    QAction *removeOne = nullptr;
    for (QAction *action : menu->actions())
        if (action->text() == u"Remove from recent files"_s)
            removeOne = action;
    ASSERT_NE(removeOne, nullptr);
    ASSERT_TRUE(removeOne->isEnabled());
    removeOne->trigger();
    // The menu from contextMenuFor() is the caller's to delete, as the tests do after each use.
    delete menu;
    EXPECT_EQ(bytesOf(files), crlfLines({aLong}));

    // Outside the recent view, Delete only says why it does nothing.
    browser->showFolder(music);
    EXPECT_TRUE(browser->recentFilesMark()->isHidden());
    browser->grid()->setFocus();
    // Marks a row first, so Delete has something to act on and its refusal can only come from the
    // view.
    clickRow(browser, 0, Qt::ControlModifier);
    QTest::keyClick(browser->grid(), Qt::Key_Delete);
    EXPECT_EQ(told, QStringList{u"Only the files from the Recent files list can be removed"_s});
    // The refusal is more than a message: the list on disk is untouched.
    EXPECT_EQ(bytesOf(files), crlfLines({aLong}));
    menu = browser->contextMenuFor(0);
    for (QAction *action : menu->actions()) {
        if (action->text().startsWith(u"Remove"_s) || action->text().startsWith(u"Clear"_s)) {
            // The entries stay in the menu outside the recent view but are disabled.
            EXPECT_FALSE(action->isEnabled()) << action->text().toStdString();
        }
    }
    delete menu;

    // The recent folders: the panel, one folder's removal, then the File menu.
    QTest::mouseClick(browser->recentDirsButton(), Qt::LeftButton);
    ASSERT_TRUE(browser->recentFoldersShown());
    EXPECT_FALSE(browser->recentDirsMark()->isHidden());
    ListGrid *grid = browser->foldersGrid();
    // Still the two seeded folders: showing the music folder above did not add it a second time.
    ASSERT_EQ(grid->model()->rowCount(), 2);
    EXPECT_EQ(grid->model()->headerData(0, Qt::Horizontal).toString(), u"Recent folders"_s);
    const QPoint second = grid->visualRect(grid->model()->index(1, 0)).center();
    QTest::mousePress(grid->viewport(), Qt::LeftButton, {}, second);
    // The left press alone shows the folder, before any release, and the path carries a trailing
    // slash. The press also selects the row that the menu's "Remove selected" acts on.
    EXPECT_EQ(browser->shownFolder(), other + u'/');
    // The menu comes on the release of the right button, so that event is sent alone. Its first
    // caption names the folder without the trailing slash.
    QTest::mouseRelease(grid->viewport(), Qt::RightButton, {}, second);
    auto *folderMenu = browser->findChild<QMenu *>(u"recentFoldersMenu"_s);
    ASSERT_NE(folderMenu, nullptr);
    EXPECT_EQ(folderMenu->actions().at(0)->text(), u"Remove: "_s + other);
    folderMenu->actions().at(1)->trigger(); // "Remove selected"
    folderMenu->close();
    // Only the second row was selected, so music's entry stays, with its slash and CR LF.
    EXPECT_EQ(bytesOf(folders), crlfLines({music + u'/'}));

    QAction *clearFiles = nullptr;
    QAction *clearFolders = nullptr;
    // Searches every menu under the bar by caption, so the entries may move to another menu
    // without breaking the test.
    for (QMenu *m : w->menuBar()->findChildren<QMenu *>())
        for (QAction *action : m->actions()) {
            if (action->text() == u"Clear Recent files"_s)
                clearFiles = action;
            if (action->text() == u"Clear Recent directories"_s)
                clearFolders = action;
        }
    ASSERT_NE(clearFiles, nullptr);
    ASSERT_NE(clearFolders, nullptr);
    clearFolders->trigger();
    // Clearing leaves an empty file and doesn't delete it; bytesOf() would return its marker text
    // for an absent one. The open panel empties at the same time.
    EXPECT_EQ(bytesOf(folders), QByteArray());
    EXPECT_EQ(grid->model()->rowCount(), 0);
    clearFiles->trigger();
    EXPECT_EQ(bytesOf(files), QByteArray());
    ASSERT_TRUE(closeWindow(*w));
}

// The filter's indicator blinks while a filter is set; a click on it empties
// the filter and gives the keys back to the waveform.
TEST_F(FileBrowserWindow, FilterIndicatorBlinksUntilReset)
{
    wav(u"Love song.wav"_s, 0.2);
    wav(u"Hard rock.wav"_s, 0.2);
    wav(u"Rock.wav"_s, 0.2);
    openOnMusic();
    browser->filterEdit()->setFocus();
    // All three names contain "love" or "rock", yet two rows remain, so the filter is narrower
    // than "contains either word". It isn't "contains both" either, which would leave none. Case
    // is ignored.
    QTest::keyClicks(browser->filterEdit(), u"love, rock"_s);
    EXPECT_EQ(w->player()->currentFile(), QString()) << "typing plays nothing";
    EXPECT_EQ(browser->list().rowCount(), 2);
    // Compares just the first eight characters, "(Files:2", and so leaves the total length out of
    // the check.
    EXPECT_EQ(browser->countLabel()->text().left(8), u"(Files:2"_s);
    EXPECT_TRUE(browser->filterBlinking());
    // The blink may be in either phase by now, so the checks are relative: one tick must change
    // the mark and a second must bring it back.
    const bool lit = browser->filterBlinkMark()->isVisible();
    browser->blinkTick();
    EXPECT_NE(browser->filterBlinkMark()->isVisible(), lit);
    EXPECT_TRUE(browser->filterActiveLabel()->isVisible());
    browser->blinkTick();
    EXPECT_EQ(browser->filterBlinkMark()->isVisible(), lit);

    // Ctrl+A selects the box's text; a Ctrl key the box has no use for hands
    // the keys to the list, where Ctrl+A marks the rows.
    QTest::keyClick(browser->filterEdit(), Qt::Key_A, Qt::ControlModifier);
    EXPECT_TRUE(browser->filterEdit()->hasFocus());
    // Ctrl+A stayed with the box: it selected the text and did not move the focus to the list.
    EXPECT_EQ(browser->filterEdit()->selectedText(), u"love, rock"_s);
    QTest::keyClick(browser->filterEdit(), Qt::Key_D, Qt::ControlModifier);
    // Ctrl+D moves the focus to the list but leaves the filter's text alone, so the two filtered
    // rows stay.
    EXPECT_TRUE(browser->grid()->hasFocus());
    EXPECT_EQ(browser->filterEdit()->text(), u"love, rock"_s);
    QTest::keyClick(browser->grid(), Qt::Key_A, Qt::ControlModifier);
    // Marking all takes in only the rows shown; the file the filter hides is not marked.
    EXPECT_EQ(browser->list().markedPaths().size(), 2);

    QTest::mouseClick(browser->filterActiveLabel(), Qt::LeftButton);
    EXPECT_EQ(browser->filterEdit()->text(), QString());
    EXPECT_FALSE(browser->filterBlinking());
    EXPECT_FALSE(browser->filterActiveLabel()->isVisible());
    EXPECT_EQ(browser->list().rowCount(), 3);
    EXPECT_TRUE(w->findChild<WaveformView *>()->hasFocus());
    ASSERT_TRUE(closeWindow(*w));
}

// The row's menu reaches the desktop with the row's file (no shell between),
// and Properties shows the file's facts.
TEST_F(FileBrowserWindow, ContextMenuOpensWithTheDesktopAndShowsProperties)
{
    // Spaces, both kinds of quote and $( ) would all be changed or split by a shell, so the name
    // arrives intact only if none is involved.
    const QString song = wav(u"it's a \"song\" $(x).wav"_s, 1.25);
    openOnMusic();
    QList<QUrl> opened;
    QStringList shown;
    // Recorders replace the desktop, so nothing is launched on the machine running the test. The
    // first receives a URL, the second a plain path.
    browser->setDesktop({[&opened](const QUrl &url) { opened.append(url); return true; },
                         [&shown](const QString &file) { shown.append(file); return true; }, {}});
    // Picks an entry by caption. One inside a submenu is written "submenu/entry", as in "Open
    // With…/Default application". Each call builds a fresh menu and deletes it afterwards.
    const auto choose = [&](const QString &caption) {
        QMenu *menu = browser->contextMenuFor(0);
        ASSERT_NE(menu, nullptr);
        EXPECT_EQ(menu->actions().at(0)->text(), u"File: it's a \"song\" $(x).wav"_s);
        for (QAction *action : menu->actions()) {
            if (action->text() == caption)
                action->trigger();
            if (action->menu())
                for (QAction *inner : action->menu()->actions())
                    if (action->text() + u'/' + inner->text() == caption)
                        inner->trigger();
        }
        delete menu;
    };
    choose(u"Open With\u2026/Default application"_s);
    EXPECT_EQ(opened, QList<QUrl>{QUrl::fromLocalFile(song)});
    choose(u"Explore"_s);
    EXPECT_EQ(shown, QStringList{song});
    choose(u"Properties"_s);
    // The dialog belongs to the browser, not to the deleted menu, and choose() has already
    // returned, so Properties doesn't block while it is shown.
    auto *dialog = browser->findChild<QDialog *>(u"fileProperties"_s);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->findChild<QLabel *>(u"Path"_s)->text(), song);
    EXPECT_EQ(dialog->findChild<QLabel *>(u"Length"_s)->text(), u"0:01.250"_s);
    EXPECT_EQ(dialog->findChild<QLabel *>(u"Type"_s)->text(), u"Wav"_s);
    dialog->close();
    ASSERT_TRUE(closeWindow(*w));
}

namespace {

// Environment variables set for one test and put back after it.
class ScopedEnv
{
public:
    // Saves the present state before changing it. Whether the variable was set is stored
    // separately, because qgetenv() returns an empty value both for an unset variable and for one
    // set to nothing.
    void set(const char *name, const QByteArray &value)
    {
        m_saved.append({name, qgetenv(name), qEnvironmentVariableIsSet(name)});
        qputenv(name, value);
    }
    // Goes backwards so that a name set twice ends at its first value: with 1 at the start, then 2
    // and 3 set, the saved values are 1 and 2, and restoring 2 and then 1 leaves 1.
    ~ScopedEnv()
    {
        for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it) {
            if (it->wasSet)
                qputenv(it->name, it->value);
            else
                qunsetenv(it->name);
        }
    }

private:
    struct Saved
    {
        // Only the pointer is kept, so the name has to outlive the object; string literals do.
        const char *name;
        QByteArray value;
        bool wasSet;
    };
    QList<Saved> m_saved;
};

// Creates the missing parent folders and replaces any existing content. Executable adds the
// owner's right to run the file and keeps the other permissions. A failed open ends only this
// helper, not the calling test.
void writeText(const QString &path, const QByteArray &text, bool executable = false)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
    f.close();
    if (executable)
        f.setPermissions(f.permissions() | QFileDevice::ExeOwner);
}

} // namespace

// "Open With…" offers the type's default and the applications the desktop's
// MIME database names for it (each once, hidden ones and ones that take no
// file left out) and starts them without a shell; what cannot be started, and
// an opener that fails, is told under the list.
TEST_F(FileBrowserWindow, OpenWithOffersTheTypesApplicationsAndFailuresAreTold)
{
    const QString song = wav(u"it's a \"song\" $(x).wav"_s, 0.3);
    const QString root = dir.filePath(u"desktop"_s);
    // The system's MIME database stays in reach of the fake data folders, so
    // the song is known as audio/x-wav however the test is run.
    const QString systemMime = QStandardPaths::locate(QStandardPaths::GenericDataLocation, u"mime"_s,
                                                      QStandardPaths::LocateDirectory);
    // The lookup above has to come before the variables are changed, because afterwards the
    // standard locations point into the fake folders.
    ASSERT_FALSE(systemMime.isEmpty()) << "no MIME database (shared-mime-info)";
    ScopedEnv env;
    env.set("XDG_DATA_HOME", QFile::encodeName(root + u"/data"_s));
    env.set("XDG_DATA_DIRS", QFile::encodeName(root + u"/sys"_s));
    env.set("XDG_CONFIG_HOME", QFile::encodeName(root + u"/config"_s));
    env.set("XDG_CONFIG_DIRS", QFile::encodeName(root + u"/etc"_s));
    // The fake folder comes first so its xdg-open is found before a real one; the old PATH stays
    // behind it for the commands a script needs.
    env.set("PATH", QFile::encodeName(root + u"/bin:"_s) + qgetenv("PATH"));
    // rec.desktop is named twice on purpose, to show that an application is offered once. The same
    // list is written under three MIME names for WAV below, whichever of them the database uses.
    const QByteArray apps = "hidden.desktop;rec.desktop;noarg.desktop;broken.desktop;rec.desktop;";
    writeText(root + u"/sys/applications/mimeinfo.cache"_s,
              "[MIME Cache]\naudio/x-wav=" + apps + "\naudio/wav=" + apps + "\naudio/vnd.wave=" + apps + "\n");
    ASSERT_TRUE(QFile::link(systemMime, root + u"/sys/mime"_s));
    // The default is an application that can't start, and it is in the cache list too, yet it must
    // appear once.
    writeText(root + u"/config/mimeapps.list"_s, "[Default Applications]\naudio/x-wav=broken.desktop;\naudio/wav=broken.desktop;\n");
    const QString out = root + u"/out.txt"_s;
    // printf repeats its format for each argument, so the output has one line per argument and a
    // path split at its spaces would show as extra lines.
    writeText(root + u"/bin/rec.sh"_s, "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" + QFile::encodeName(out) + "\"\n", true);
    // An opener that does start, complains on stderr and exits with 3. Its text is what the status
    // line must show later.
    writeText(root + u"/bin/xdg-open"_s, "#!/bin/sh\necho 'xdg-open: no method available' >&2\nexit 3\n", true);
    // The file code sits inside a longer argument and a quoted argument holds a space, two things
    // a plain split at spaces would get wrong. This entry lies in the user's data folder and the
    // others in the system one, so both are searched.
    writeText(root + u"/data/applications/rec.desktop"_s,
              "[Desktop Entry]\nType=Application\nName=Recorder\nExec=" + QFile::encodeName(root) + "/bin/rec.sh --file=%f \"two words\"\n");
    writeText(root + u"/sys/applications/hidden.desktop"_s, "[Desktop Entry]\nType=Application\nName=Hidden\nNoDisplay=true\nExec=x %f\n");
    // Without a field code such as %f in Exec, the application has no way to receive the file, so
    // it isn't offered.
    writeText(root + u"/sys/applications/noarg.desktop"_s, "[Desktop Entry]\nType=Application\nName=NoArg\nExec=x\n");
    writeText(root + u"/sys/applications/broken.desktop"_s,
              "[Desktop Entry]\nType=Application\nName=Broken\nExec=/nonexistent/player %U\n");
    openOnMusic();

    const auto openWith = [&]() -> QMenu * {
        // The row is looked up by path, so the helper doesn't rely on the song's place in the
        // list.
        QMenu *menu = browser->contextMenuFor(browser->list().rowOf(song));
        return menu ? menu->findChild<QMenu *>(u"openWithMenu"_s) : nullptr;
    };
    const auto choose = [&](const QString &caption) {
        QMenu *sub = openWith();
        ASSERT_NE(sub, nullptr);
        for (QAction *a : sub->actions())
            if (a->text() == caption)
                a->trigger();
        // The submenu belongs to the context menu, so deleting its parent frees both.
        delete sub->parent();
    };
    {
        QMenu *sub = openWith();
        ASSERT_NE(sub, nullptr);
        QStringList captions;
        for (QAction *a : sub->actions())
            if (!a->isSeparator())
                captions << a->text();
        // Hidden and NoArg are missing, and Recorder and Broken appear once each although both are
        // named more than once in the files above.
        EXPECT_EQ(captions, (QStringList{u"Default application"_s, u"Broken"_s, u"Recorder"_s}));
        delete sub->parent();
    }

    choose(u"Recorder"_s);
    // The application runs as a separate process, so its output has to be awaited.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(out).size() > 0, 5000);
    QFile written(out);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    // Exactly two arguments: "--file=" joined to the untouched path, then "two words" without its
    // quotes.
    EXPECT_EQ(QString::fromUtf8(written.readAll()), u"--file="_s + song + u"\ntwo words\n"_s);

    choose(u"Broken"_s);
    // A program that can't be started is known at once, so there is no wait here. The message
    // gives the program's file name, not its whole path.
    EXPECT_EQ(browser->statusLabel()->text(), u"Open With Broken: player could not be started"_s);
    choose(u"Default application"_s);
    // This opener starts well and fails only when it exits, so the message comes later through the
    // event loop.
    QTRY_COMPARE_WITH_TIMEOUT(browser->statusLabel()->text(), u"Open With: xdg-open: no method available"_s, 5000);
    QMenu *menu = browser->contextMenuFor(0);
    for (QAction *a : menu->actions())
        if (a->text() == u"Explore"_s)
            a->trigger();
    delete menu;
    // The previous message ended in the same words; the "Explore:" in front shows that this one
    // comes from the new attempt.
    QTRY_COMPARE_WITH_TIMEOUT(browser->statusLabel()->text(), u"Explore: xdg-open: no method available"_s, 5000);
    EXPECT_TRUE(browser->statusLabel()->isVisible());
    ASSERT_TRUE(closeWindow(*w));
}

// A file whose name is not text (Latin-1 "\xff" from an old archive) is listed
// with U+FFFD as file managers show it, and opens, plays, keeps its markers and
// stays in the recent files by its own bytes — never the file its lossy
// decoding names, which stands beside it.
TEST_F(FileBrowserWindow, ANameThatIsNotTextOpensItsOwnFile)
{
    const QString a = wav(u"a.wav"_s, 0.4);
    // A real file whose name is what decoding the byte 0xff with a replacement character yields.
    // Any step that goes through the lossy text would land here, and its 0.6 seconds would give it
    // away.
    const QString lookalike = wav(u"b\uFFFD.wav"_s, 0.6);
    // c.wav serves only as a source of valid audio: its bytes are written under the raw name, then
    // it is removed so that three files remain.
    const QString bytesName = test::writeFileByBytes(encodePath(music) + "/b\xff.wav", bytesOf(wav(u"c.wav"_s, 0.8)));
    QFile::remove(music + u"/c.wav"_s);
    openOnMusic();
    ASSERT_EQ(browser->list().rowCount(), 3);
    const int row = browser->list().rowOf(bytesName);
    ASSERT_GE(row, 0);
    EXPECT_EQ(browser->grid()->model()->index(row, 0).data().toString(), u"b\uFFFD.wav"_s);
    // Both rows show the same text, so the length is what tells them apart: 0.8 seconds against
    // the look-alike's 0.6.
    EXPECT_EQ(browser->list().row(row).seconds, 0.8);
    EXPECT_NE(browser->list().rowOf(lookalike), row) << "the readable file keeps its own row";

    clickRow(browser, row);
    ASSERT_TRUE(browser->openPending());
    browser->runDelayedOpen();
    ASSERT_EQ(w->player()->currentFile(), bytesName);
    // 0.8 seconds at 44100 frames a second is 35280 frames; the look-alike would give 26460.
    EXPECT_EQ(w->player()->frameCount(), 44100 * 8 / 10) << "the file of those bytes, not its look-alike";
    EXPECT_TRUE(w->player()->isPlaying());
    EXPECT_TRUE(browser->statusLabel()->isHidden());
    EXPECT_EQ(w->recentLists().files().first(), bytesName);

    QMenu *menu = browser->contextMenuFor(row);
    ASSERT_NE(menu, nullptr);
    for (QAction *action : menu->actions()) {
        if (action->text() == u"Properties"_s || action->text() == u"Explore"_s) {
            EXPECT_TRUE(action->isEnabled()) << action->text().toStdString();
        }
        if (action->text().startsWith(u"File: "_s)) {
            EXPECT_EQ(action->text(), u"File: b\uFFFD.wav"_s);
        }
    }
    delete menu;
    browser->markAll();
    EXPECT_EQ(browser->list().markedPaths().size(), 3);

    // Its markers are its own, kept by its content key.
    w->markers()->addMarker(44100 / 5, false, true);
    // Saved before another file is opened, so the marker found after coming back can have been
    // read from storage.
    ASSERT_TRUE(w->markers()->saveMarkers());
    clickRow(browser, browser->list().rowOf(a));
    browser->runDelayedOpen();
    ASSERT_EQ(w->player()->currentFile(), a);
    // The other file must not inherit the marker set on the previous one.
    EXPECT_EQ(w->markers()->markers().count(), 0);
    clickRow(browser, browser->list().rowOf(bytesName));
    browser->runDelayedOpen();
    ASSERT_EQ(w->player()->currentFile(), bytesName);
    ASSERT_EQ(w->markers()->markers().count(), 1);
    // 44100 / 5 is frame 8820, 0.2 seconds in; the marker returns at exactly that position.
    EXPECT_EQ(w->markers()->markers().at(0).position, 44100 / 5);
    ASSERT_TRUE(closeWindow(*w));

    // A next start finds it in the recent files.
    w.reset();
    // Opens on the same data folder as before, so the recent files come from disk, and sets
    // browser to the new window's.
    openOnMusic();
    browser->showRecentFiles();
    // It was opened last, after a.wav, and so comes first. This also shows that the raw name
    // survived being written and read back.
    EXPECT_EQ(browser->list().rowOf(bytesName), 0);
    ASSERT_TRUE(closeWindow(*w));
    // Removed by its bytes while the test still knows how to reach it, since one name in the
    // folder can't be spelled as ordinary text.
    test::removeTreeByBytes(music);
}

// The soundfont costs about 150 MB once loaded: a window loads it when a MIDI
// file comes into the list, not before.
TEST_F(FileBrowserWindow, SoundfontLoadsOnceAMidiFileIsListed)
{
    // Without an installed soundfont there is nothing to load, so the test is skipped and not
    // failed.
    if (audio::midiSoundfontPath().empty())
        GTEST_SKIP() << "no General MIDI soundfont installed";
    wav(u"a.wav"_s, 0.5);
    openOnMusic();
    EXPECT_EQ(browser->list().rowCount(), 1);
    EXPECT_FALSE(audio::waitForPreparedMidiSynth()) << "loaded with no MIDI file in sight";

    // A separate folder keeps the music folder free of MIDI files, so the first check and the
    // second differ only in what is listed.
    const QString songs = dir.filePath(u"songs"_s);
    QDir().mkpath(songs);
    // The extension is in capitals, so the file is recognised as MIDI whatever the case of its
    // name.
    test::writeBytes(QFile::encodeName(songs + u"/tune.MID"_s).toStdString(),
                     test::midiFile({test::MidiTrack().noteOn(0, 0, 60).noteOff(480, 0, 60).end(480)}));
    browser->showFolder(songs);
    ASSERT_EQ(browser->list().rowCount(), 1);
    // Listing the file was enough: nothing was clicked or played before the synth became ready.
    EXPECT_TRUE(audio::waitForPreparedMidiSynth());
}
