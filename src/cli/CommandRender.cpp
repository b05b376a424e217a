// loopdeck-cli render FILE [range: cli/CliRange.h] [--loops N] [--speed PERCENT]
//                          [--pitch SEMITONES] [--rpm FACTOR] [--preset N|NAME [--data-dir DIR]]
//                          [--quality fast|best|voice] [--rate HZ] [--mono] [--bitrate KBPS] [--quality Q]
//                          -o OUT.wav|.mp3|.ogg|.wma|.raw
// Reads the arguments into an export of one file, which plays the range as the
// player's loop for N passes and writes what it renders in the format the name
// asks for; a .raw name gets the bare rendered samples.

#include "cli/CliArgs.h"
#include "common/PathCodec.h"
#include "cli/CliExport.h"
#include "cli/CliOutput.h"
#include "cli/CliSupport.h"
#include "cli/Commands.h"

#include "audio/engine/PcmFileWriter.h"
#include "audio/engine/SourceFactory.h"
#include "export/ExportJob.h"

#include <QFile>

#include <cinttypes>
#include <optional>
#include <string>

namespace loopdeck::cli {

namespace {

// Bare samples, for measuring and for piping into other tools.
int renderRaw(const RenderJob::Settings &settings, const char *out)
{
    OutputFile output;
    std::string error;
    if (!output.prepare(out, &error))
        return fail("%s", error.c_str());
    audio::PcmFileWriter writer(output.writerPath(), audio::PcmFileWriter::Container::Raw);
    RenderJob job(settings);
    const RenderJob::Result r = job.run(writer);
    switch (r.status) {
    case RenderJob::Status::Done:
        if (!output.commit(&error))
            return fail("%s", error.c_str());
        return 0;
    case RenderJob::Status::OpenFailed:
        return fail("cannot open '%s' as audio", settings.sourcePath.c_str());
    case RenderJob::Status::BadRange:
        return fail("range %" PRId64 "..%" PRId64 " is empty or outside 0..%" PRId64, r.start, r.end, r.length);
    case RenderJob::Status::RangeTooShort:
        return fail("range %" PRId64 "..%" PRId64 " is too short to loop (the player loops 0.1 s at least, "
                    "in a file longer than 0.3 s)",
                    r.start, r.end);
    case RenderJob::Status::TooLong:
    case RenderJob::Status::SinkFailed:
        return fail("cannot write '%s': %s", out, r.reason.c_str());
    case RenderJob::Status::StoppedEarly:
        return fail("rendering '%s' stopped %" PRId64 " frames early", settings.sourcePath.c_str(), r.missing);
    case RenderJob::Status::Cancelled:
        break;
    }
    return fail("rendering '%s' was cancelled", settings.sourcePath.c_str());
}

} // namespace

int runRender(int argc, char *argv[])
{
    std::string error;
    std::optional<RenderArgs> args = parseRenderArgs(argc, argv, &error);
    if (!args)
        return usageError("%s", error.c_str());
    if (args->range.needsSource()) {
        // Times and stored markers need the file's rate and length.
        const audio::OpenedSource source = audio::openSource(args->path);
        if (!source.ok())
            return fail("cannot open '%s' as audio", args->path);
        const audio::ChannelInfo info = source.stream->info();
        const std::optional<ByteRange> range = resolveRange(
            args->range, args->path, {source.stream->length(), info.rate, info.bytesPerFrame()}, args->dataDir, &error);
        if (!range)
            return usageError("%s", error.c_str());
        args->range.start = range->start;
        args->range.end = range->end;
    }
    std::optional<RenderJob::Settings> settings = renderSettingsOf(*args, &error);
    if (!settings)
        return fail("%s", error.c_str());
    if (endsWith(args->out, ".raw"))
        return renderRaw(*settings, args->out);
    const std::optional<EncodeSettings> encode = encodeSettingsOf(*args, args->out, &error);
    if (!encode)
        return usageError("%s", error.c_str());

    ExportJob::Request request;
    request.render = std::move(*settings);
    request.encode = *encode;
    request.targets = ExportJob::loop(decodePath(args->out), args->range.start, args->range.end, args->loops);
    ExportJob job(std::move(request));
    const ExportJob::Result r = job.run();
    if (r.status != ExportJob::Status::Done)
        return fail("%s", r.message.toUtf8().constData());
    return 0;
}

} // namespace loopdeck::cli
