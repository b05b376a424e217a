#include "common/FileKey.h"

#include <gtest/gtest.h>

using namespace loopdeck;
using namespace Qt::StringLiterals;

TEST(PathHash, SumsShiftedBytes)
{
    EXPECT_EQ(pathHash(u"abc"_s), 6513249u);
    EXPECT_EQ(pathHash(u"recent"_s), 1701042656u);
    EXPECT_EQ(pathHash(QString()), 0u);
}

TEST(PathHash, LowerCasesOnlyAsciiLetters)
{
    EXPECT_EQ(pathHash(u"ABC"_s), pathHash(u"abc"_s));
    // Non-ASCII letters keep their UTF-8 bytes: "É" (C3 89) differs from "é" (C3 A9).
    EXPECT_NE(pathHash(u"\u00C9"_s), pathHash(u"\u00E9"_s));
    EXPECT_EQ(pathHash(u"\u00E9"_s), 0xC3u + (0xA9u << 8));
}

TEST(PathHash, WrapsShiftEveryFourBytes)
{
    // Byte 4 is shifted by 0 again; the top byte of each word is shifted by 24.
    EXPECT_EQ(pathHash(u"aaaaa"_s), 97u + (97u << 8) + (97u << 16) + (97ull << 24) + 97u);
    EXPECT_EQ(pathHash(u"\u00FF\u00FF"_s), 0xC3u + (0xBFu << 8) + (0xC3u << 16) + (0xBFull << 24));
}

TEST(FileKey, NameAndLengthOnly)
{
    EXPECT_EQ(fileKey(u"abc"_s, 1000), 6514249u);
    EXPECT_EQ(fileKey(u"/music/x/abc"_s, 1000), 6514249u);
    EXPECT_EQ(fileKey(u"/other/ABC"_s, 1000), 6514249u);
    EXPECT_NE(fileKey(u"/music/abc"_s, 1001), 6514249u);
    EXPECT_EQ(fileNameOf(u"/a/b/song.mp3"_s), u"song.mp3"_s);
    EXPECT_EQ(fileNameOf(u"song.mp3"_s), u"song.mp3"_s);
}
