// loopdeck-cli export FILE --regions [--markers-from-store] [--data-dir DIR]
//                   [sound and format options of render] -o DIR/NAME.EXT
// Writes every region between the file's stored markers as DIR/k-NAME.EXT, k
// numbered from 1 with the digits the region count needs, all or none: a failure
// leaves no new file.

#include "cli/CliArgs.h"
#include "common/PathCodec.h"
#include "cli/CliExport.h"
#include "cli/Commands.h"

#include "audio/engine/SourceFactory.h"
#include "common/DataFolder.h"
#include "export/ExportJob.h"
#include "markers/MarkerStore.h"

#include <QCoreApplication>
#include <QFile>
#include <QStandardPaths>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace loopdeck::cli {

int runExport(int argc, char *argv[])
{
    std::string error;
    const std::optional<ExportArgs> args = parseExportArgs(argc, argv, &error);
    if (!args)
        return usageError("%s", error.c_str());
    const RenderArgs &r = args->render;
    std::optional<RenderJob::Settings> settings = renderSettingsOf(r, &error);
    if (!settings)
        return fail("%s", error.c_str());
    const std::optional<EncodeSettings> encode = encodeSettingsOf(r, r.out, &error);
    if (!encode)
        return usageError("%s", error.c_str());

    // The markers are found as the player finds them: by the file's name and
    // decoded length in the data folder's markers/.
    const audio::OpenedSource source = audio::openSource(r.path);
    if (!source.ok())
        return fail("cannot open '%s' as audio", r.path);
    const std::int64_t length = source.stream->length();
    const int bytesPerFrame = source.stream->info().bytesPerFrame();
    const QString folder = DataFolder::resolve(
        r.dataDir ? QString::fromLocal8Bit(r.dataDir) : QString(), QCoreApplication::applicationDirPath(),
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + u"/Loopdeck"_s);
    const MarkerStore store(DataFolder(folder).markersFolder());
    const QString audioPath = decodePath(r.path);
    std::vector<std::int64_t> positions;
    if (const auto loaded = store.load(store.pathFor(audioPath, length))) {
        for (const MarkerRecord &m : loaded->markers)
            positions.push_back(m.position);
    }

    ExportJob::Request request;
    request.render = std::move(*settings);
    request.encode = *encode;
    request.targets = ExportJob::regions(decodePath(r.out), ExportJob::regionBounds(positions, length, bytesPerFrame));
    const std::vector<ExportJob::Target> targets = request.targets;
    ExportJob job(std::move(request));
    const ExportJob::Result result = job.run();
    if (result.status != ExportJob::Status::Done)
        return fail("%s", result.message.toUtf8().constData());
    for (const ExportJob::Target &t : targets)
        std::printf("%s\n", encodePath(t.path).constData());
    return 0;
}

} // namespace loopdeck::cli
