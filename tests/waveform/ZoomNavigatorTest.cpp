#include "waveform/WaveformViewModel.h"
#include "waveform/ZoomNavigator.h"

#include <gtest/gtest.h>

using namespace loopdeck;

namespace {

// 1000 frames per overview column on a 100-column strip, stereo.
struct Nav
{
    WaveformViewModel model;
    ZoomNavigator nav{model};
    Nav()
    {
        model.setFile(100000, 2);
        model.setWidth(100, 100);
    }
};

} // namespace

TEST(ZoomNavigator, LeftDragSelectsLiveAndNeverAnEmptyWindow)
{
    Nav n;
    n.nav.press(Qt::LeftButton, 20, 1000, 0);
    EXPECT_FALSE(n.nav.move(40, 1030)); // within 60 ms of the press: ignored
    EXPECT_TRUE(n.model.isWholeFile());
    EXPECT_TRUE(n.nav.move(40, 1061));
    EXPECT_EQ(n.model.viewStart(), 20000);
    EXPECT_EQ(n.model.viewEnd(), 40000);
    EXPECT_TRUE(n.nav.zooming());
    // Dragging back past the press point selects to the left of it.
    EXPECT_TRUE(n.nav.move(10, 1100));
    EXPECT_EQ(n.model.viewStart(), 10000);
    EXPECT_EQ(n.model.viewEnd(), 20000);
    // One pixel: three pixels of window.
    EXPECT_TRUE(n.nav.move(21, 1200));
    EXPECT_EQ(n.model.viewStart(), 20000);
    EXPECT_EQ(n.model.viewEnd(), 23000);
    EXPECT_FALSE(n.nav.release(Qt::LeftButton, 21, 1300, 400)); // a drag does not seek
    EXPECT_FALSE(n.nav.zooming());
    const ZoomRect r = n.nav.zoomRect();
    EXPECT_EQ(r.left, 20);
    EXPECT_EQ(r.width, 3);
    EXPECT_TRUE(r.outlined);
    // Beyond the strip's right end the window stops at the last frame.
    n.nav.press(Qt::LeftButton, 95, 2000, 0);
    n.nav.move(130, 2100);
    EXPECT_EQ(n.model.viewEnd(), 99999);
}

TEST(ZoomNavigator, RightDragMovesWithinTheEdgesKeepingTheLength)
{
    Nav n;
    n.model.setWindow(40000, 50000); // columns 40 … 50
    n.nav.press(Qt::RightButton, 45, 0, 0); // on the rectangle: grabbed 5 in
    EXPECT_TRUE(n.nav.move(-300, 10));
    EXPECT_EQ(n.model.viewStart(), 0);
    EXPECT_EQ(n.model.viewEnd(), 10000);
    EXPECT_TRUE(n.nav.move(500, 20));
    EXPECT_EQ(n.model.viewStart(), 90000);
    EXPECT_EQ(n.model.viewEnd(), 99999);
    n.nav.release(Qt::RightButton, 500, 30, 400);

    // A right click off the rectangle centres it at the click, or as close as the
    // edge allows.
    n.model.setWindow(40000, 50000);
    n.nav.press(Qt::RightButton, 80, 100, 0);
    EXPECT_EQ(n.model.viewStart(), 75000);
    EXPECT_EQ(n.model.viewEnd(), 85000);
    n.nav.release(Qt::RightButton, 80, 110, 400);
    n.nav.press(Qt::RightButton, 2, 200, 0);
    EXPECT_EQ(n.model.viewStart(), 0);
    EXPECT_EQ(n.model.viewEnd(), 10000);
}

TEST(ZoomNavigator, ClickSeeksDoubleClickZoomsOutKeepingTheFirstClicksPosition)
{
    Nav n;
    n.model.setWindow(40000, 50000);
    // 400 000 bytes over 100 columns.
    n.nav.press(Qt::LeftButton, 30, 1000, 777);
    EXPECT_EQ(n.nav.release(Qt::LeftButton, 30, 1050, 400), std::optional<std::int64_t>(30 * 4000));
    // The second press of a double click: the play position is now the first
    // click's; the following release seeks nowhere.
    n.nav.press(Qt::LeftButton, 31, 1150, 30 * 4000);
    EXPECT_EQ(n.nav.doubleClick(), 30 * 4000);
    EXPECT_TRUE(n.model.isWholeFile());
    EXPECT_FALSE(n.nav.release(Qt::LeftButton, 31, 1200, 400));
    // Long after, a click seeks again.
    n.nav.press(Qt::LeftButton, 50, 5000, 0);
    EXPECT_TRUE(n.nav.release(Qt::LeftButton, 50, 5050, 400));
    // A right click never seeks.
    n.nav.press(Qt::RightButton, 50, 9000, 0);
    EXPECT_FALSE(n.nav.release(Qt::RightButton, 50, 9050, 400));
}

TEST(ZoomNavigator, WholeFileRectangleSpansTheStripWithoutOutline)
{
    Nav n;
    const ZoomRect r = n.nav.zoomRect();
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.width, 100);
    EXPECT_FALSE(r.outlined);
}
