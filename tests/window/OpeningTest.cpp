// Opening files in the window while the user is being asked something:
// hand-offs from a second start, Cancel, files that cannot be opened.
#include "app/MainWindow.h"
#include "audio/Player.h"
#include "markers/MarkerDocument.h"
#include "markers/LoopOperations.h"
#include "markers/widgets/MarkerEditor.h"
#include "waveform/widgets/WaveformController.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include "WindowTestSupport.h"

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
    w->markerEditor()->loops().setForceLoopHighlight(true);
    w->waveform()->setForceLoopHighlight(true);
    w->handOff(writeSilentWav(dir.filePath(u"b.wav"_s), 3.0));
    EXPECT_FALSE(w->markerEditor()->loops().forceLoopHighlight());
    EXPECT_FALSE(w->waveform()->forceLoopHighlight());
    ASSERT_TRUE(closeWindow(*w));
}
