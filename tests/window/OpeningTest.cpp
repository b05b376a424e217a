// Opening files in the window while the user is being asked something:
// hand-offs from a second start, Cancel, files that cannot be opened.
#include "app/MainWindow.h"
#include "audio/Player.h"
#include "files/FileList.h"
#include "files/widgets/FileBrowser.h"
#include "markers/MarkerDocument.h"
#include "markers/LoopOperations.h"
#include "waveform/tools/MarkerEditor.h"
#include "waveform/widgets/WaveformController.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include "WindowTestSupport.h"
#include "audio/LoopControl.h"
#include "session/Session.h"

#include <gtest/gtest.h>

using namespace loopdeck;
using namespace Qt::StringLiterals;

namespace {

// The marker stores of a data folder (named by a number alone; other files
// beside them say whose they are).
QStringList storesIn(const QString &data)
{
    return QDir(data + u"/markers"_s).entryList(QDir::Files).filter(QRegularExpression(u"^[0-9]+$"_s));
}

// The rows of the list that are highlighted (marked).
QStringList markedRows(FileBrowser *b)
{
    QStringList out;
    for (int r = 0; r < b->list().rowCount(); ++r)
        if (b->list().isMarked(r))
            out.append(b->list().row(r).facts.fullName);
    return out;
}

QString notAudio(const QString &path)
{
    QFile text(path);
    if (text.open(QIODevice::WriteOnly))
        text.write("These are my practice notes, not music.\n");
    return path;
}

} // namespace

// A second start hands over while the unsaved-markers question is up, twice:
// the question is asked once, about the file that was open; the answer saves
// that file's markers and nothing else; the last hand-off wins.
TEST(Opening, HandOffsDuringTheMarkersQuestionWaitAndNeverStackAQuestion)
{
    QTemporaryDir dir;
    const QString data = dir.filePath(u"d"_s);
    auto w = openQuietWindow(data);
    const QString first = writeSilentWav(dir.filePath(u"first.wav"_s), 2.0);
    const QString second = writeSilentWav(dir.filePath(u"second.wav"_s), 2.5);
    const QString third = writeSilentWav(dir.filePath(u"third.wav"_s), 3.0);
    w->handOff(first);
    ASSERT_EQ(w->player()->currentFile(), first);
    w->markers()->addMarker(44100 * 4, true, true);

    QStringList questions;
    w->setMarkerAsker([&](const QString &question, Choices) {
        questions.append(question);
        if (questions.size() == 1) {
            // Two more starts while the user reads the question.
            w->handOff(second);
            w->handOff(third);
            QCoreApplication::processEvents();
        }
        return Answer::Yes;
    });
    w->handOff(second);
    EXPECT_EQ(w->player()->currentFile(), second);
    QCoreApplication::processEvents();

    EXPECT_EQ(questions, QStringList{u"Markers have not been saved. Save now?\r\nFile: first.wav"_s});
    EXPECT_EQ(w->player()->currentFile(), third) << "the last hand-off is opened once the question is answered";
    EXPECT_EQ(storesIn(data).size(), 1) << "only the first file's markers were written";
    EXPECT_EQ(w->markers()->markers().count(), 0);
    ASSERT_TRUE(closeWindow(*w));
}

// Cancel keeps the open file, its markers, its place and its playback; the
// request (a hand-off, F5) is dropped.
TEST(Opening, CancelKeepsTheOpenFileAndDropsTheRequest)
{
    QTemporaryDir dir;
    auto w = openQuietWindow(dir.filePath(u"d"_s));
    const QString song = writeSilentWav(dir.filePath(u"song.wav"_s), 3.0);
    w->handOff(song);
    ASSERT_TRUE(w->player()->isPlaying());
    w->markers()->addMarker(44100 * 4, true, true);
    int asked = 0;
    w->setMarkerAsker([&](const QString &, Choices) {
        ++asked;
        return Answer::Cancel;
    });
    const audio::TempoStream *stream = w->player()->playStream();

    w->handOff(writeSilentWav(dir.filePath(u"other.wav"_s), 1.0));
    QTest::keyClick(w.get(), Qt::Key_F5);
    QCoreApplication::processEvents();

    EXPECT_EQ(asked, 2);
    EXPECT_EQ(w->player()->currentFile(), song);
    EXPECT_EQ(w->player()->playStream(), stream);
    EXPECT_TRUE(w->player()->isPlaying());
    EXPECT_EQ(w->markers()->markers().count(), 1);
    EXPECT_TRUE(w->markers()->hasUnsavedChanges());
    w->setMarkerAsker([](const QString &, Choices) { return Answer::No; });
    ASSERT_TRUE(closeWindow(*w));
}

TEST(Opening, FileThatCannotBeOpenedSaysWhyAndTheSongPlaysOn)
{
    QTemporaryDir dir;
    auto w = openQuietWindow(dir.filePath(u"d"_s));
    QStringList told;
    w->setNotifier([&](const QString &message) { told.append(message); });
    const QString song = writeSilentWav(dir.filePath(u"song.wav"_s), 3.0);
    w->handOff(song);
    QFile text(dir.filePath(u"notes.mp3"_s));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("These are my practice notes, not music.\n");
    text.close();

    w->handOff(text.fileName());
    EXPECT_EQ(told, QStringList{u"Can't open notes.mp3\nIt holds no audio the player can decode."_s});
    EXPECT_EQ(w->player()->currentFile(), song);
    EXPECT_TRUE(w->player()->isPlaying());
    EXPECT_EQ(w->recentLists().files().first(), song) << "a file that did not open is not a recent file";
    ASSERT_TRUE(closeWindow(*w));
}

// A loop made by dragging across regions is drawn highlighted even when it is
// the whole file; the next file starts without that.
TEST(Opening, NewFileForgetsTheDragHighlight)
{
    QTemporaryDir dir;
    auto w = openQuietWindow(dir.filePath(u"d"_s));
    w->handOff(writeSilentWav(dir.filePath(u"a.wav"_s), 3.0));
    w->session()->loop().setHighlight(true);
    w->waveform()->setForceLoopHighlight(true);
    w->handOff(writeSilentWav(dir.filePath(u"b.wav"_s), 3.0));
    EXPECT_FALSE(w->session()->loop().highlight());
    EXPECT_FALSE(w->waveform()->forceLoopHighlight());
    ASSERT_TRUE(closeWindow(*w));
}

// A choice in the list that waits for another open's question and then fails
// is told under the list, as any failed choice of the list, not in a message.
TEST(Opening, ListChoiceThatWaitedAndFailedIsToldUnderTheList)
{
    QTemporaryDir dir;
    auto w = openQuietWindow(dir.filePath(u"d"_s));
    QStringList told;
    w->setNotifier([&](const QString &message) { told.append(message); });
    w->handOff(writeSilentWav(dir.filePath(u"first.wav"_s), 2.0));
    w->markers()->addMarker(44100 * 4, true, true);
    const QString second = writeSilentWav(dir.filePath(u"second.wav"_s), 2.0);
    const QString bad = notAudio(dir.filePath(u"notes.mp3"_s));
    w->setMarkerAsker([&](const QString &, Choices) {
        Q_EMIT w->fileBrowser()->openRequested(bad); // chosen while the question is up
        return Answer::No;
    });
    w->handOff(second);
    QTRY_VERIFY_WITH_TIMEOUT(w->fileBrowser()->statusLabel()->isVisible(), 2000);

    EXPECT_EQ(told, QStringList());
    EXPECT_EQ(w->fileBrowser()->statusLabel()->text(), u"Can't open notes.mp3: It holds no audio the player can decode."_s);
    EXPECT_EQ(w->player()->currentFile(), second);
    ASSERT_TRUE(closeWindow(*w));
}

// The list's highlight shows the open file: a choice the user cancels at the
// markers question, or one that fails, leaves it on the file that plays on.
TEST(Opening, ListHighlightStaysOnTheOpenFileWhenAChoiceDoesNotOpen)
{
    QTemporaryDir dir;
    const QString music = dir.filePath(u"music"_s);
    QDir().mkpath(music);
    const QString a = writeSilentWav(music + u"/a.wav"_s, 2.0);
    const QString b = writeSilentWav(music + u"/b.wav"_s, 2.0);
    const QString c = notAudio(music + u"/c.mp3"_s);
    auto w = openQuietWindow(dir.filePath(u"d"_s));
    QStringList told;
    w->setNotifier([&](const QString &message) { told.append(message); });
    FileBrowser *browser = w->fileBrowser();
    browser->showFolder(music);
    ASSERT_EQ(browser->list().rowCount(), 3);
    browser->pressRow(browser->list().rowOf(a), Qt::LeftButton, {});
    QTRY_COMPARE_WITH_TIMEOUT(w->player()->currentFile(), a, 2000);
    w->markers()->addMarker(44100 * 4, true, true);
    w->setMarkerAsker([](const QString &, Choices) { return Answer::Cancel; });

    for (const QString &choice : {b, c}) {
        SCOPED_TRACE(choice.toStdString());
        browser->pressRow(browser->list().rowOf(choice), Qt::LeftButton, {});
        EXPECT_EQ(markedRows(browser), QStringList{choice}) << "the choice shows while it waits";
        QTRY_VERIFY_WITH_TIMEOUT(!browser->openPending(), 2000);
        EXPECT_EQ(w->player()->currentFile(), a);
        EXPECT_EQ(markedRows(browser), QStringList{a});
        EXPECT_EQ(browser->currentRow(), browser->list().rowOf(a));
    }
    EXPECT_EQ(told, QStringList());
    w->setMarkerAsker([](const QString &, Choices) { return Answer::No; });
    ASSERT_TRUE(closeWindow(*w));
}

// A file handed over by a second start: the recent files show it on top, also
// when the markers question kept the window's events going; a shown playlist
// that holds the file stays shown with the file's row highlighted.
TEST(Opening, HandOffShowsTheFileInTheRecentFilesOrInTheShownPlaylist)
{
    QTemporaryDir dir;
    auto w = openQuietWindow(dir.filePath(u"d"_s));
    FileBrowser *browser = w->fileBrowser();
    const QString a = writeSilentWav(dir.filePath(u"a.wav"_s), 2.0);
    const QString b = writeSilentWav(dir.filePath(u"b.wav"_s), 2.0);
    const QString c = writeSilentWav(dir.filePath(u"c.wav"_s), 2.0);
    w->handOff(a);
    w->markers()->addMarker(44100 * 4, true, true);
    w->setMarkerAsker([](const QString &, Choices) {
        QCoreApplication::processEvents(); // as a question's own event loop does
        return Answer::No;
    });
    w->handOff(b);
    QCoreApplication::processEvents();
    ASSERT_EQ(w->player()->currentFile(), b);
    EXPECT_TRUE(browser->recentFilesShown());
    ASSERT_GE(browser->list().rowCount(), 2);
    EXPECT_EQ(browser->list().row(0).facts.fullName, b);
    EXPECT_EQ(markedRows(browser), QStringList{b});

    const QString list = dir.filePath(u"set.m3u"_s);
    QFile m3u(list);
    ASSERT_TRUE(m3u.open(QIODevice::WriteOnly));
    m3u.write((a + u"\r\n"_s + c + u"\r\n"_s).toUtf8());
    m3u.close();
    ASSERT_TRUE(browser->loadPlaylist(list));
    w->handOff(c);
    QCoreApplication::processEvents();
    EXPECT_EQ(w->player()->currentFile(), c);
    EXPECT_TRUE(browser->playlistShown());
    EXPECT_EQ(markedRows(browser), QStringList{c});

    w->handOff(b); // not in the playlist
    QCoreApplication::processEvents();
    EXPECT_TRUE(browser->recentFilesShown());
    EXPECT_EQ(markedRows(browser), QStringList{b});
    ASSERT_TRUE(closeWindow(*w));
}
