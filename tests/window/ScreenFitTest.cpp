// The window on the screen it is given: these run once on a desktop-sized
// screen and once on each small laptop screen (see CMakeLists.txt).
#include "app/MainWindow.h"
#include "app/Settings.h"
#include "common/DataFolder.h"
#include "ui/HintsWindow.h"
#include "ui/ShortcutsWindow.h"
#include "waveform/widgets/TitleBar.h"

#include <QAction>
#include <QMenuBar>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include "WindowTestSupport.h"

#include <gtest/gtest.h>

using namespace loopdeck;
using namespace Qt::StringLiterals;

namespace {

QRect available(const QWidget &w) { return w.screen()->availableGeometry(); }

// Everything a user needs to reach: the menu bar and the title bar inside the
// screen, the waveform no lower than its minimum, and room for the file section.
void expectUsable(const MainWindow &w)
{
    const QRect area = available(w);
    EXPECT_TRUE(area.contains(w.frameGeometry())) << "frame " << w.frameGeometry().x() << ',' << w.frameGeometry().y()
                                                  << ' ' << w.frameGeometry().width() << 'x'
                                                  << w.frameGeometry().height();
    const QRect menu(w.menuBar()->mapToGlobal(QPoint(0, 0)), w.menuBar()->size());
    EXPECT_TRUE(area.contains(menu));
    const QRect title(w.titleBar()->mapToGlobal(QPoint(0, 0)), w.titleBar()->size());
    EXPECT_TRUE(area.contains(title));
    EXPECT_GE(w.waveformSectionHeight(), MainWindow::kMinWaveformHeight);
    if (area.height() >= 768) {
        EXPECT_GE(w.height() - w.menuBar()->height() - w.waveformSectionHeight() - 56 - 194, 200)
            << "the file section keeps room for a list";
    }
}

} // namespace

TEST(ScreenFit, FirstStartFitsTheScreenWithTheDesignedSizeWhereThereIsRoom)
{
    QTemporaryDir dir;
    auto w = openQuietWindow(dir.filePath(u"d"_s));
    QTest::qWait(10);
    expectUsable(*w);
    if (available(*w).height() >= MainWindow::kDefaultHeight + 40 && available(*w).width() >= MainWindow::kDefaultWidth)
        EXPECT_EQ(w->size(), QSize(MainWindow::kDefaultWidth, MainWindow::kDefaultHeight));
    else
        EXPECT_LT(w->waveformSectionHeight(), MainWindow::kWaveformSectionHeight) << "the waveform gave up height first";

    // The hints window of a first start stands inside the screen, clear of the
    // menu and the title bar.
    const QRect hints = w->hintsWindow()->geometry();
    EXPECT_TRUE(available(*w).contains(hints));
    const QRect top(w->menuBar()->mapToGlobal(QPoint(0, 0)),
                    QSize(w->width(), w->menuBar()->height() + w->titleBar()->height()));
    EXPECT_FALSE(hints.intersects(top));

    // The shortcuts card fits too (it scrolls where it is cut short).
    w->shortcutsAction()->trigger();
    EXPECT_TRUE(available(*w).contains(w->shortcutsWindow()->frameGeometry()));
    ASSERT_TRUE(closeWindow(*w));
}

TEST(ScreenFit, PlaceSavedOnABiggerScreenIsPulledBackOntoThisOne)
{
    QTemporaryDir dir;
    const QString data = dir.filePath(u"d"_s);
    {
        auto w = openQuietWindow(data);
        ASSERT_TRUE(closeWindow(*w));
    }
    AppSettings s;
    ASSERT_TRUE(readSettings(DataFolder(data).filePath(u"settings.dat"_s), s));
    s.left = 2400;
    s.top = 1500;
    s.width = 1500;
    s.height = 1300;
    ASSERT_TRUE(writeSettings(DataFolder(data).filePath(u"settings.dat"_s), s));

    auto w = openQuietWindow(data);
    QTest::qWait(10);
    expectUsable(*w);
    ASSERT_TRUE(closeWindow(*w));
}
