#pragma once

#include <QByteArray>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace loopdeck {

// What a recording sounds like, independent of its file: the Chromaprint
// fingerprint of its sound (one 32-bit item per kItemSeconds, stable across
// encoders and bitrates) and the loudness of each millisecond of its first
// seconds, which places it to the millisecond against another copy. Found in
// the one decoding pass of the waveform scan; kept beside a marker store to find
// the store again when the file was renamed, moved or re-encoded.
struct AudioFingerprint
{
    // Chromaprint's default algorithm: items of 1365 samples at 11025 Hz.
    static constexpr double kItemSeconds = 1365.0 / 11025.0;
    // Only the first ten minutes are fingerprinted: enough to tell recordings
    // apart, and a text of a few kilobytes.
    static constexpr int kMaxSeconds = 600;
    // Milliseconds of loudness kept from the start.
    static constexpr int kEnvelopeMs = 20000;

    std::vector<std::uint32_t> items;
    std::vector<std::uint8_t> envelope; // 0.4 dB steps of each millisecond's power
    // Of the file it was made from: its decoded length and format.
    double seconds = 0;
    int rate = 0;
    int channels = 0;
    std::int64_t streamLength = 0;

    bool empty() const { return items.empty(); }

    // A few lines of text (a header, the format, the items compressed, the
    // loudness), and back; anything else than such text reads as nothing.
    QByteArray toText() const;
    static std::optional<AudioFingerprint> fromText(const QByteArray &text);
};

// Makes the fingerprint of a stream from its interleaved 16-bit frames, fed in
// order. Plain C++; owned by one thread at a time (the scan's worker).
class FingerprintBuilder
{
public:
    FingerprintBuilder(int rate, int channels, std::int64_t streamLength);
    ~FingerprintBuilder();
    FingerprintBuilder(const FingerprintBuilder &) = delete;
    FingerprintBuilder &operator=(const FingerprintBuilder &) = delete;

    void feed(const std::int16_t *interleaved, int frames);
    // The fingerprint of everything fed; empty when too little was (a few
    // seconds) or the fingerprinter refused the format.
    AudioFingerprint finish();

private:
    struct Chromaprint;
    std::unique_ptr<Chromaprint> m_print;
    int m_rate;
    int m_channels;
    std::int64_t m_streamLength;
    std::int64_t m_frames = 0;
    std::vector<std::int16_t> m_mono;
    std::vector<std::uint8_t> m_envelope;
    double m_windowPower = 0;
    int m_windowFrames = 0;
};

} // namespace loopdeck
