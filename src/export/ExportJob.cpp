/*
 * Plans the targets of an export and carries them out in three passes. The first pass checks every
 * destination, the second renders each target into its own staged file, and the last syncs all
 * staged files before publishing them one by one. The outputs vector runs parallel to the
 * request's targets, index for index, and owns the staged files throughout. A failure or a noticed
 * cancel leaves through one of two lambdas that discard what was staged, so nothing is published
 * unless all targets rendered and synced.
 */
#include "export/ExportJob.h"
#include "common/PathCodec.h"

#include "export/WavExportSink.h"

#include "common/AtomicFile.h"
#include "common/StagedFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

using namespace Qt::StringLiterals;

namespace loopdeck {

namespace {

QString quoted(const QString &path)
{
    return u"\u201C"_s + QDir::toNativeSeparators(displayPath(path)) + u"\u201D"_s;
}

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Where an output really goes: through a link to the file it names, so
// exporting to a link replaces the file and keeps the link.
QString resolvedPath(const QString &path)
{
    // By the bytes of the names: a folder or file whose name is not text is
    // found too (common/PathCodec.h).
    const QString absolute = QFileInfo(path).absoluteFilePath();
    // An existing file, or a link to one, resolves here in one step. Otherwise only the folder is
    // resolved below and the last name is put back on, since a new output has no real path yet.
    if (const QString real = realPathAt(absolute); !real.isEmpty())
        return real;
    // The minimum of 1 keeps the root: in "/a.wav" the slash is at 0, and left(1) gives "/" where
    // left(0) would give an empty path.
    const qsizetype slash = absolute.lastIndexOf(u'/');
    const QString folder = realPathAt(absolute.left(std::max<qsizetype>(slash, 1)));
    if (folder.isEmpty())
        return absolute;
    return (folder.endsWith(u'/') ? folder : folder + u'/') + absolute.mid(slash + 1);
}

struct Output
{
    QString finalPath;
    // The output while it is written: without a name where the file system
    // allows, and removed unless it was published.
    std::unique_ptr<StagedFile> staged;
};

} // namespace

std::vector<ExportJob::Target> ExportJob::wholeFile(const QString &path)
{
    // An end of -1 stands for the end of the file, so the length need not be known here.
    return {Target{path, 0, -1, 1}};
}

std::vector<ExportJob::Target> ExportJob::loop(const QString &path, std::int64_t start, std::int64_t end,
                                               std::int64_t loops)
{
    // A count below 1 becomes one pass, so 0 loops still writes the range once.
    return {Target{path, start, end, std::max<std::int64_t>(1, loops)}};
}

std::vector<std::int64_t> ExportJob::regionBounds(const std::vector<std::int64_t> &markerPositions,
                                                  std::int64_t streamLength, int bytesPerFrame)
{
    // At least 1, because a frame size of 0 would divide by zero in the remainders below.
    const std::int64_t bpf = std::max(1, bytesPerFrame);
    const std::int64_t end = streamLength - streamLength % bpf;
    std::vector<std::int64_t> bounds{0};
    for (std::int64_t p : markerPositions) {
        p -= p % bpf;
        // With 4-byte frames and a length of 4002, end is 4000. A marker at 1003 moves down to
        // 1000 and stays; one at 3998 moves to 3996, which is not below 3996, and is dropped.
        if (p > 0 && p < end - bpf)
            bounds.push_back(p);
    }
    bounds.push_back(end);
    std::sort(bounds.begin(), bounds.end());
    // Two markers inside the same frame align to one position, so duplicates go here; unique needs
    // the sorted order. An empty stream gives 0 twice, which shrinks to a single bound and returns
    // no regions.
    bounds.erase(std::unique(bounds.begin(), bounds.end()), bounds.end());
    if (bounds.size() < 2)
        return {};
    return bounds;
}

std::vector<ExportJob::Target> ExportJob::regions(const QString &chosenPath, const std::vector<std::int64_t> &bounds)
{
    std::vector<Target> targets;
    if (bounds.size() < 2)
        return targets;
    // Each region lies between two neighbouring bounds, so there is one fewer region than bounds:
    // 0, 1000, 4000 gives 0 to 1000 and 1000 to 4000.
    const int count = int(bounds.size()) - 1;
    const int digits = int(QString::number(count).size());
    const QFileInfo chosen(chosenPath);
    const QString folder = chosen.path();
    for (int k = 1; k <= count; ++k) {
        const QString name = QString::number(k).rightJustified(digits, u'0') + u'-' + chosen.fileName();
        targets.push_back(Target{QDir(folder).filePath(name), bounds[std::size_t(k - 1)], bounds[std::size_t(k)], 1});
    }
    return targets;
}

ExportJob::ExportJob(Request request)
    : m_request(std::move(request))
{
}

ExportJob::Result ExportJob::run()
{
    Result result;
    std::vector<Output> outputs;
    auto removeTemporaries = [&outputs] {
        for (Output &o : outputs) {
            if (o.staged)
                o.staged->discard();
        }
    };
    // Discards the staged files first, then returns a copy of the result, so a caller can write
    // "return failed(...)" at the point of the error.
    auto failed = [&](const QString &path, const QString &message) {
        removeTemporaries();
        result.status = Status::Failed;
        result.failedPath = path;
        result.message = message;
        return result;
    };
    auto cancelled = [&] {
        removeTemporaries();
        result.status = Status::Cancelled;
        return result;
    };

    const QString source = decodePath(QByteArray::fromStdString(m_request.render.sourcePath));
    // Resolved once, before any output is published, and compared with the resolved output paths.
    // The match is noted during the check, so replacedSource can be set in a failed or cancelled
    // result too; read it together with the status.
    const QString realSource = realPathAt(source);
    const int count = int(m_request.targets.size());
    if (count == 0)
        return failed(QString(), u"There is nothing to export."_s);

    // Every output's place is checked before anything is rendered.
    for (const Target &t : m_request.targets) {
        Output o;
        o.finalPath = resolvedPath(t.path);
        if (isFolderAt(o.finalPath))
            return failed(t.path, u"Cannot write %1: it is a folder."_s.arg(quoted(t.path)));
        if (!isFolderAt(QFileInfo(o.finalPath).absolutePath()))
            return failed(t.path, u"Cannot write %1: the folder does not exist."_s.arg(quoted(t.path)));
        // Letter case counts on this platform: only the same real path is the source.
        if (!realSource.isEmpty() && o.finalPath == realSource)
            result.replacedSource = true;
        outputs.push_back(std::move(o));
    }

    for (int k = 0; k < count; ++k) {
        if (m_cancel.load())
            return cancelled();
        const Target &t = m_request.targets[std::size_t(k)];
        Output &o = outputs[std::size_t(k)];
        if (const int error = testhooks::injectedFileFault(testhooks::FileStep::Create, o.finalPath))
            return failed(t.path, u"Cannot write %1: %2."_s.arg(quoted(t.path), systemError(error)));
        // Stored in the output before create() is called, so the discard in failed() reaches this
        // file as well when creation goes wrong.
        o.staged = std::make_unique<StagedFile>();
        if (const int error = o.staged->create(o.finalPath))
            return failed(t.path, u"Cannot write %1: %2."_s.arg(quoted(t.path), systemError(error)));
        // A fresh copy for each target: the sound stays the same, while range and passes are
        // replaced by the target's own.
        RenderJob::Settings settings = m_request.render;
        settings.start = t.start;
        settings.end = t.end;
        settings.loops = t.loops;
        RenderJob job(std::move(settings));
        // Progress doubles as the place where a cancel is noticed during rendering: the flag set
        // by another thread is passed on to the job from its own callback. The job then reports
        // Cancelled, which is handled in the switch below.
        job.setProgress([&](std::int64_t done, std::int64_t total) {
            if (m_cancel.load())
                job.cancel();
            if (m_progress)
                m_progress(k + 1, count, done, total);
        });
        // Made anew for each target and destroyed at the end of this loop pass, so no encoder
        // still holds the staged file when the sync pass begins.
        const auto sink = makeExportSink(o.staged->writerPath().toStdString(), m_request.encode);
        const RenderJob::Result r = job.run(*sink);
        const QString why = QString::fromStdString(r.reason);
        switch (r.status) {
        case RenderJob::Status::Done:
            break;
        case RenderJob::Status::Cancelled:
            return cancelled();
        case RenderJob::Status::OpenFailed:
            // Open and early-stop failures name the source as the failed path; the other cases
            // name the output.
            return failed(source, why.isEmpty() ? u"Cannot open %1 as audio."_s.arg(quoted(source))
                                                : u"Cannot open %1 as audio: %2."_s.arg(quoted(source), why));
        case RenderJob::Status::BadRange:
            return failed(t.path, u"Cannot write %1: the range is empty or outside the file."_s.arg(quoted(t.path)));
        case RenderJob::Status::RangeTooShort:
            return failed(t.path, u"Cannot write %1: the loop is too short to repeat."_s.arg(quoted(t.path)));
        case RenderJob::Status::TooLong:
            return failed(t.path, u"Cannot write %1: too long for a %2 file."_s.arg(
                                      quoted(t.path), QString::fromLatin1(extensionOf(m_request.encode.format)).toUpper()));
        case RenderJob::Status::SinkFailed:
            return failed(t.path, u"Cannot write %1: %2."_s.arg(quoted(t.path), why));
        case RenderJob::Status::StoppedEarly:
            return failed(source, u"Reading %1 stopped early; %2 was not written."_s.arg(quoted(source), quoted(t.path)));
        }
    }

    // Every output is complete: make them durable, then give them their names.
    for (std::size_t k = 0; k < outputs.size(); ++k) {
        // All syncs come before the first publish, so an error here still leaves every destination
        // as it was. The cancel flag is no longer read from this point on.
        Output &o = outputs[k];
        const QString &shown = m_request.targets[k].path;
        int error = testhooks::injectedFileFault(testhooks::FileStep::Sync, o.finalPath);
        if (!error)
            error = o.staged->sync(StagedFile::modeFor(o.finalPath));
        if (error)
            return failed(shown, u"Cannot write %1: %2."_s.arg(quoted(shown), systemError(error)));
    }
    for (std::size_t k = 0; k < outputs.size(); ++k) {
        Output &o = outputs[k];
        const QString &shown = m_request.targets[k].path;
        int error = testhooks::injectedFileFault(testhooks::FileStep::Rename, o.finalPath);
        if (!error)
            error = o.staged->publish();
        // Outputs published earlier in this loop stay in place. If the third of three fails, k is
        // 2 and the message adds "2 of 3 files were already in place."
        if (error) {
            QString message = u"Cannot write %1: %2."_s.arg(quoted(shown), systemError(error));
            if (k > 0)
                message += u" %1 of %2 files were already in place."_s.arg(k).arg(outputs.size());
            return failed(shown, message);
        }
        o.staged->syncFolder();
    }
    return result;
}

} // namespace loopdeck
