// The markers through the window's keys and its close question.
#include "app/MainWindow.h"
#include "app/PracticeControls.h"
#include "audio/TempoControl.h"
#include "audio/Player.h"
#include "markers/MarkerDocument.h"
#include "waveform/widgets/WaveformController.h"
#include "waveform/widgets/WaveformView.h"

#include <QAction>
#include <QCloseEvent>
#include <QTemporaryDir>
#include <QTest>

#include "WindowTestSupport.h"
#include "session/Session.h"

#include <gtest/gtest.h>

using namespace loopdeck;
using namespace Qt::StringLiterals;

TEST(MarkersWindow, CtrlKeysStoreUndoAndRedoAndTheCloseQuestionCanKeepTheWindow)
{
    QTemporaryDir dir;
    CommandLine cl;
    cl.nullAudio = true;
    MainWindow window(DataFolder(dir.filePath(u"data"_s)), cl);
    ASSERT_FALSE(window.audioFailed());
    QStringList asked;
    Answer answer = Answer::Yes;
    window.setMarkerAsker([&](const QString &q, Choices) {
        asked.append(q);
        return answer;
    });
    window.session()->open(writeSilentWav(dir.filePath(u"take.wav"_s), 3.0), false);
    MarkerDocument *markers = window.markers();
    ASSERT_NE(markers, nullptr);
    markers->addMarker(44100 * 4, true, true);
    markers->addMarker(2 * 44100 * 4, true, true);

    QTest::keyClick(&window, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(markers->markers().count(), 1);
    EXPECT_FALSE(window.waveform()->overviewVisible());
    QTest::keyClick(&window, Qt::Key_Y, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(markers->markers().count(), 2);

    const bool simple = window.waveform()->renderer().simple();
    QTest::keyClick(&window, Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(asked, QStringList{u"Store and overwrite existing markers for:\r\ntake.wav"_s});
    EXPECT_EQ(window.waveform()->renderer().simple(), simple);
    EXPECT_FALSE(markers->hasUnsavedChanges());
    QTest::keyClick(&window, Qt::Key_Z, Qt::ControlModifier); // nothing to undo after storing
    EXPECT_EQ(markers->markers().count(), 2);

    // Unsaved changes: Cancel keeps the window open, No closes without saving.
    markers->deleteSelectedMarkers();
    answer = Answer::Cancel;
    QCloseEvent cancelled;
    QCoreApplication::sendEvent(&window, &cancelled);
    EXPECT_FALSE(cancelled.isAccepted());
    EXPECT_NE(window.player()->playStream(), nullptr);
    answer = Answer::No;
    QCloseEvent closed;
    QCoreApplication::sendEvent(&window, &closed);
    EXPECT_TRUE(closed.isAccepted());
    EXPECT_EQ(asked.size(), 3);
    EXPECT_EQ(asked.last(), u"Markers have not been saved. Save now?\r\nFile: take.wav"_s);
}

TEST(MarkersWindow, HoldingMAddsOneMarkerAndHoldingQHidesThem)
{
    QTemporaryDir dir;
    CommandLine cl;
    cl.nullAudio = true;
    MainWindow window(DataFolder(dir.filePath(u"data"_s)), cl);
    ASSERT_FALSE(window.audioFailed());
    window.session()->open(writeSilentWav(dir.filePath(u"take.wav"_s), 3.0), false);
    window.player()->seek(44100 * 4);

    auto key = [&](QEvent::Type type, Qt::Key k, bool repeat) {
        QKeyEvent e(type, k, Qt::NoModifier, QString(), repeat);
        QCoreApplication::sendEvent(&window, &e);
    };
    key(QEvent::KeyPress, Qt::Key_M, false);
    key(QEvent::KeyPress, Qt::Key_M, true);
    key(QEvent::KeyPress, Qt::Key_M, true);
    key(QEvent::KeyRelease, Qt::Key_M, false);
    ASSERT_EQ(window.markers()->markers().count(), 1);
    EXPECT_EQ(window.markers()->markers().at(0).position, 44100 * 4);
    EXPECT_TRUE(window.markers()->markers().at(0).selected);
    EXPECT_TRUE(window.markers()->hasUnsavedChanges());

    key(QEvent::KeyPress, Qt::Key_Q, false);
    key(QEvent::KeyPress, Qt::Key_Q, true);
    EXPECT_TRUE(window.waveform()->hideMarkers());
    key(QEvent::KeyRelease, Qt::Key_Q, true); // a repeat's release is no release
    EXPECT_TRUE(window.waveform()->hideMarkers());
    key(QEvent::KeyRelease, Qt::Key_Q, false);
    EXPECT_FALSE(window.waveform()->hideMarkers());
    window.setMarkerAsker([](const QString &, Choices) { return Answer::No; });
}

TEST(MarkersWindow, MarkerKeysOnTheFocusedView)
{
    QTemporaryDir dir;
    CommandLine cl;
    cl.nullAudio = true;
    MainWindow window(DataFolder(dir.filePath(u"data"_s)), cl);
    ASSERT_FALSE(window.audioFailed());
    window.setMarkerAsker([](const QString &, Choices) { return Answer::No; });
    window.show();
    window.session()->open(writeSilentWav(dir.filePath(u"take.wav"_s), 6.0), false);
    auto *view = window.findChild<WaveformView *>();
    ASSERT_NE(view, nullptr);
    view->setFocus();
    ASSERT_EQ(window.focusWidget(), view);
    MarkerDocument *markers = window.markers();
    const std::int64_t second = 44100 * 4;
    for (int s : {1, 2, 4})
        markers->addMarker(s * second, false, true);
    const MarkerCollection &all = markers->markers();
    auto selected = [&] {
        int n = 0;
        for (const MarkerRecord &m : all.markers())
            n += m.selected;
        return n;
    };

    QTest::keyClick(&window, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(selected(), 3);
    QTest::keyClick(&window, Qt::Key_D, Qt::ControlModifier);
    EXPECT_EQ(selected(), 0);
    QTest::keyClick(&window, Qt::Key_I, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(selected(), 3);
    EXPECT_FALSE(window.waveform()->actions().at(3)->isChecked()); // "Invert selection colors" stays off

    // Enter at 1.5 s: looping on, the region 1 … 2 s, playback at its start.
    window.player()->seek(second * 3 / 2);
    QTest::keyClick(&window, Qt::Key_Return);
    EXPECT_TRUE(window.player()->looping());
    EXPECT_EQ(std::int64_t(window.player()->loopStart()), second);
    EXPECT_EQ(std::int64_t(window.player()->loopEnd()), 2 * second);

    // Tab on the view: to the next marker, the focus stays.
    QTest::keyClick(view, Qt::Key_Tab);
    EXPECT_EQ(window.player()->playStream()->position(), 2 * second);
    EXPECT_EQ(window.focusWidget(), view);
    QTest::keyClick(&window, Qt::Key_Backspace);
    EXPECT_EQ(window.player()->playStream()->position(), second);

    // F2 renames the front marker, its old name selected so typing replaces it;
    // typing in the box runs no key of the window.
    markers->edit(MarkerDocument::Step::None)->selectOnlyMarker(all.count() - 1);
    QTest::keyClick(&window, Qt::Key_F2);
    QWidget *box = window.focusWidget();
    ASSERT_NE(box, view);
    // Space, X, D and H act on key up at the window; in the box they are letters.
    QTest::keyClicks(box, u"m q h d x"_s);
    QTest::keyClick(box, Qt::Key_PageUp); // left alone by the box, still not the window's
    QTest::keyClick(box, Qt::Key_Return);
    EXPECT_EQ(all.count(), 3);
    EXPECT_EQ(all.at(all.count() - 1).markerName, u"m q h d x"_s);
    EXPECT_EQ(window.focusWidget(), view);
    EXPECT_FALSE(window.player()->isPlaying());
    EXPECT_EQ(window.player()->playStream()->position(), second);
    EXPECT_EQ(std::int64_t(window.player()->loopStart()), second); // Enter in the box chose no loop
    EXPECT_EQ(std::int64_t(window.player()->loopEnd()), 2 * second);
    EXPECT_EQ(window.practice()->tempo().pitchSemitones(), 0.0);

    // Arrows on the view: three seconds on or back, never before the start.
    QTest::keyClick(view, Qt::Key_Left);
    EXPECT_EQ(window.player()->playStream()->position(), second);
    QTest::keyClick(view, Qt::Key_Right);
    EXPECT_EQ(window.player()->playStream()->position(), 4 * second);
    QTest::keyClick(view, Qt::Key_Left);
    EXPECT_EQ(window.player()->playStream()->position(), second);
    EXPECT_EQ(window.focusWidget(), view);

    // Delete removes the selected markers while the view has the focus.
    QTest::keyClick(&window, Qt::Key_Delete);
    EXPECT_EQ(all.count(), 2);
}

// S and F5 act when the key is let go, so holding them does nothing more.
TEST(MarkersWindow, SimpleWaveformKeyActsOnKeyUp)
{
    QTemporaryDir dir;
    auto w = openQuietWindow(dir.filePath(u"d"_s));
    const bool simple = w->waveform()->renderer().simple();
    QTest::keyPress(w.get(), Qt::Key_S);
    EXPECT_EQ(w->waveform()->renderer().simple(), simple);
    QTest::keyRelease(w.get(), Qt::Key_S);
    EXPECT_EQ(w->waveform()->renderer().simple(), !simple);
    ASSERT_TRUE(closeWindow(*w));
}
