/*
 * Checks that lists of lines pass through text files as UTF-8 with CRLF ends, that reading accepts
 * other line ends, and that failures are reported. Raw bytes are written or read through QFile, so
 * writer and reader are each checked apart from the other.
 */
#include "common/TextFile.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace loopdeck;
using namespace Qt::StringLiterals;

namespace {

// A file that cannot be opened gives the same empty result as an empty one.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

TEST(TextFile, WritesUtf8WithCrLfAndCreatesFolders)
{
    QTemporaryDir dir;
    const QString path = dir.path() + u"/new/sub/recentfiles.txt"_s;
    ASSERT_TRUE(writeTextLines(path, {u"/m\u00FCsic/\u66F2.mp3"_s, QString(), u"b"_s}));
    EXPECT_EQ(readAll(path), QByteArray("/m\xC3\xBCsic/\xE6\x9B\xB2.mp3\r\n\r\nb\r\n"));
    const auto lines = readTextLines(path);
    ASSERT_TRUE(lines);
    EXPECT_EQ(*lines, (QStringList{u"/m\u00FCsic/\u66F2.mp3"_s, QString(), u"b"_s}));
}

TEST(TextFile, ReadsAnyLineEndAndBom)
{
    QTemporaryDir dir;
    const QString path = dir.path() + u"/l.txt"_s;
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The literal is split after the BOM because \xBF would otherwise take in the "a" as another
    // hex digit. The lone 0xFF is invalid UTF-8.
    f.write("\xEF\xBB\xBF" "a\r\nb\nc\rd\xFF");
    f.close();
    const auto lines = readTextLines(path);
    ASSERT_TRUE(lines);
    EXPECT_EQ(*lines, (QStringList{u"a"_s, u"b"_s, u"c"_s, u"d\uFFFD"_s}));
    EXPECT_FALSE(readTextLines(dir.path() + u"/missing.txt"_s));
    EXPECT_FALSE(readTextLines(path, 4)) << "a file over the bound is refused, not read in part";
}

TEST(TextFile, FailedWriteLeavesTheOldFile)
{
    QTemporaryDir dir;
    const QString path = dir.path() + u"/f.txt"_s;
    ASSERT_TRUE(writeTextLines(path, {u"old"_s}));
    // A regular file where a folder should be: the write cannot happen.
    const QString blocked = path + u"/child.txt"_s;
    QString why;
    EXPECT_FALSE(writeTextLines(blocked, {u"new"_s}, &why));
    EXPECT_FALSE(why.isEmpty());
    EXPECT_EQ(readAll(path), QByteArray("old\r\n"));
}
