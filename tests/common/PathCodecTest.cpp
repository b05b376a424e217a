#include "common/FileKey.h"
#include "common/PathCodec.h"

#include "ByteNames.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>


#include <sys/stat.h>

using namespace loopdeck;
using namespace Qt::StringLiterals;

TEST(PathCodec, EveryNameRoundTripsAndValidTextIsPlainText)
{
    struct Case
    {
        QByteArray bytes;
        bool text; // valid UTF-8: decodes as Qt decodes it
    };
    const Case cases[] = {
        {"/music/song.mp3", true},
        {"/music/caf\xc3\xa9.mp3", true},
        {"/music/caf\xe9.mp3", false},            // Latin-1
        {"/m/\xc3(\xa0\xa1.wav", false},           // a lead byte without its continuation
        {"/m/\xc0\xaf\xe0\x80\xaf.wav", false},     // overlong forms of "/"
        {"/m/\xed\xa0\x80.wav", false},             // an encoded surrogate
        {"/m/\xf4\x90\x80\x80\xff\xfe", false},     // past U+10FFFF, and bytes never in UTF-8
        {"/m/\xe2\x82", false},                     // cut short at the end
        {"/m/\xf0\x9f\x8e\xb8 \xe9\xe9", false},    // valid four-byte text beside bad bytes
        {"/m/\xf0\x90\x82\x80.wav", true},         // U+10080: its low half looks like a kept byte
        {"/m/\xf0\xb5\x92\x8b\x99", false},          // the same look-alike beside a bad byte
        {"/m/\xff\xef\xbb\xbfx", false},             // a byte order mark after a bad byte
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.bytes.toHex().toStdString());
        const QString path = decodePath(c.bytes);
        EXPECT_EQ(encodePath(path), c.bytes);
        EXPECT_EQ(hasUndecodedBytes(path), !c.text);
        if (c.text) {
            EXPECT_EQ(path, QString::fromUtf8(c.bytes));
        }
        EXPECT_FALSE(hasUndecodedBytes(displayPath(path)));
        EXPECT_EQ(displayPath(path).size(), path.size());
        if (c.text) {
            EXPECT_EQ(displayPath(path), path);
        }
        // A file URL carries the same bytes there and back.
        const QUrl url = fileUrlOf(path);
        EXPECT_TRUE(url.isLocalFile());
        EXPECT_EQ(pathOfFileUrl(url), path);
        EXPECT_EQ(pathOfFileUrl(QUrl(url.toString(QUrl::FullyEncoded))), path);
    }
    // As desktops write it: each byte of a name that is not text percent-encoded.
    EXPECT_EQ(fileUrlOf(decodePath("/m/caf\xe9 1.mp3")).toString(QUrl::FullyEncoded), u"file:///m/caf%E9%201.mp3"_s);
    EXPECT_EQ(pathOfFileUrl(QUrl(u"file:///m/caf%C3%A9.mp3"_s)), u"/m/caf\u00e9.mp3"_s);
    EXPECT_TRUE(pathOfFileUrl(QUrl(u"https://example.com/a.mp3"_s)).isEmpty());
    EXPECT_EQ(displayPath(decodePath("caf\xe9.mp3")), u"caf\ufffd.mp3"_s);
    // Bytes that read as a byte order mark are part of the name.
    EXPECT_EQ(encodePath(decodePath("\xef\xbb\xbf/x.mp3")), "\xef\xbb\xbf/x.mp3");
    EXPECT_EQ(decodePath("\xef\xbb\xbf/x.mp3").size(), 7);
    // Two names that differ only in their undecodable bytes stay two names.
    EXPECT_NE(decodePath("a\xe9"), decodePath("a\xe8"));
}

TEST(PathCodec, KeysOfSuchNamesAreTheSumOverTheirBytes)
{
    // pathHash sums the bytes: a name that is not text is summed as it is, and
    // a Latin-1 "\xe9" is not taken for the "?" or U+FFFD a lossy decode makes.
    EXPECT_EQ(pathHash(decodePath("\xe9")), 0xe9u);
    EXPECT_EQ(pathHash(decodePath("A\xe9")), std::uint64_t('a') + (0xe9u << 8));
    EXPECT_NE(fileKey(decodePath("/x/caf\xe9.mp3"), 0), fileKey(decodePath("/x/caf\xe8.mp3"), 0));
}

// The checks go by the name's bytes: Qt's own miss a file whose name is not text.
TEST(PathCodec, FileSystemChecksFindNamesThatAreNotText)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray folder = encodePath(dir.path()) + "/d\xe9";
    const QByteArray file = folder + "/caf\xe9.wav";
    ASSERT_EQ(::mkdir(folder.constData(), 0700), 0);
    test::writeFileByBytes(file);
    EXPECT_TRUE(isRegularFileAt(decodePath(file)));
    EXPECT_FALSE(isFolderAt(decodePath(file)));
    EXPECT_TRUE(isFolderAt(decodePath(folder)));
    EXPECT_FALSE(isRegularFileAt(decodePath(folder)));
    EXPECT_FALSE(isRegularFileAt(displayPath(decodePath(file)))) << "the lossy name is another name";
    EXPECT_FALSE(isRegularFileAt(QString()));
    test::removeTreeByBytes(dir.path());
    EXPECT_FALSE(isFolderAt(decodePath(folder)));
}
