#include "common/AudioFileTypes.h"

#include <gtest/gtest.h>

using namespace loopdeck;
using namespace Qt::StringLiterals;

TEST(AudioFileTypes, SupportedExtensionsIgnoreCase)
{
    for (const char16_t *ext : {u".mp3", u".MP3", u".Flac", u".m4b", u".kar", u".wma", u".aac", u".mp1"})
        EXPECT_TRUE(isSupportedAudioFile(QString::fromUtf16(ext))) << QString::fromUtf16(ext).toStdString();
    for (const char16_t *ext : {u"", u".txt", u"mp3", u".mp", u".m3u", u".pls", u".mp3 .wav", u".ogg "})
        EXPECT_FALSE(isSupportedAudioFile(QString::fromUtf16(ext))) << QString::fromUtf16(ext).toStdString();
}

TEST(AudioFileTypes, ExtensionOfTheName)
{
    EXPECT_EQ(extensionOf(u"/a.b/c"_s), QString());
    EXPECT_EQ(extensionOf(u"/a/c.tar.gz"_s), u".gz"_s);
}
