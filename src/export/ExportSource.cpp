/*
 * Turns the session's state and one export command into a job request, reading the source's
 * callbacks at the time of the call. The sound is taken first, then adjusted by the routine and
 * the kind of export.
 */
#include "export/ExportSource.h"

namespace loopdeck {

ExportJob::Request exportRequest(const ExportSource &source, ExportKind kind, const QString &chosen,
                                 std::int64_t loops, const std::optional<RenderJob::TrainerPlan> &routine,
                                 const EncodeSettings &encode)
{
    ExportJob::Request request;
    request.render = source.sound();
    if (routine)
        request.render.trainer = *routine;
    request.encode = encode;
    switch (kind) {
    case ExportKind::WholeFile:
        request.targets = ExportJob::wholeFile(chosen);
        break;
    case ExportKind::Loop: {
        const auto [start, end] = source.loop();
        request.targets = ExportJob::loop(chosen, start, end, loops);
        // An unset callback counts as not looping and keeps the decay tail; the first test also
        // prevents calling an empty function, which would throw.
        request.render.midiDecayTail = !(source.looping && source.looping());
        break;
    }
    case ExportKind::Regions:
        request.targets = ExportJob::regions(
            chosen, ExportJob::regionBounds(source.markerPositions(), source.streamLength(),
                                            source.format().bytesPerFrame()));
        break;
    }
    return request;
}

} // namespace loopdeck
