// loopdeck-cli decode FILE [range: cli/CliRange.h] [--data-dir DIR] -o OUT.wav|OUT.raw
// Writes a range of the decoded PCM (byte offsets, end exclusive, aligned down to a
// whole frame; or times, frames, stored markers) as a 16-bit WAV file or as bare
// samples. An output that is neither .wav nor .raw, such as /dev/null, gets bare
// samples too. The file appears only when complete (cli/CliOutput.h).

#include "cli/CliArgs.h"
#include "cli/CliOutput.h"
#include "cli/CliSupport.h"
#include "cli/Commands.h"

#include "audio/engine/PcmFileWriter.h"
#include "audio/engine/SourceFactory.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace loopdeck::cli {

int runDecode(int argc, char *argv[])
{
    std::string error;
    const std::optional<DecodeArgs> args = parseDecodeArgs(argc, argv, &error);
    if (!args)
        return usageError("%s", error.c_str());
    const char *path = args->path;
    const char *out = args->out;

    const auto stream = audio::openSource(path).stream;
    if (!stream->isValid())
        return fail("cannot open '%s' as audio", path);
    const audio::ChannelInfo info = stream->info();
    const int bpf = info.bytesPerFrame();
    const std::optional<ByteRange> range =
        resolveRange(args->range, path, {stream->length(), info.rate, bpf}, args->dataDir, &error);
    if (!range)
        return usageError("%s", error.c_str());
    std::int64_t start = range->start, end = range->end;
    if (end < 0)
        end = stream->length();
    if (start > end || end > stream->length())
        return fail("range %" PRId64 "..%" PRId64 " is outside 0..%" PRId64, start, end, stream->length());
    start -= start % bpf;
    end -= end % bpf;
    const bool wav = endsWith(out, ".wav");
    if (wav && end - start > audio::PcmFileWriter::kMaxWavDataBytes)
        return fail("range too long for a WAV file");
    if (!stream->seek(start))
        return fail("cannot seek to byte %" PRId64, start);

    OutputFile output;
    if (!output.prepare(out, &error))
        return fail("%s", error.c_str());
    audio::PcmFileWriter writer(output.writerPath(),
                                wav ? audio::PcmFileWriter::Container::Wav : audio::PcmFileWriter::Container::Raw);
    if (!writer.open(info))
        return fail("cannot write '%s': %s", out, writer.error().c_str());
    constexpr int kBlock = 8192;
    std::vector<std::int16_t> buf(std::size_t(kBlock) * info.channels);
    std::int64_t left = (end - start) / bpf;
    while (left > 0) {
        const int want = int(std::min<std::int64_t>(kBlock, left));
        const int got = stream->read(buf.data(), want);
        if (got <= 0)
            return fail("decoding '%s' stopped %" PRId64 " bytes before the end of the range", path, left * bpf);
        if (!writer.write(buf.data(), got))
            return fail("cannot write '%s': %s", out, writer.error().c_str());
        left -= got;
    }
    if (!writer.finish())
        return fail("cannot write '%s': %s", out, writer.error().c_str());
    if (!output.commit(&error))
        return fail("%s", error.c_str());
    return 0;
}

} // namespace loopdeck::cli
