#include "markers/MarkerHistory.h"

#include <gtest/gtest.h>

using namespace loopdeck;

TEST(MarkerHistory, KeepsTheCurrentAndTwentyEarlierSnapshots)
{
    MarkerHistory h;
    EXPECT_TRUE(h.current().isEmpty());
    EXPECT_TRUE(h.undo().isEmpty()); // nothing to undo in an empty history
    for (int i = 0; i < 30; ++i)
        h.commit(QByteArray::number(i));
    EXPECT_EQ(h.size(), MarkerHistory::kMaxSnapshots);
    EXPECT_EQ(h.current(), "29");
    for (int i = 0; i < 20; ++i)
        h.undo();
    EXPECT_EQ(h.current(), "9"); // the oldest kept
    EXPECT_EQ(h.undo(), "9");    // at the oldest, undo returns it again
    EXPECT_EQ(h.currentIndex(), 0);
}

TEST(MarkerHistory, ANewCommitDropsTheRedoSteps)
{
    MarkerHistory h;
    for (const char *s : {"a", "b", "c", "d"})
        h.commit(s);
    EXPECT_EQ(h.undo(), "c");
    EXPECT_EQ(h.undo(), "b");
    EXPECT_EQ(h.redo(), "c");
    h.commit("x");
    EXPECT_EQ(h.size(), 4);
    EXPECT_EQ(h.redo(), "x"); // nothing after it
    EXPECT_EQ(h.undo(), "c");
    EXPECT_EQ(h.undo(), "b");
    h.clear();
    EXPECT_EQ(h.size(), 0);
    EXPECT_EQ(h.currentIndex(), -1);
}
