// loopdeck-cli decode FILE [--start BYTES] [--end BYTES] -o OUT.wav|OUT.raw
// Writes a range of the decoded PCM (byte offsets, end exclusive, aligned down to a
// whole frame) as a 16-bit WAV file or as bare samples. An output that is neither
// .wav nor .raw, such as /dev/null, gets bare samples too.

#include "cli/Commands.h"

#include "audio/engine/DecodeStream.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace loopdeck::cli {

namespace {

struct FileCloser
{
    void operator()(std::FILE *f) const { std::fclose(f); }
};

bool parseBytes(const char *text, std::int64_t &value)
{
    char *end = nullptr;
    errno = 0;
    const long long v = std::strtoll(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || v < 0)
        return false;
    value = v;
    return true;
}

bool endsWith(const std::string &s, const char *suffix)
{
    const std::size_t n = std::strlen(suffix);
    return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
}

void putLe(std::uint8_t *p, std::uint32_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        p[i] = std::uint8_t(v >> (8 * i));
}

// The canonical 44-byte header of a 16-bit PCM WAV file.
void wavHeader(std::uint8_t (&h)[44], const audio::ChannelInfo &info, std::uint32_t dataBytes)
{
    std::memcpy(h, "RIFF", 4);
    putLe(h + 4, 36 + dataBytes, 4);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    putLe(h + 16, 16, 4);
    putLe(h + 20, 1, 2);
    putLe(h + 22, std::uint32_t(info.channels), 2);
    putLe(h + 24, std::uint32_t(info.rate), 4);
    putLe(h + 28, std::uint32_t(info.rate * info.bytesPerFrame()), 4);
    putLe(h + 32, std::uint32_t(info.bytesPerFrame()), 2);
    putLe(h + 34, 16, 2);
    std::memcpy(h + 36, "data", 4);
    putLe(h + 40, dataBytes, 4);
}

} // namespace

int runDecode(int argc, char *argv[])
{
    const char *path = nullptr;
    const char *out = nullptr;
    std::int64_t start = 0, end = -1;
    for (int i = 0; i < argc; ++i) {
        const bool hasValue = i + 1 < argc;
        if (std::strcmp(argv[i], "--start") == 0 && hasValue) {
            if (!parseBytes(argv[++i], start))
                return fail("bad --start '%s'", argv[i]);
        } else if (std::strcmp(argv[i], "--end") == 0 && hasValue) {
            if (!parseBytes(argv[++i], end))
                return fail("bad --end '%s'", argv[i]);
        } else if (std::strcmp(argv[i], "-o") == 0 && hasValue) {
            out = argv[++i];
        } else if (argv[i][0] != '-' && !path) {
            path = argv[i];
        } else {
            return fail("usage: loopdeck-cli decode FILE [--start BYTES] [--end BYTES] -o OUT.wav|OUT.raw");
        }
    }
    if (!path || !out)
        return fail("usage: loopdeck-cli decode FILE [--start BYTES] [--end BYTES] -o OUT.wav|OUT.raw");

    const auto stream = audio::openDecodeStream(path);
    if (!stream->isValid())
        return fail("cannot open '%s' as audio", path);
    const audio::ChannelInfo info = stream->info();
    const int bpf = info.bytesPerFrame();
    if (end < 0)
        end = stream->length();
    if (start > end || end > stream->length())
        return fail("range %" PRId64 "..%" PRId64 " is outside 0..%" PRId64, start, end, stream->length());
    start -= start % bpf;
    end -= end % bpf;
    const bool wav = endsWith(out, ".wav");
    if (wav && end - start > 0xFFFFFFFFLL - 36)
        return fail("range too long for a WAV file");
    if (!stream->seek(start))
        return fail("cannot seek to byte %" PRId64, start);

    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(out, "wb"));
    if (!file)
        return fail("cannot write '%s': %s", out, std::strerror(errno));
    if (wav) {
        std::uint8_t header[44];
        wavHeader(header, info, std::uint32_t(end - start));
        if (std::fwrite(header, 1, sizeof header, file.get()) != sizeof header)
            return fail("cannot write '%s': %s", out, std::strerror(errno));
    }

    constexpr int kBlock = 8192;
    std::vector<std::int16_t> buf(std::size_t(kBlock) * info.channels);
    std::int64_t left = (end - start) / bpf;
    while (left > 0) {
        const int want = int(std::min<std::int64_t>(kBlock, left));
        const int got = stream->read(buf.data(), want);
        if (got <= 0)
            return fail("decoding '%s' stopped %" PRId64 " bytes before the end of the range", path, left * bpf);
        if (std::fwrite(buf.data(), std::size_t(bpf), std::size_t(got), file.get()) != std::size_t(got))
            return fail("cannot write '%s': %s", out, std::strerror(errno));
        left -= got;
    }
    if (std::fclose(file.release()) != 0)
        return fail("cannot write '%s': %s", out, std::strerror(errno));
    return 0;
}

} // namespace loopdeck::cli
