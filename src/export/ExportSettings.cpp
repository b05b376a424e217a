/*
 * Keeps the chosen rate, channels, bitrates and quality consistent with one another as each is
 * changed. Setters check a value against the current choices, and changes to the WMA rate or
 * channels also refill its bitrate list from the source function. The final choices leave as one
 * plain settings value for the encoder.
 */
#include "export/ExportSettings.h"

#include "export/FfmpegEncoderSink.h"

#include <algorithm>

namespace loopdeck {

namespace {

bool contains(const std::vector<int> &list, int value)
{
    return std::find(list.begin(), list.end(), value) != list.end();
}

constexpr int kHighFamilyFrom = 32000;

} // namespace

std::vector<int> ExportSettings::mp3Bitrates(int rate)
{
    if (rate >= kHighFamilyFrom)
        return {320, 256, 192, 160, 128, 112, 96, 80, 64, 48, 32};
    return {160, 128, 112, 96, 80, 64, 48, 32, 24, 16, 8};
}

std::vector<int> ExportSettings::rateChoices(ExportFormat format)
{
    std::vector<int> rates;
    if (format == ExportFormat::Wav)
        rates.push_back(kSameAsSource);
    rates.insert(rates.end(), kRates.begin(), kRates.end());
    return rates;
}

ExportSettings::ExportSettings(WmaBitrates wmaBitrates)
    : m_wmaSource(wmaBitrates ? std::move(wmaBitrates) : WmaBitrates(&FfmpegEncoderSink::wmaBitrates))
{
    // The bitrate starts at 0, so the refill first takes the highest offered; the next line then
    // moves to the default if the list has it. With the default missing, the highest stays.
    refillWma(0);
    setWmaBitrate(kDefaultBitrate);
}

void ExportSettings::setRate(ExportFormat format, int rate)
{
    if (!contains(rateChoices(format), rate))
        return;
    PerFormat &f = m_formats[index(format)];
    f.rate = rate;
    // The channel count is corrected before the refill, because the list is asked for rate and
    // channels together. Going from 44100 Hz stereo to 11025 Hz asks for 11025 Hz mono.
    if (format == ExportFormat::Wma) {
        if (rate == 11025)
            f.channels = 1;
        else if (rate == 48000)
            f.channels = 2;
        refillWma(0);
    }
}

bool ExportSettings::channelsAllowed(ExportFormat format, int channels) const
{
    if (channels != 1 && channels != 2)
        return false;
    if (format != ExportFormat::Wma)
        return true;
    const int r = rate(format);
    return !(r == 11025 && channels == 2) && !(r == 48000 && channels == 1);
}

void ExportSettings::setChannels(ExportFormat format, int channels)
{
    if (!channelsAllowed(format, channels))
        return;
    m_formats[index(format)].channels = channels;
    if (format == ExportFormat::Wma)
        refillWma(0);
}

int ExportSettings::mp3Bitrate() const
{
    return rate(ExportFormat::Mp3) >= kHighFamilyFrom ? m_mp3High : m_mp3Low;
}

void ExportSettings::setMp3Bitrate(int kbps)
{
    if (!contains(mp3BitrateChoices(), kbps))
        return;
    (rate(ExportFormat::Mp3) >= kHighFamilyFrom ? m_mp3High : m_mp3Low) = kbps;
}

void ExportSettings::setMp3FamilyBitrate(bool highRates, int kbps)
{
    // Any rate on the right side of the boundary selects the family's list, so 31999 serves for
    // the lower one although it is not an offered rate.
    if (contains(mp3Bitrates(highRates ? kHighFamilyFrom : kHighFamilyFrom - 1), kbps))
        (highRates ? m_mp3High : m_mp3Low) = kbps;
}

void ExportSettings::refillWma(std::size_t pick)
{
    m_wmaChoices = m_wmaSource(rate(ExportFormat::Wma), channels(ExportFormat::Wma));
    // A pick of 0 keeps a bitrate that is still offered; any other pick replaces it even then.
    if (contains(m_wmaChoices, m_wmaBitrate) && pick == 0)
        return;
    // Clamped to the last entry: pick 4 in a list of three takes index 2. An empty list gives 0,
    // meaning no bitrate.
    m_wmaBitrate = m_wmaChoices.empty() ? 0 : m_wmaChoices[std::min(pick, m_wmaChoices.size() - 1)];
}

void ExportSettings::setWmaBitrate(int kbps)
{
    if (contains(m_wmaChoices, kbps))
        m_wmaBitrate = kbps;
}

void ExportSettings::setOggQuality(int quality)
{
    m_oggQuality = std::clamp(quality, -1, 10);
}

void ExportSettings::resetAll()
{
    for (ExportFormat f : {ExportFormat::Wav, ExportFormat::Mp3, ExportFormat::Wma})
        m_formats[index(f)] = PerFormat{};
    // A default PerFormat holds 44100 Hz, so WAV needs its own value put back.
    m_formats[index(ExportFormat::Wav)].rate = kSameAsSource;
    m_mp3High = m_mp3Low = kDefaultBitrate;
    m_wmaBitrate = 0;
    refillWma(4);
    m_oggQuality = kDefaultQuality;
}

EncodeSettings ExportSettings::encodeSettings(ExportFormat format) const
{
    EncodeSettings s;
    s.format = format;
    s.rate = rate(format);
    s.channels = channels(format);
    // For WAV and Ogg the bitrate keeps the struct's default; the quality is copied for every
    // format.
    if (format == ExportFormat::Mp3)
        s.bitrateKbps = mp3Bitrate();
    else if (format == ExportFormat::Wma)
        s.bitrateKbps = wmaBitrate();
    s.quality = m_oggQuality;
    return s;
}

} // namespace loopdeck
