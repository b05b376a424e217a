// The markers through the window's keys and its close question.
#include "app/MainWindow.h"
#include "audio/Player.h"
#include "markers/MarkerDocument.h"
#include "waveform/WaveformController.h"
#include "waveform/WaveformView.h"

#include <QAction>
#include <QCloseEvent>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace loopdeck;
using namespace Qt::StringLiterals;

namespace {

QString writeSilentWav(const QString &path, double seconds)
{
    const auto bytes = std::uint32_t(seconds * 44100) * 4;
    QByteArray data;
    auto u32 = [&](std::uint32_t v) { for (int i = 0; i < 4; ++i) data.append(char(v >> (8 * i))); };
    auto u16 = [&](std::uint16_t v) { data.append(char(v)); data.append(char(v >> 8)); };
    data.append("RIFF"); u32(36 + bytes); data.append("WAVEfmt "); u32(16); u16(1); u16(2);
    u32(44100); u32(44100 * 4); u16(4); u16(16);
    data.append("data"); u32(bytes);
    data.append(QByteArray(qsizetype(bytes), '\0'));
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(data);
    return path;
}

} // namespace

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
    window.player()->openFile(writeSilentWav(dir.filePath(u"take.wav"_s), 3.0), false);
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
    window.player()->openFile(writeSilentWav(dir.filePath(u"take.wav"_s), 3.0), false);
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
    window.player()->openFile(writeSilentWav(dir.filePath(u"take.wav"_s), 6.0), false);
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
        for (const TMarkerLayer &m : all.markers())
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

    // F2 renames the front marker; typing in the box runs no key of the window.
    markers->markers().selectOnlyMarker(all.count() - 1);
    QTest::keyClick(&window, Qt::Key_F2);
    QWidget *box = window.focusWidget();
    ASSERT_NE(box, view);
    QTest::keyClicks(box, u"m q"_s);
    QTest::keyClick(box, Qt::Key_Return);
    EXPECT_EQ(all.count(), 3);
    EXPECT_EQ(all.at(all.count() - 1).markerName, u"3m q"_s);
    EXPECT_EQ(window.focusWidget(), view);
    EXPECT_EQ(std::int64_t(window.player()->loopStart()), second); // Enter in the box chose no loop

    // Delete removes the selected markers while the view has the focus.
    QTest::keyClick(&window, Qt::Key_Delete);
    EXPECT_EQ(all.count(), 2);
}
