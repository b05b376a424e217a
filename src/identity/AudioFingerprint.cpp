/*
 * Reduces decoded sound to a compact description of what it sounds like, and converts that
 * description to text and back. FingerprintBuilder mixes each chunk down to one channel, then
 * hands the mix both to Chromaprint and to its own loudness windows, each with its own limit on
 * how much of the start it uses. m_frames ties the chunks together: it is the position of the next
 * frame in the stream and finally gives the duration. Feed everything in order, then call finish
 * once, since it moves the envelope out of the builder. toText and fromText must agree on the line
 * layout.
 */
#include "identity/AudioFingerprint.h"

#include <chromaprint.h>

#include <QList>

#include <algorithm>
#include <cmath>

namespace loopdeck {

namespace {

// First line of the text form. fromText compares it whole, so changing it makes texts already
// stored read as nothing.
constexpr char kHeader[] = "loopdeck-print 1";
// Bounds for text read back: far beyond what kMaxSeconds and kEnvelopeMs give.
constexpr qsizetype kMaxItems = 16384;
constexpr double kDbStep = 0.4;

} // namespace

// Owns the library's context. When the context cannot be made or the format is refused, started
// stays false, and feed and finish then do nothing.
struct FingerprintBuilder::Chromaprint
{
    ChromaprintContext *context = chromaprint_new(CHROMAPRINT_ALGORITHM_DEFAULT);
    bool started = false;
    ~Chromaprint()
    {
        if (context)
            chromaprint_free(context);
    }
};

FingerprintBuilder::FingerprintBuilder(int rate, int channels, std::int64_t streamLength)
    : m_print(std::make_unique<Chromaprint>())
    , m_rate(rate)
    , m_channels(channels)
    , m_streamLength(streamLength)
{
    // Fed as one channel: the fingerprinter takes at most two, and the mix of
    // all of them is what a copy with another channel count has in common.
    if (m_print->context && rate > 0 && channels > 0)
        m_print->started = chromaprint_start(m_print->context, rate, 1) == 1;
    // One byte per millisecond up to the envelope's limit, so feed does not have to grow the
    // vector.
    m_envelope.reserve(std::size_t(AudioFingerprint::kEnvelopeMs));
}

FingerprintBuilder::~FingerprintBuilder() = default;

void FingerprintBuilder::feed(const std::int16_t *interleaved, int frames)
{
    if (!m_print->started || frames <= 0)
        return;
    // Both limits are worked out in 64 bits: 20000 ms at 192000 Hz is 3,840,000,000 before the
    // division, more than an int holds.
    const std::int64_t printFrames = std::int64_t(AudioFingerprint::kMaxSeconds) * m_rate;
    const std::int64_t envelopeFrames = std::int64_t(AudioFingerprint::kEnvelopeMs) * m_rate / 1000;
    const bool wantsEnvelope = m_frames < envelopeFrames;
    if (m_frames >= printFrames && !wantsEnvelope) {
        // Past both limits the frames are still counted, because finish derives the duration of
        // the whole stream from them.
        m_frames += frames;
        return;
    }
    m_mono.resize(std::size_t(frames));
    for (int f = 0; f < frames; ++f) {
        int sum = 0;
        for (int c = 0; c < m_channels; ++c)
            sum += interleaved[std::size_t(f) * std::size_t(m_channels) + std::size_t(c)];
        // The average of 16-bit samples fits 16 bits again, whatever the number of channels.
        m_mono[std::size_t(f)] = std::int16_t(sum / m_channels);
    }
    if (wantsEnvelope) {
        // Millisecond w holds frames floor(w·rate/1000) up to the next one's first.
        for (int f = 0; f < frames && m_frames + f < envelopeFrames; ++f) {
            const double v = m_mono[std::size_t(f)];
            m_windowPower += v * v;
            ++m_windowFrames;
            // Computed from the window's number instead of adding a fixed length, so rounding does
            // not pile up. At 44100 Hz the first window ends at frame 44 and the ninth at 396, but
            // the tenth at 441, one frame longer. A window may span two calls, which is why its
            // power and frame count are members.
            const std::int64_t next = std::int64_t(m_envelope.size() + 1) * m_rate / 1000;
            if (m_frames + f + 1 >= next) {
                // Adding 1 keeps the logarithm defined for silence, which gives 0 dB and step 0. A
                // mean power of 32768 squared is about 90.3 dB, or step 226, so the scale fits a
                // byte.
                const double db = 10.0 * std::log10(m_windowPower / m_windowFrames + 1.0);
                m_envelope.push_back(std::uint8_t(std::clamp(std::lround(db / kDbStep), 0L, 255L)));
                m_windowPower = 0;
                m_windowFrames = 0;
            }
        }
    }
    if (m_frames < printFrames) {
        // Cuts the chunk at the limit, so the fingerprint does not depend on how the stream was
        // divided into chunks.
        const int take = int(std::min<std::int64_t>(frames, printFrames - m_frames));
        chromaprint_feed(m_print->context, m_mono.data(), take);
    }
    m_frames += frames;
}

AudioFingerprint FingerprintBuilder::finish()
{
    AudioFingerprint print;
    if (!m_print->started || chromaprint_finish(m_print->context) != 1)
        return print;
    std::uint32_t *items = nullptr;
    int size = 0;
    if (chromaprint_get_raw_fingerprint(m_print->context, &items, &size) == 1 && items) {
        // Copied, because the array belongs to the library and is given back on the next line.
        print.items.assign(items, items + std::max(0, size));
        chromaprint_dealloc(items);
    }
    if (print.items.empty())
        return print;
    print.envelope = std::move(m_envelope);
    print.seconds = double(m_frames) / m_rate;
    print.rate = m_rate;
    print.channels = m_channels;
    print.streamLength = m_streamLength;
    return print;
}

// Writes four lines: header, format, compressed items and loudness. Neither encoded form contains
// a line break, so fromText can split at the newlines. An empty fingerprint or a failed encoding
// gives empty text.
QByteArray AudioFingerprint::toText() const
{
    if (items.empty())
        return {};
    char *encoded = nullptr;
    int encodedSize = 0;
    if (chromaprint_encode_fingerprint(items.data(), int(items.size()), CHROMAPRINT_ALGORITHM_DEFAULT, &encoded,
                                       &encodedSize, 1)
            != 1
        || !encoded)
        return {};
    const QByteArray itemsText(encoded, encodedSize);
    chromaprint_dealloc(encoded);
    QByteArray text = kHeader;
    text += "\r\n" + QByteArray::number(rate) + ' ' + QByteArray::number(channels) + ' '
            + QByteArray::number(qint64(streamLength)) + ' ' + QByteArray::number(seconds, 'f', 6) + "\r\n";
    text += itemsText + "\r\n";
    text += QByteArray(reinterpret_cast<const char *>(envelope.data()), qsizetype(envelope.size())).toBase64()
            + "\r\n";
    return text;
}

// Checks every line before it is used and gives up at the first that does not fit. Lines after the
// fourth are ignored, and trimming removes the carriage returns that toText writes.
std::optional<AudioFingerprint> AudioFingerprint::fromText(const QByteArray &text)
{
    const QList<QByteArray> lines = text.split('\n');
    if (lines.size() < 4 || lines[0].trimmed() != kHeader)
        return std::nullopt;
    const QList<QByteArray> format = lines[1].trimmed().split(' ');
    if (format.size() != 4)
        return std::nullopt;
    AudioFingerprint print;
    bool ok[4] = {};
    print.rate = format[0].toInt(&ok[0]);
    print.channels = format[1].toInt(&ok[1]);
    print.streamLength = format[2].toLongLong(&ok[2]);
    print.seconds = format[3].toDouble(&ok[3]);
    // Written as !(seconds > 0) so that a NaN, for which each comparison is false, is refused too.
    if (!ok[0] || !ok[1] || !ok[2] || !ok[3] || print.rate <= 0 || print.rate > 1'000'000 || print.channels <= 0
        || print.channels > 64 || print.streamLength <= 0 || !(print.seconds > 0) || print.seconds > 1e7)
        return std::nullopt;
    const QByteArray itemsText = lines[2].trimmed();
    // Compressed items take well under a byte each; a longer line is not ours.
    if (itemsText.isEmpty() || itemsText.size() > kMaxItems * 8)
        return std::nullopt;
    std::uint32_t *items = nullptr;
    int size = 0, algorithm = 0;
    if (chromaprint_decode_fingerprint(itemsText.constData(), int(itemsText.size()), &items, &size, &algorithm, 1)
            != 1
        || !items)
        return std::nullopt;
    // Copies at most kMaxItems, however many the decoder reports.
    print.items.assign(items, items + std::clamp(size, 0, int(kMaxItems)));
    chromaprint_dealloc(items);
    const auto envelope = QByteArray::fromBase64Encoding(lines[3].trimmed(), QByteArray::AbortOnBase64DecodingErrors);
    // An envelope shorter than the limit is accepted, even an empty one, since a short recording
    // has fewer milliseconds.
    if (print.items.empty() || !envelope || envelope.decoded.size() > kEnvelopeMs)
        return std::nullopt;
    print.envelope.assign(envelope.decoded.begin(), envelope.decoded.end());
    return print;
}

} // namespace loopdeck
