// The mouse on the main view editing markers and the loop, through real mouse
// events on the view.
#include "WaveTestSupport.h"

#include "audio/LoopControl.h"
#include "audio/OpenPipeline.h"
#include "audio/Player.h"
#include "markers/MarkerDocument.h"
#include "waveform/tools/MarkerEditor.h"
#include "markers/widgets/MarkerNameEdit.h"
#include "waveform/widgets/TitleBar.h"
#include "waveform/WaveformScan.h"
#include "waveform/widgets/WaveformController.h"
#include "waveform/widgets/WaveformPanel.h"
#include "waveform/widgets/WaveformRenderer.h"
#include "waveform/widgets/WaveformView.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace loopdeck;
using namespace loopdeck::test;
using namespace Qt::StringLiterals;

namespace {

// Wires a real view, controller, document and editor to a player that has a null output. Tests
// send mouse events to the view and then read the document and the player. The editor takes its
// time from nowMs, so delays such as the five-second rule for double clicks are tested without
// waiting.
class MarkerEditorTest : public testing::Test
{
protected:
    void SetUp() override
    {
        audio::AudioEngine::Options o;
        o.output = audio::AudioEngine::Output::Null;
        o.clock = audio::AudioEngine::Clock::Manual;
        engine = audio::AudioEngine::create(o);
        player = std::make_unique<Player>(engine.get());
        panel = std::make_unique<WaveformPanel>(new TitleBar, new WaveformView);
        // Tests address fixed columns, as far right as 900, so the panel must stay wide enough for
        // them.
        panel->resize(1074, 214);
        panel->show();
        scan = std::make_unique<WaveformScan>(DataFolder(dir.path() + u"/data/"_s));
        waveform = std::make_unique<WaveformController>(player.get(), scan.get(), panel.get());
        loop = std::make_unique<LoopControl>(*player);
        doc = std::make_unique<MarkerDocument>(*player, *loop, dir.filePath(u"markers"_s));
        // The lambda reads nowMs on each call, so a test moves the editor's time simply by adding
        // to it. It captures the fixture, which must therefore outlive the editor.
        editor = std::make_unique<MarkerEditor>(*waveform, panel->view(), *doc, [this] { return nowMs; });
        opener = std::make_unique<OpenPipeline>(*player);
        // Both steps have to be registered before open() below, since opening the file is what
        // resets the view and loads the marker set.
        opener->addInstalledStep([this](const OpenRequest &) { waveform->resetView(); });
        opener->addAfterStep([this](const OpenRequest &) { doc->loadMarkers(); });
        // Twenty seconds of silence at 44100 Hz in 16-bit stereo: 882000 frames of 4 bytes, or
        // 3528000 bytes. One column therefore spans thousands of bytes.
        opener->open(writeWav(dir.filePath(u"take.wav"_s), 44100, 2, 44100 * 20, [](std::int64_t, int) {
                             return std::int16_t(0);
                         }),
                         false);
        ASSERT_NE(player->playStream(), nullptr);
        ASSERT_GT(width(), 500);
    }

    void TearDown() override
    {
        // The editor refers to the controller and the view, so it goes first, and both objects go
        // while the panel still exists.
        editor.reset();
        waveform.reset();
    }

    WaveformView *view() const { return panel->view(); }
    int width() const { return waveform->model().width(); }
    std::int64_t byteAt(int x) const { return waveform->model().columnToByte(x); }
    // The column where a marker's line is drawn. Many bytes share a column, so drags are checked
    // by column and not by exact byte.
    int columnOf(std::int64_t p) const { return WaveformRenderer::lineColumn(waveform->model(), p); }
    // Positions are inclusive, so this is also the loop end when the whole file is looped.
    std::int64_t lastByte() const { return player->streamLength() - 1; }
    std::int64_t playPosition() const { return player->playStream()->position(); }
    const MarkerCollection &markers() const { return doc->markers(); }

    // Markers at these columns, committed as one step; `steps` counts from here.
    void addMarkersAt(std::initializer_list<int> columns)
    {
        // Markers are added in the order given, so the names "1", "2" and so on and the indices
        // follow the argument list until a click reorders them.
        for (int c : columns)
            doc->addMarker(byteAt(c), false, false);
        doc->commitMarkerSnapshot();
        base = doc->history().size();
    }
    int steps() const { return doc->history().size() - base; }
    // Playback lands on whole frames (4 bytes of 16-bit stereo).
    static std::int64_t frameOf(std::int64_t byte) { return byte / 4; }
    // Clicking a tag moves its marker to the end of the collection, so tests find markers by name
    // instead of keeping an index.
    int indexNamed(const QString &name) const
    {
        for (int i = 0; i < markers().count(); ++i)
            if (markers().at(i).markerName == name)
                return i;
        return -1;
    }
    // Looked up anew on each call, because tags move with their markers. The name must exist, or
    // -1 is passed on as the index.
    QPoint tagOf(const QString &name) const { return editor->tagRectOf(indexNamed(name)).center(); }
    QStringList selectedNames() const
    {
        QStringList names;
        for (const MarkerRecord &m : markers().markers())
            if (m.selected)
                names.append(m.markerName);
        // Sorted as text, so expected lists do not depend on z-order.
        names.sort();
        return names;
    }

    void press(QPoint at, Qt::MouseButton b = Qt::LeftButton, Qt::KeyboardModifiers mods = {})
    {
        QTest::mousePress(view(), b, mods, at);
    }
    void release(QPoint at, Qt::MouseButton b = Qt::LeftButton) { QTest::mouseRelease(view(), b, {}, at); }
    void moveHeld(QPoint at, Qt::MouseButtons buttons)
    {
        // In a move event button() is NoButton and the held buttons are in buttons(), which is
        // what makes it a drag; NoButton there makes it a hover. sendEvent delivers at once,
        // without an event loop.
        QMouseEvent e(QEvent::MouseMove, at, view()->mapToGlobal(at), Qt::NoButton, buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(view(), &e);
    }
    void click(QPoint at, Qt::MouseButton b = Qt::LeftButton, Qt::KeyboardModifiers mods = {})
    {
        press(at, b, mods);
        release(at, b);
        // Press and release happen at the same instant; the second added afterwards separates this
        // click from the next one.
        nowMs += 1000;
    }

    // Members are destroyed from the bottom up, so the document goes before the loop and the
    // player it refers to, the player before its engine, and the folder with the WAV file last.
    QTemporaryDir dir;
    std::unique_ptr<audio::AudioEngine> engine;
    std::unique_ptr<Player> player;
    std::unique_ptr<OpenPipeline> opener;
    std::unique_ptr<LoopControl> loop;
    std::unique_ptr<WaveformPanel> panel;
    std::unique_ptr<WaveformScan> scan;
    std::unique_ptr<WaveformController> waveform;
    std::unique_ptr<MarkerDocument> doc;
    std::unique_ptr<MarkerEditor> editor;
    // Starting at 100 s puts a stored time of 0 well outside the five-second window.
    std::int64_t nowMs = 100'000;
    int base = 1; // the loaded (empty) state
};

} // namespace

TEST_F(MarkerEditorTest, ClickSelectsCtrlClickTogglesShiftClickSelectsTheRange)
{
    addMarkersAt({100, 200, 300, 400});
    const std::int64_t before = playPosition();
    click(tagOf(u"2"_s));
    EXPECT_EQ(selectedNames(), QStringList{u"2"_s});
    EXPECT_EQ(markers().at(markers().count() - 1).markerName, u"2"_s); // brought to the front
    EXPECT_EQ(playPosition(), before);                                  // a tag click does not seek

    // Ctrl adds "4" to the selection and leaves "2" selected; the same click again takes only "4"
    // out.
    click(tagOf(u"4"_s), Qt::LeftButton, Qt::ControlModifier);
    EXPECT_EQ(selectedNames(), (QStringList{u"2"_s, u"4"_s}));
    click(tagOf(u"4"_s), Qt::LeftButton, Qt::ControlModifier);
    EXPECT_EQ(selectedNames(), QStringList{u"2"_s});

    // Right after a plain click on "1", Shift on "3" selects 1 … 3.
    click(tagOf(u"1"_s));
    // The order is now 2, 4, 1, 3: the selected "1" stands just before the clicked marker and
    // becomes the anchor, so columns 100 to 300 are selected.
    click(tagOf(u"3"_s), Qt::LeftButton, Qt::ShiftModifier);
    EXPECT_EQ(selectedNames(), (QStringList{u"1"_s, u"2"_s, u"3"_s}));
    // With nothing selected just before it, Shift selects from the earliest marker.
    click(tagOf(u"4"_s), Qt::LeftButton, Qt::ControlModifier); // 4 on, now last
    click(tagOf(u"4"_s), Qt::LeftButton, Qt::ControlModifier); // 4 off
    doc->deselectAllMarkers();
    // The order becomes 1, 3, 4, 2, and "4" before the clicked marker is not selected. The range
    // starts at the earliest marker, "1", instead.
    click(tagOf(u"2"_s), Qt::LeftButton, Qt::ShiftModifier);
    EXPECT_EQ(selectedNames(), (QStringList{u"1"_s, u"2"_s}));
    EXPECT_EQ(steps(), 0); // selecting is no history step

    // A click in free space below the strip moves playback there.
    click(QPoint(700, 120));
    // A column's byte may fall inside a frame, so two frames, 8 bytes, are allowed either way.
    EXPECT_NEAR(double(playPosition()), double(byteAt(700)), 8.0);
}

TEST_F(MarkerEditorTest, DraggingATagMovesTheMarkerAndTheLoopBoundaryItCarries)
{
    addMarkersAt({200, 400});
    const std::int64_t end = markers().at(1).position;
    player->setLoopStart(markers().at(0).position);
    player->setLoopEnd(end);
    // The flags tie the markers to the loop; without them the drag below would move the marker but
    // not the loop start.
    doc->setLoopFlagsFromLoop();
    ASSERT_TRUE(markers().at(0).isLoopStart);

    const QPoint grab = tagOf(u"1"_s);
    press(grab);
    nowMs += 150;
    // The marker moves by the horizontal distance from the press, 200 + 50 = 250; the 30 pixels
    // downwards have no effect.
    moveHeld(grab + QPoint(50, 30), Qt::LeftButton);
    const int moved = indexNamed(u"1"_s);
    EXPECT_EQ(columnOf(markers().at(moved).position), 250);
    EXPECT_EQ(std::int64_t(player->loopStart()), markers().at(moved).position); // the loop follows
    // Measured from the press again and not from the last move, so the result is 280 and not 330.
    moveHeld(grab + QPoint(80, 0), Qt::LeftButton);
    release(grab + QPoint(80, 0));
    EXPECT_EQ(columnOf(markers().at(indexNamed(u"1"_s)).position), 280);
    // Two moves and a release are recorded together, so the single undo below goes straight back
    // to column 200.
    EXPECT_EQ(steps(), 1); // one step per drag
    EXPECT_EQ(player->loopEnd(), end);

    doc->undoMarkers();
    EXPECT_EQ(columnOf(markers().at(indexNamed(u"1"_s)).position), 200);

    // Past the right edge of a window that ends at the file's end: the last byte.
    nowMs += 1000;
    const QPoint second = tagOf(u"2"_s);
    press(second);
    nowMs += 150;
    // The mouse is 40 pixels outside the view, and the marker position is limited to the last byte
    // of the file.
    moveHeld(QPoint(width() + 40, second.y()), Qt::LeftButton);
    release(QPoint(width() + 40, second.y()));
    EXPECT_EQ(markers().at(indexNamed(u"2"_s)).position, lastByte());
}

TEST_F(MarkerEditorTest, ALoopEndDraggedBeforeThePlayPositionSendsPlaybackToTheLoopStart)
{
    addMarkersAt({200, 600});
    player->setLoopStart(markers().at(0).position);
    player->setLoopEnd(markers().at(1).position);
    doc->setLoopFlagsFromLoop();
    // Column 500 lies inside the loop from 200 to 600, but outside once its end is dragged to 400.
    // Playback then has to go back to the start.
    player->seek(byteAt(500));
    const QPoint grab = tagOf(u"2"_s);
    press(grab);
    nowMs += 150;
    moveHeld(grab - QPoint(200, 0), Qt::LeftButton);
    release(grab - QPoint(200, 0));
    EXPECT_EQ(columnOf(player->loopEnd()), 400);
    // Compared as frames, because the loop start may be a byte in the middle of a frame while
    // playback stands on a whole one.
    EXPECT_EQ(frameOf(playPosition()), frameOf(player->loopStart()));
}

TEST_F(MarkerEditorTest, RightClickInsertsOnceARightDragMovesTheNewMarkerAndATagGetsTheMenu)
{
    QSignalSpy menu(editor.get(), &MarkerEditor::markerMenuRequested);
    click(QPoint(500, 100), Qt::RightButton);
    ASSERT_EQ(markers().count(), 1);
    EXPECT_EQ(markers().at(0).position, byteAt(500));
    EXPECT_TRUE(markers().at(0).selected);
    EXPECT_EQ(steps(), 1);
    // The same column gives the same byte, and a second marker at an occupied position is refused.
    click(QPoint(500, 100), Qt::RightButton); // the same position: nothing, no menu
    EXPECT_EQ(markers().count(), 1);
    EXPECT_EQ(steps(), 1);
    EXPECT_EQ(menu.count(), 0);

    // The press itself inserts at column 700 as a step of its own; moving on with the button held
    // then drags that new marker.
    press(QPoint(700, 100), Qt::RightButton);
    nowMs += 150;
    moveHeld(QPoint(760, 100), Qt::RightButton);
    release(QPoint(760, 100), Qt::RightButton);
    ASSERT_EQ(markers().count(), 2);
    EXPECT_EQ(columnOf(markers().at(1).position), 760);
    EXPECT_EQ(steps(), 3); // the insert and the drag

    // A right click on a tag selects only that marker and asks for its menu.
    nowMs += 1000;
    click(tagOf(u"1"_s), Qt::RightButton);
    ASSERT_EQ(menu.count(), 1);
    EXPECT_EQ(selectedNames(), QStringList{u"1"_s});
    // The signal carries the marker's index after the click, so it is checked by name against the
    // current order.
    EXPECT_EQ(markers().at(menu.at(0).at(0).toInt()).markerName, u"1"_s);
    EXPECT_EQ(markers().count(), 2);
}

TEST_F(MarkerEditorTest, DoubleClickLoopsTheRegionAndASecondOneWithinFiveSecondsClearsIt)
{
    addMarkersAt({100, 300});
    // Copied now, so that the later checks compare with fixed bytes.
    const std::int64_t a = markers().at(0).position, b = markers().at(1).position;
    auto doubleClick = [&](int x) {
        QTest::mouseDClick(view(), Qt::LeftButton, {}, QPoint(x, 120));
    };
    doubleClick(200);
    EXPECT_EQ(std::int64_t(player->loopStart()), a);
    EXPECT_EQ(std::int64_t(player->loopEnd()), b);
    EXPECT_TRUE(player->looping());
    EXPECT_EQ(frameOf(playPosition()), frameOf(a));
    EXPECT_TRUE(markers().at(0).isLoopStart && markers().at(1).isLoopEnd);

    nowMs += 4000;
    // Four seconds later, inside the same region, this counts as the second double click and
    // resets the loop to the whole file.
    doubleClick(250);
    EXPECT_EQ(player->loopStart(), 0);
    EXPECT_EQ(std::int64_t(player->loopEnd()), lastByte());

    nowMs += 1000;
    // Only one second has passed, but with no region looped there is nothing to clear, so the
    // region is set again.
    doubleClick(250); // no loop set: chosen again
    EXPECT_EQ(std::int64_t(player->loopStart()), a);
    nowMs += 6000;
    doubleClick(250); // after 5 s: the same region again, not cleared
    EXPECT_EQ(std::int64_t(player->loopStart()), a);
    EXPECT_EQ(std::int64_t(player->loopEnd()), b);

    // Exactly on a marker's position: nothing changes.
    nowMs += 1000;
    // Column 300 gives exactly the byte of the second marker, which belongs to neither region. The
    // loop stays even though the last double click was just a second ago.
    doubleClick(300);
    EXPECT_EQ(std::int64_t(player->loopStart()), a);
    // Setting and clearing the loop records no marker history.
    EXPECT_EQ(steps(), 0);
}

TEST_F(MarkerEditorTest, StripClickAndDraggingAcrossRegions)
{
    addMarkersAt({200, 400, 600});
    const std::int64_t p200 = byteAt(200), p400 = byteAt(400), p600 = byteAt(600);

    // A single click is enough in the strip: column 300 lies between the markers at 200 and 400,
    // and that region is looped.
    click(QPoint(300, 24)); // in the strip, below no tag
    EXPECT_EQ(std::int64_t(player->loopStart()), p200);
    EXPECT_EQ(std::int64_t(player->loopEnd()), p400);

    editor->setOneClickLoopSelection(false);
    // Moves past the five-second window, so the outcome of the next click depends on the option
    // alone.
    nowMs += 6000;
    // Column 500 is outside the loop from 200 to 400; playback goes there and the loop start
    // stays.
    click(QPoint(500, 24)); // the option off: a plain seek
    EXPECT_EQ(std::int64_t(player->loopStart()), p200);
    EXPECT_NEAR(double(playPosition()), double(byteAt(500)), 8.0);

    press(QPoint(300, 120));
    nowMs += 150;
    // The loop covers the region of the press and the region under the mouse: 200 to 400 and 400
    // to 600 join into 200 to 600.
    moveHeld(QPoint(500, 120), Qt::LeftButton); // across 400: two regions
    EXPECT_EQ(std::int64_t(player->loopStart()), p200);
    EXPECT_EQ(std::int64_t(player->loopEnd()), p600);
    EXPECT_EQ(frameOf(playPosition()), frameOf(p200));
    moveHeld(QPoint(700, 120), Qt::LeftButton); // past the last marker: to the file's end
    EXPECT_EQ(std::int64_t(player->loopEnd()), lastByte());
    EXPECT_TRUE(doc->loop().highlight());
    // The region of the press stays included when the direction turns. Column 100 has no marker
    // before it, so the loop runs from 0 to the marker at 400.
    moveHeld(QPoint(100, 120), Qt::LeftButton); // back left of the press: from the file's start
    EXPECT_EQ(player->loopStart(), 0);
    EXPECT_EQ(std::int64_t(player->loopEnd()), p400);
    release(QPoint(100, 120));
    EXPECT_EQ(steps(), 0);
}

TEST_F(MarkerEditorTest, MarkerMenuDeletesAndRenamesAndTheNameBoxKeepsOrDropsTheText)
{
    addMarkersAt({100, 300, 500});
    // value() gives a null pointer when there is no such entry, which the assertion below catches
    // before anything is triggered.
    QAction *deleteItem = editor->markerMenu()->actions().value(0);
    QAction *renameItem = editor->markerMenu()->actions().value(1);
    ASSERT_TRUE(deleteItem && renameItem);
    // Their captions, keys included, come from the window's key table (KeyCommandsWindowTest).
    auto menuOn = [&](const QString &name) {
        // The right click selects the marker the menu is for. Closing the menu keeps that
        // selection, so an item triggered afterwards still acts on it.
        click(tagOf(name), Qt::RightButton);
        editor->markerMenu()->close();
    };

    menuOn(u"1"_s);
    deleteItem->trigger();
    EXPECT_EQ(indexNamed(u"1"_s), -1);
    EXPECT_EQ(markers().count(), 2);
    EXPECT_EQ(steps(), 1);

    menuOn(u"2"_s);
    // Taken before the rename, because the box is expected at the left edge of the tag as it is
    // drawn now.
    const QRect tag = editor->tagRectOf(indexNamed(u"2"_s));
    renameItem->trigger();
    MarkerNameEdit *box = editor->nameEdit();
    ASSERT_TRUE(box->isVisible());
    EXPECT_EQ(box->pos(), QPoint(tag.left(), 17));
    EXPECT_EQ(box->text(), u"2"_s);
    // Without this the typed text would be added to "2" instead of replacing it.
    box->selectAll();
    QTest::keyClicks(box, u"Übergang"_s);
    QTest::keyClick(box, Qt::Key_Return);
    EXPECT_FALSE(box->isVisible());
    EXPECT_EQ(indexNamed(u"2"_s), -1);
    EXPECT_GE(indexNamed(u"Übergang"_s), 0);
    EXPECT_EQ(steps(), 2);

    // Esc, a press elsewhere, or Enter without a change: no rename, no step.
    const int target = indexNamed(u"Übergang"_s);
    editor->openRenameEditor(target, 10, 17);
    QTest::keyClicks(box, u"x"_s);
    QTest::keyClick(box, Qt::Key_Escape);
    EXPECT_FALSE(box->isVisible());
    editor->openRenameEditor(target, 10, 17);
    QTest::keyClicks(box, u"y"_s);
    click(QPoint(900, 120));
    EXPECT_FALSE(box->isVisible());
    // Looked up by name again: had the press kept the typed "y", the old name would no longer be
    // found.
    editor->openRenameEditor(indexNamed(u"Übergang"_s), 10, 17);
    QTest::keyClick(box, Qt::Key_Enter);
    EXPECT_GE(indexNamed(u"Übergang"_s), 0);
    // Still just the deletion and the one real rename.
    EXPECT_EQ(steps(), 2);

    // An unselected marker is not renamed; near the right edge the box stays inside.
    doc->deselectAllMarkers();
    editor->openRenameEditor(indexNamed(u"3"_s), 10, 17);
    EXPECT_FALSE(box->isVisible());
    // Selecting through Step::None adds no history; the box opens once the marker is selected.
    doc->edit(MarkerDocument::Step::None)->selectOnlyMarker(indexNamed(u"3"_s));
    editor->openRenameEditor(indexNamed(u"3"_s), width() - 20, 17);
    EXPECT_TRUE(box->isVisible());
    // Opened at width - 20 the box would stick out, so it is moved left until its right edge is 2
    // pixels inside the view.
    EXPECT_EQ(box->x(), width() - MarkerNameEdit::kWidth - 2);
}

TEST_F(MarkerEditorTest, HoveringACutTagShowsTheFullName)
{
    addMarkersAt({200, 500});
    doc->edit(MarkerDocument::Step::None)->at(0).markerName = u"Second chorus"_s; // 13: the tag cuts it
    doc->edit(MarkerDocument::Step::None)->at(1).markerName = u"Verse 2a"_s;      // 8: shown whole
    QLabel *tip = editor->nameTooltip();
    nowMs += 1000;
    // No button is held, so this is a hover. The name is cut in the tag, and the tooltip gives it
    // in full.
    moveHeld(tagOf(u"Second chorus"_s), Qt::NoButton);
    EXPECT_TRUE(tip->isVisible());
    EXPECT_EQ(tip->text(), u"Second chorus"_s);
    EXPECT_EQ(tip->y(), 18);
    moveHeld(tagOf(u"Verse 2a"_s), Qt::NoButton);
    EXPECT_FALSE(tip->isVisible());
    moveHeld(tagOf(u"Second chorus"_s), Qt::NoButton);
    moveHeld(QPoint(350, 120), Qt::NoButton);
    EXPECT_FALSE(tip->isVisible());
    moveHeld(tagOf(u"Second chorus"_s), Qt::NoButton);
    // Pressing without a move first shows that the press itself hides the tooltip, not just
    // leaving the tag.
    press(QPoint(350, 120));
    EXPECT_FALSE(tip->isVisible());
}

TEST_F(MarkerEditorTest, TheOneClickOptionDrawsTheStripLine)
{
    auto stripPixel = [&] {
        // The buffer holds the last composed frame, so a new one must be composed before a changed
        // option can show in the pixel.
        waveform->composeFrame();
        return QColor(waveform->renderer().waveBuffer().pixel(300, WaveformRenderer::kStripHeight)).rgb();
    };
    ASSERT_TRUE(editor->oneClickAction()->isChecked());
    const QRgb on = stripPixel();
    // Triggering the action toggles its check mark, and the editor's option has to change with it.
    editor->oneClickAction()->trigger();
    EXPECT_FALSE(editor->oneClickLoopSelection());
    EXPECT_FALSE(editor->oneClickAction()->isChecked());
    const QRgb off = stripPixel();
    EXPECT_NE(on, off);
    EXPECT_GT(qRed(on), qRed(off)); // lighter: #FFB871 over the background
}

TEST_F(MarkerEditorTest, TheTitleBarLightsTheRegionUnderTheMouseAndAClickLoopsIt)
{
    addMarkersAt({200, 400});
    editor->attachTitleBar(panel->titleBar());
    editor->setOneClickLoopSelection(false); // the title bar does not depend on it
    TitleBar *bar = panel->titleBar();
    // The bar and the view have separate coordinates. The events below go to the bar while pixels
    // are read from the view's buffer, so column 300 must mean the same in both.
    const int x = view()->mapFromGlobal(bar->mapToGlobal(QPoint(300, 5))).x();
    ASSERT_EQ(x, 300); // the bar's columns are the view's
    auto lit = [&](int column) {
        waveform->composeFrame();
        return QColor(waveform->renderer().waveBuffer().pixel(column, 10)).red();
    };
    const int dark = lit(300);
    QMouseEvent move(QEvent::MouseMove, QPointF(300, 5), bar->mapToGlobal(QPointF(300, 5)), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(bar, &move);
    // White at alpha 100 adds (255 - r) * 100 / 255 to a red value r, about 80 for r = 50, so a
    // margin of 20 tells lit from unlit.
    EXPECT_GT(lit(300), dark + 20); // white at alpha 100 over the strip
    // Column 500 is beyond the marker at 400 and stays dark: the light covers the region and not
    // the whole strip.
    EXPECT_LT(lit(500), dark + 20);
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(bar, &leave);
    EXPECT_LT(lit(300), dark + 20);

    // A single click loops 200 to 400 although one-click selection is off, since that option
    // governs the strip in the view.
    QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(300, 5));
    EXPECT_EQ(std::int64_t(player->loopStart()), byteAt(200));
    EXPECT_EQ(std::int64_t(player->loopEnd()), byteAt(400));
    EXPECT_TRUE(player->looping());
}
