#pragma once

#include "export/ExportFormat.h"

#include <array>
#include <functional>
#include <vector>

namespace loopdeck {

// The format choices of the four export formats, as the settings window shows
// them: a sample rate and Stereo/Mono for each, a bitrate for MP3 and WMA, a
// quality for Ogg Vorbis. They start from the defaults the command line uses
// too: WAV at the source's own rate, the others at 44100 Hz; Stereo; 128 kbps
// for MP3 and WMA (where the encoder offers it); quality 3.
//
// MP3 bitrates come in two families, one for rates of 32000 Hz and above and one
// for lower rates; each remembers its own choice, so going to 22050 Hz and back
// shows the earlier high-rate choice again. WMA bitrates are what the encoder
// takes for the chosen rate and channels; 11025 Hz allows only Mono and 48000 Hz
// only Stereo.
//
// Setters ignore values that are not among the choices. Threads: one at a time
// (the UI thread).
class ExportSettings
{
public:
    static constexpr std::array<int, 7> kRates = {48000, 44100, 32000, 22050, 16000, 11025, 8000};
    static constexpr int kDefaultRate = 44100;
    // WAV only: the file keeps the rate of what was rendered (no resampling).
    static constexpr int kSameAsSource = 0;
    static constexpr int kDefaultBitrate = 128;

    // The rates a format offers, in the window's order: WAV's begins with
    // kSameAsSource, its default.
    static std::vector<int> rateChoices(ExportFormat format);
    static constexpr int kDefaultQuality = 3;

    // kbps, highest first, for a rate; 128 is in both families.
    static std::vector<int> mp3Bitrates(int rate);

    // The WMA bitrates (kbps, highest first) for a rate and channel count.
    using WmaBitrates = std::function<std::vector<int>(int rate, int channels)>;
    // By default the encoder's own list.
    explicit ExportSettings(WmaBitrates wmaBitrates = {});

    int rate(ExportFormat format) const { return m_formats[index(format)].rate; }
    void setRate(ExportFormat format, int rate);
    int channels(ExportFormat format) const { return m_formats[index(format)].channels; }
    void setChannels(ExportFormat format, int channels);
    // Whether Stereo (2) or Mono (1) can be chosen now (WMA at 11025 or 48000 Hz).
    bool channelsAllowed(ExportFormat format, int channels) const;

    std::vector<int> mp3BitrateChoices() const { return mp3Bitrates(rate(ExportFormat::Mp3)); }
    int mp3Bitrate() const;
    void setMp3Bitrate(int kbps);
    // The choice each MP3 family remembers (32000 Hz and above, or below),
    // whichever rate is chosen now; for keeping the settings between runs.
    int mp3FamilyBitrate(bool highRates) const { return highRates ? m_mp3High : m_mp3Low; }
    void setMp3FamilyBitrate(bool highRates, int kbps);

    const std::vector<int> &wmaBitrateChoices() const { return m_wmaChoices; }
    int wmaBitrate() const { return m_wmaBitrate; }
    void setWmaBitrate(int kbps);

    int oggQuality() const { return m_oggQuality; }
    void setOggQuality(int quality);

    // Back to the defaults, except the Ogg rate and channels, which stay. The
    // WMA bitrate becomes the fifth offered (128 kbps at 44100 Hz stereo).
    // (WAV's rate goes back to the source's own.)
    void resetAll();

    // What the encoder of a format is given.
    EncodeSettings encodeSettings(ExportFormat format) const;

private:
    struct PerFormat
    {
        int rate = kDefaultRate;
        int channels = 2;
    };
    static std::size_t index(ExportFormat format) { return std::size_t(format); }
    // Refills the WMA list; keeps the bitrate when still offered, else takes `pick`.
    void refillWma(std::size_t pick);

    WmaBitrates m_wmaSource;
    std::array<PerFormat, 4> m_formats{PerFormat{kSameAsSource, 2}, PerFormat{}, PerFormat{}, PerFormat{}};
    int m_mp3High = kDefaultBitrate, m_mp3Low = kDefaultBitrate;
    std::vector<int> m_wmaChoices;
    int m_wmaBitrate = 0;
    int m_oggQuality = kDefaultQuality;
};

} // namespace loopdeck
