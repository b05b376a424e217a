// The export format choices: the two MP3 bitrate families, the WMA rules that
// follow the encoder, and what "Reset all" keeps.
#include "export/ExportSettings.h"

#include <gtest/gtest.h>

using namespace loopdeck;

TEST(ExportSettings, EachMp3FamilyRemembersItsOwnChoice)
{
    ExportSettings s;
    EXPECT_EQ(s.mp3BitrateChoices().front(), 320);
    EXPECT_EQ(s.mp3Bitrate(), 128);
    s.setRate(ExportFormat::Mp3, 22050);
    EXPECT_EQ(s.mp3BitrateChoices(), (std::vector<int>{160, 128, 112, 96, 80, 64, 48, 32, 24, 16, 8}));
    s.setMp3Bitrate(64);
    s.setMp3Bitrate(320); // not offered at 22050 Hz
    EXPECT_EQ(s.mp3Bitrate(), 64);
    s.setRate(ExportFormat::Mp3, 48000);
    EXPECT_EQ(s.mp3Bitrate(), 128);
    s.setMp3Bitrate(192);
    s.setRate(ExportFormat::Mp3, 22050);
    EXPECT_EQ(s.mp3Bitrate(), 64);
    s.setRate(ExportFormat::Mp3, 32000);
    EXPECT_EQ(s.mp3Bitrate(), 192);
    s.setRate(ExportFormat::Mp3, 12345); // not one of the seven rates
    EXPECT_EQ(s.rate(ExportFormat::Mp3), 32000);
    EXPECT_EQ(s.encodeSettings(ExportFormat::Mp3).bitrateKbps, 192);
}

TEST(ExportSettings, WmaRatesForceChannelsAndAskTheEncoderForBitrates)
{
    std::vector<std::pair<int, int>> asked;
    ExportSettings s([&asked](int rate, int channels) {
        asked.emplace_back(rate, channels);
        return channels == 1 ? std::vector<int>{96, 64, 48, 32} : std::vector<int>{192, 160, 128, 96, 64, 48};
    });
    EXPECT_EQ(s.wmaBitrate(), 128) << "128 kbps, as the command line";

    s.setRate(ExportFormat::Wma, 11025);
    EXPECT_EQ(s.channels(ExportFormat::Wma), 1);
    EXPECT_FALSE(s.channelsAllowed(ExportFormat::Wma, 2));
    s.setChannels(ExportFormat::Wma, 2);
    EXPECT_EQ(s.channels(ExportFormat::Wma), 1);
    EXPECT_EQ(asked.back(), std::make_pair(11025, 1));
    EXPECT_EQ(s.wmaBitrateChoices(), (std::vector<int>{96, 64, 48, 32}));
    EXPECT_EQ(s.wmaBitrate(), 96) << "128 is not offered for mono: the first offered";

    s.setRate(ExportFormat::Wma, 48000);
    EXPECT_EQ(s.channels(ExportFormat::Wma), 2);
    EXPECT_FALSE(s.channelsAllowed(ExportFormat::Wma, 1));
    EXPECT_TRUE(s.channelsAllowed(ExportFormat::Wav, 1));
    s.setWmaBitrate(64);
    s.setRate(ExportFormat::Wma, 44100);
    EXPECT_EQ(s.wmaBitrate(), 64) << "a choice still offered is kept";
    s.setChannels(ExportFormat::Wma, 1);
    EXPECT_EQ(asked.back(), std::make_pair(44100, 1));

    // The real encoder's list at the defaults.
    ExportSettings real;
    ASSERT_FALSE(real.wmaBitrateChoices().empty());
    EXPECT_EQ(real.wmaBitrate(), 128);
}

TEST(ExportSettings, ResetAllKeepsTheOggRateAndChannels)
{
    ExportSettings s([](int, int channels) {
        return channels == 1 ? std::vector<int>{64, 48, 32} : std::vector<int>{320, 256, 192, 160, 128, 96};
    });
    s.setRate(ExportFormat::Ogg, 22050);
    s.setChannels(ExportFormat::Ogg, 1);
    s.setOggQuality(12);
    EXPECT_EQ(s.oggQuality(), 10);
    s.setRate(ExportFormat::Wav, 8000);
    s.setChannels(ExportFormat::Wav, 1);
    s.setMp3Bitrate(256);
    s.setRate(ExportFormat::Mp3, 16000);
    s.setMp3Bitrate(32);
    s.setRate(ExportFormat::Wma, 11025);

    s.resetAll();
    for (ExportFormat f : {ExportFormat::Wav, ExportFormat::Mp3, ExportFormat::Wma}) {
        EXPECT_EQ(s.rate(f), f == ExportFormat::Wav ? ExportSettings::kSameAsSource : 44100);
        EXPECT_EQ(s.channels(f), 2);
    }
    EXPECT_EQ(s.rate(ExportFormat::Ogg), 22050);
    EXPECT_EQ(s.channels(ExportFormat::Ogg), 1);
    EXPECT_EQ(s.oggQuality(), 3);
    EXPECT_EQ(s.mp3Bitrate(), 128);
    s.setRate(ExportFormat::Mp3, 16000);
    EXPECT_EQ(s.mp3Bitrate(), 128) << "the low family too";
    EXPECT_EQ(s.wmaBitrate(), 128) << "the fifth offered";
    EXPECT_TRUE(s.channelsAllowed(ExportFormat::Wma, 2));
}

// The defaults are the command line's: WAV keeps the rendered rate (a 48 kHz
// file is not resampled), WMA at 128 kbps; only WAV offers the source's rate.
TEST(ExportSettings, DefaultsAreTheCommandLinesAndWavKeepsTheSourceRate)
{
    ExportSettings s([](int, int) { return std::vector<int>{320, 256, 192, 160, 128, 96}; });
    EXPECT_EQ(s.rate(ExportFormat::Wav), ExportSettings::kSameAsSource);
    EXPECT_EQ(s.encodeSettings(ExportFormat::Wav).rate, 0) << "0: the WAV writer keeps the rendered rate";
    EXPECT_EQ(s.encodeSettings(ExportFormat::Wma).bitrateKbps, 128);
    EXPECT_EQ(s.encodeSettings(ExportFormat::Mp3).bitrateKbps, 128);
    for (ExportFormat f : {ExportFormat::Mp3, ExportFormat::Ogg, ExportFormat::Wma}) {
        EXPECT_EQ(s.rate(f), 44100);
        s.setRate(f, ExportSettings::kSameAsSource);
        EXPECT_EQ(s.rate(f), 44100) << "only WAV writes at the source's rate";
    }
    s.setRate(ExportFormat::Wav, 22050);
    s.setRate(ExportFormat::Wav, ExportSettings::kSameAsSource);
    EXPECT_EQ(s.rate(ExportFormat::Wav), ExportSettings::kSameAsSource);
}
