/*
 * Checks how files are told apart as audio or MIDI by their extension, which is passed with its
 * dot, as extensionOf returns it, and matched whole.
 */
#include "common/AudioFileTypes.h"

#include <gtest/gtest.h>

using namespace loopdeck;
using namespace Qt::StringLiterals;

TEST(AudioFileTypes, SupportedExtensionsIgnoreCase)
{
    for (const char16_t *ext : {u".mp3", u".MP3", u".Flac", u".m4b", u".kar", u".wma", u".aac", u".mp1"})
        EXPECT_TRUE(isSupportedAudioFile(QString::fromUtf16(ext))) << QString::fromUtf16(ext).toStdString();
    // Nothing is trimmed or completed: "mp3" lacks its dot, ".ogg " has a space too many and ".mp"
    // is cut short.
    for (const char16_t *ext : {u"", u".txt", u"mp3", u".mp", u".m3u", u".pls", u".mp3 .wav", u".ogg "})
        EXPECT_FALSE(isSupportedAudioFile(QString::fromUtf16(ext))) << QString::fromUtf16(ext).toStdString();
}

TEST(AudioFileTypes, MidiExtensionsIgnoreCase)
{
    for (const char16_t *ext : {u".mid", u".MID", u".Midi", u".kar", u".KaR"})
        EXPECT_TRUE(isMidiFile(QString::fromUtf16(ext))) << QString::fromUtf16(ext).toStdString();
    // A known beginning is not enough, as ".midx" and ".karaoke" show.
    for (const char16_t *ext : {u"", u"mid", u".mi", u".mid ", u".midx", u".mp3", u".karaoke"})
        EXPECT_FALSE(isMidiFile(QString::fromUtf16(ext))) << QString::fromUtf16(ext).toStdString();
    // The engine asks the same question of a path's UTF-8 bytes.
    static_assert(isMidiExtension(std::string_view(".KAR")) && !isMidiExtension(std::string_view(".wav")));
}

TEST(AudioFileTypes, ExtensionOfTheName)
{
    // A dot in a folder's name does not count, and of several in the file name the last one
    // decides.
    EXPECT_EQ(extensionOf(u"/a.b/c"_s), QString());
    EXPECT_EQ(extensionOf(u"/a/c.tar.gz"_s), u".gz"_s);
}
