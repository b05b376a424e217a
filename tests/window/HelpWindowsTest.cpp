// The Help menu's windows: the hints window, the shortcuts card, the about window.
#include "app/MainWindow.h"
#include "app/PlayerSection.h"
#include "app/Settings.h"
#include "audio/Player.h"
#include "markers/MarkerDocument.h"
#include "ui/AboutWindow.h"
#include "ui/GlyphButton.h"
#include "ui/HintsWindow.h"
#include "ui/ShortcutsWindow.h"
#include "waveform/widgets/WaveformView.h"

#include <QAction>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QStatusTipEvent>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>

#include "WindowTestSupport.h"
#include "session/Session.h"

#include <gtest/gtest.h>

using namespace loopdeck;
using namespace Qt::StringLiterals;

namespace {

WaveformView *viewOf(const MainWindow &window) { return window.findChild<WaveformView *>(); }

// What the mouse arriving over a widget and leaving it sends the widget. (A moved
// mouse does the same, but the offscreen platform enters no window by itself.)
void enter(QWidget *widget)
{
    const QPointF centre = widget->rect().center();
    QEnterEvent event(centre, widget->mapTo(widget->window(), centre), widget->mapToGlobal(centre));
    QCoreApplication::sendEvent(widget, &event);
}

void leave(QWidget *widget)
{
    QEvent event(QEvent::Leave);
    QCoreApplication::sendEvent(widget, &event);
}

// Where the hints window goes on a first start and in the designed view: right
// of the main window, level with its top (the test screen leaves room there).
QRect besideWindow(const MainWindow &w)
{
    return QRect(w.frameGeometry().right() + 1 + 8, w.frameGeometry().top(), 296, 295);
}

} // namespace

TEST(HelpWindows, FirstStartShowsTheHintsWindowWhichExplainsTheControlUnderTheMouse)
{
    QTemporaryDir dir;
    auto w = openQuietWindow(dir.filePath(u"d"_s), false);
    HintsWindow *hints = w->hintsWindow();
    EXPECT_FALSE(hints->isVisible()) << "nothing appears before the main window";
    w->show();
    EXPECT_TRUE(hints->isVisible());
    QCoreApplication::processEvents(); // the window is framed and fitted to the screen
    EXPECT_EQ(hints->geometry(), besideWindow(*w)) << "beside the main window, clear of its menu and title";
    EXPECT_TRUE(w->hintsAction()->isChecked());
    EXPECT_EQ(w->focusWidget(), viewOf(*w));

    GlyphButton *play = w->playerSection()->playButton();
    ASSERT_FALSE(play->statusTip().isEmpty());
    enter(play);
    EXPECT_EQ(hints->hintText(), play->statusTip());
    GlyphButton *loop = w->playerSection()->loopButton();
    leave(play);
    EXPECT_EQ(hints->hintText(), QString()) << "no hint over a control without one";
    enter(loop);
    EXPECT_EQ(hints->hintText(), loop->statusTip());

    // Over itself the window tells what it is; a menu item's hint comes the same way.
    enter(hints);
    EXPECT_TRUE(hints->hintText().startsWith(u"Hints window.\nMove the mouse over a control to see its info"_s))
        << hints->hintText().toStdString();
    QStatusTipEvent about(w->aboutAction()->statusTip());
    QCoreApplication::sendEvent(w->menuBar(), &about);
    EXPECT_EQ(hints->hintText(), u"Info about the application"_s);
}

TEST(HelpWindows, F1AndTheCloseCornerHideTheHintsWindowAndTheMenuCheckFollows)
{
    QTemporaryDir dir;
    auto w = openQuietWindow(dir.filePath(u"d"_s));
    HintsWindow *hints = w->hintsWindow();
    ASSERT_TRUE(hints->isVisible());

    QTest::keyClick(w.get(), Qt::Key_F1);
    EXPECT_FALSE(hints->isVisible());
    EXPECT_FALSE(w->hintsAction()->isChecked());
    w->hintsAction()->trigger();
    EXPECT_TRUE(hints->isVisible());
    EXPECT_TRUE(w->hintsAction()->isChecked());
    EXPECT_EQ(w->focusWidget(), viewOf(*w));

    // A press on the title moves; one in the "Close" corner hides.
    const QRect close = hints->closeArea();
    ASSERT_FALSE(close.isEmpty());
    QTest::mousePress(hints, Qt::LeftButton, {}, QPoint(close.left() - 5, close.center().y()));
    QTest::mouseRelease(hints, Qt::LeftButton, {}, QPoint(close.left() - 5, close.center().y()));
    EXPECT_TRUE(hints->isVisible());
    QTest::mouseClick(hints, Qt::LeftButton, {}, close.center());
    EXPECT_FALSE(hints->isVisible());
    EXPECT_FALSE(w->hintsAction()->isChecked());
    QTest::keyClick(w.get(), Qt::Key_F1);
    EXPECT_TRUE(hints->isVisible());
}

TEST(HelpWindows, HintsWindowMovesByItsBodyAndResizesByItsBottomAndRightEdges)
{
    QTemporaryDir dir;
    auto w = openQuietWindow(dir.filePath(u"d"_s));
    HintsWindow *hints = w->hintsWindow();
    // The offscreen platform cannot drag windows, so the window drags itself.
    auto drag = [&](QPoint from, QPoint by, QWidget *on = nullptr) {
        on = on ? on : hints;
        QTest::mousePress(on, Qt::LeftButton, {}, from);
        QTest::mouseMove(on, from + by);
        QTest::mouseRelease(on, Qt::LeftButton, {}, from + by);
    };
    hints->setGeometry(100, 80, 296, 295);
    drag(QPoint(60, 10), QPoint(40, 30)); // the title
    EXPECT_EQ(hints->geometry(), QRect(140, 110, 296, 295));
    auto *text = hints->findChild<QLabel *>();
    ASSERT_NE(text, nullptr);
    drag(text->mapFrom(hints, QPoint(100, 150)), QPoint(-20, 10), text); // the body, through the hint text
    EXPECT_EQ(hints->geometry(), QRect(120, 120, 296, 295));

    drag(QPoint(100, 295 - 15), QPoint(30, 40)); // within 20 px of the bottom
    EXPECT_EQ(hints->geometry(), QRect(120, 120, 326, 335));
    drag(QPoint(326 - 19, 100), QPoint(-500, -500)); // the right edge, far past the minimum
    EXPECT_EQ(hints->geometry(), QRect(120, 120, 200, 100));
}

TEST(HelpWindows, KeysPressedInTheHintsWindowActAsOnTheWaveform)
{
    QTemporaryDir dir;
    auto w = openQuietWindow(dir.filePath(u"d"_s));
    w->session()->open(writeSilentWav(dir.filePath(u"take.wav"_s), 3.0), false);
    w->player()->seek(44100 * 4);
    HintsWindow *hints = w->hintsWindow();
    w->playerSection()->loopButton()->setFocus(); // the focus elsewhere in the window

    QTest::keyClick(hints, Qt::Key_M);
    ASSERT_EQ(w->markers()->markers().count(), 1);
    EXPECT_EQ(w->markers()->markers().at(0).position, 44100 * 4);
    EXPECT_EQ(w->focusWidget(), viewOf(*w));

    // Space acts on its release, which has to come along too.
    QTest::keyPress(hints, Qt::Key_Space);
    EXPECT_FALSE(w->player()->isPlaying());
    QTest::keyRelease(hints, Qt::Key_Space);
    EXPECT_TRUE(w->player()->isPlaying());

    // Delete acts only on the focused waveform, which the key brings there.
    w->playerSection()->loopButton()->setFocus();
    QTest::keyClick(hints, Qt::Key_Delete);
    EXPECT_EQ(w->markers()->markers().count(), 0);
}

TEST(HelpWindows, F3OpensTheShortcutsCardAndItsCloseButtonUnchecksTheMenuItem)
{
    QTemporaryDir dir;
    auto w = openQuietWindow(dir.filePath(u"d"_s));
    w->session()->open(writeSilentWav(dir.filePath(u"take.wav"_s), 3.0), false);
    ShortcutsWindow *card = w->shortcutsWindow();
    EXPECT_FALSE(card->isVisible());

    QTest::keyClick(w.get(), Qt::Key_F3);
    ASSERT_TRUE(card->isVisible());
    EXPECT_TRUE(w->shortcutsAction()->isChecked());
    EXPECT_EQ(card->windowTitle(), u"Loopdeck - Shortcuts"_s);
    EXPECT_EQ(card->size(), QSize(369, 831));
    EXPECT_EQ(w->focusWidget(), viewOf(*w));
    // A first start centres the card on the main window.
    EXPECT_LE((card->frameGeometry().center() - w->frameGeometry().center()).manhattanLength(), 2);

    // A key in the card runs nothing; it sends the focus back to the waveform.
    w->playerSection()->loopButton()->setFocus();
    QTest::keyClick(card, Qt::Key_M);
    EXPECT_EQ(w->markers()->markers().count(), 0);
    EXPECT_EQ(w->focusWidget(), viewOf(*w));

    card->close(); // as its close button does
    EXPECT_FALSE(w->shortcutsAction()->isChecked());
    QTest::keyClick(w.get(), Qt::Key_F3);
    EXPECT_TRUE(card->isVisible());
    EXPECT_TRUE(w->shortcutsAction()->isChecked());
    QTest::keyClick(w.get(), Qt::Key_F3);
    EXPECT_FALSE(card->isVisible());
    EXPECT_FALSE(w->shortcutsAction()->isChecked());

    // Typing into a text box keeps F1 and F3 from the window.
    auto *box = new QLineEdit(w->playerSection());
    box->show();
    box->setFocus();
    QTest::keyClick(w.get(), Qt::Key_F3);
    QTest::keyClick(w.get(), Qt::Key_F1);
    EXPECT_FALSE(card->isVisible());
    EXPECT_TRUE(w->hintsWindow()->isVisible());
}

TEST(HelpWindows, ShortcutsCardLaysOutEachSectionWithItsOwnKeyColumnAndFitsItsBox)
{
    const QStringList lines = shortcutsCardText().split(u'\n');
    ASSERT_EQ(lines.size(), 7 + 42 + 6); // titles, commands, the empty lines between sections
    EXPECT_EQ(lines[0], u"                 Help:"_s);
    EXPECT_EQ(lines[1], u"Show hints window       F1"_s);
    EXPECT_EQ(lines[2], u"Show keyboad shortcuts  F3"_s);
    EXPECT_EQ(lines[3], QString());
    EXPECT_EQ(lines[4], u"                 Player:"_s);
    EXPECT_EQ(lines[5], u"Play/Pause                       Space"_s);
    EXPECT_EQ(lines[7], u"Jump forward (3sec)              Right arrow"_s);
    EXPECT_TRUE(lines.contains(u"Decrease pitch                           Page down"_s));
    EXPECT_EQ(lines.last(), u"Invert selection         Ctrl I"_s);

    // The widest line shows whole in the box (no wrap, no scrolling).
    ShortcutsWindow card(shortcutsCardText());
    card.show();
    QPlainTextEdit *box = card.textBox();
    EXPECT_EQ(box->toPlainText(), shortcutsCardText());
    EXPECT_FALSE(box->isEnabled());
    EXPECT_TRUE(QFontInfo(box->font()).fixedPitch());
    const QFontMetrics fm(box->font());
    int widest = 0;
    for (const QString &line : lines)
        widest = std::max(widest, fm.horizontalAdvance(line));
    EXPECT_LE(widest + 2 * box->document()->documentMargin(), box->viewport()->width());
    EXPECT_LE(lines.size() * fm.lineSpacing() + 2 * box->document()->documentMargin(), box->viewport()->height());

    // Cut short to a small screen's height, it scrolls, and the scroll bar
    // takes none of the keys' room ("Page down", not "Page dow").
    card.fitHeightTo(400);
    QCoreApplication::processEvents();
    EXPECT_TRUE(box->verticalScrollBar()->isVisible());
    EXPECT_LE(widest + 2 * box->document()->documentMargin(), box->viewport()->width());
}

TEST(HelpWindows, HintsAndCardPlacesSurviveARestart)
{
    QTemporaryDir dir;
    const QString data = dir.filePath(u"d"_s);
    {
        auto w = openQuietWindow(data);
        w->hintsWindow()->setGeometry(300, 200, 350, 260);
        w->shortcutsAction()->trigger();
        w->shortcutsWindow()->move(40, 30);
        ASSERT_TRUE(closeWindow(*w));
    }
    {
        auto w = openQuietWindow(data);
        EXPECT_TRUE(w->hintsWindow()->isVisible());
        EXPECT_EQ(w->hintsWindow()->geometry(), QRect(300, 200, 350, 260));
        EXPECT_FALSE(w->shortcutsWindow()->isVisible()) << "the card never opens by itself";
        w->shortcutsAction()->trigger();
        EXPECT_EQ(w->shortcutsWindow()->pos(), QPoint(40, 30)) << "not centred again";
        QTest::keyClick(w.get(), Qt::Key_F1);
        ASSERT_TRUE(closeWindow(*w));
    }
    {
        auto w = openQuietWindow(data);
        EXPECT_FALSE(w->hintsWindow()->isVisible());
        EXPECT_FALSE(w->hintsAction()->isChecked());
        ASSERT_TRUE(closeWindow(*w));
    }
    // Places no screen shows and sizes beyond reason: the window stays reachable.
    AppSettings s;
    ASSERT_TRUE(readSettings(DataFolder(data).filePath(u"settings.dat"_s), s));
    s.showHints = true;
    s.hintLeft = -50000;
    s.hintTop = 90000;
    s.hintWidth = 2'000'000'000;
    s.hintHeight = -7;
    ASSERT_TRUE(writeSettings(DataFolder(data).filePath(u"settings.dat"_s), s));
    auto w = openQuietWindow(data);
    QCoreApplication::processEvents();
    const QRect hints = w->hintsWindow()->geometry();
    EXPECT_EQ(hints.topLeft(), besideWindow(*w).topLeft());
    EXPECT_EQ(hints.height(), HintsWindow::kMinHeight);
    EXPECT_LE(hints.width(), w->screen()->availableVirtualGeometry().width());
    ASSERT_TRUE(closeWindow(*w));
}

TEST(HelpWindows, RestoreDefaultViewBringsTheHintsWindowBackBesideTheWindow)
{
    QTemporaryDir dir;
    auto w = openQuietWindow(dir.filePath(u"d"_s));
    w->hintsWindow()->setGeometry(400, 300, 250, 150);
    QTest::keyClick(w.get(), Qt::Key_F1);
    ASSERT_FALSE(w->hintsWindow()->isVisible());
    w->restoreDefaultView();
    EXPECT_TRUE(w->hintsWindow()->isVisible());
    EXPECT_TRUE(w->hintsAction()->isChecked());
    EXPECT_EQ(w->hintsWindow()->geometry(), besideWindow(*w));
}

TEST(HelpWindows, AboutIsModalCentredAndClosesByAnyKey)
{
    QTemporaryDir dir;
    auto w = openQuietWindow(dir.filePath(u"d"_s));
    AboutWindow *about = w->aboutWindow();
    w->aboutAction()->trigger();
    ASSERT_TRUE(about->isVisible());
    EXPECT_TRUE(about->isModal());
    EXPECT_EQ(about->windowTitle(), u"About Loopdeck"_s);
    EXPECT_EQ(about->size(), QSize(704, 254));
    EXPECT_LE((about->frameGeometry().center() - w->frameGeometry().center()).manhattanLength(), 2);
    // No made-up web address: the program has none to name.
    for (const QLabel *label : about->findChildren<QLabel *>())
        EXPECT_FALSE(label->text().contains(u"http"_s)) << label->text().toStdString();
    QTest::keyClick(about, Qt::Key_A);
    EXPECT_FALSE(about->isVisible());
}

// No dialog is covered by the hints window: while one shows, the window steps
// down from above all windows (staying where it is, and shown); it goes back
// up when the dialog has gone.
TEST(HelpWindows, HintsWindowStepsDownWhileADialogShows)
{
    QTemporaryDir dir;
    auto w = openQuietWindow(dir.filePath(u"d"_s));
    HintsWindow *hints = w->hintsWindow();
    ASSERT_TRUE(hints->isVisible());
    ASSERT_TRUE(hints->staysAbove());
    QCoreApplication::processEvents(); // the window goes home once the main window is framed
    const QRect place = hints->geometry();

    // The Open dialog, as File > Open file shows it.
    bool looked = false;
    QTimer::singleShot(0, w.get(), [&] {
        QWidget *dialog = QApplication::activeModalWidget();
        ASSERT_NE(dialog, nullptr);
        looked = true;
        EXPECT_FALSE(hints->staysAbove());
        EXPECT_TRUE(hints->isVisible());
        EXPECT_EQ(hints->geometry(), place);
        EXPECT_TRUE(w->hintsAction()->isChecked());
        QMetaObject::invokeMethod(dialog, "reject", Qt::QueuedConnection);
    });
    QAction *open = nullptr;
    for (QAction *a : w->findChildren<QAction *>())
        if (a->text() == u"&Open file"_s)
            open = a;
    ASSERT_NE(open, nullptr);
    open->trigger();
    EXPECT_TRUE(looked);
    EXPECT_TRUE(hints->staysAbove());
    EXPECT_TRUE(hints->isVisible());

    // Any other dialog of the application, two at once.
    auto *box = new QMessageBox(QMessageBox::Information, u"x"_s, u"y"_s, QMessageBox::Ok, w.get());
    box->show();
    EXPECT_FALSE(hints->staysAbove());
    auto *second = new QMessageBox(QMessageBox::Information, u"x"_s, u"z"_s, QMessageBox::Ok, w.get());
    second->show();
    box->hide();
    EXPECT_FALSE(hints->staysAbove()) << "one dialog still shows";
    delete second;
    EXPECT_TRUE(hints->staysAbove());
    EXPECT_EQ(hints->geometry(), place);
    EXPECT_TRUE(w->hintsAction()->isChecked());
    delete box;
}
