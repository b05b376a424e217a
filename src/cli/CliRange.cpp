/*
 * Resolves a range given as times, frames, a marker, a region or the stored loop into byte
 * positions on whole frames. resolveRange takes one kind of option after another and writes into
 * the same start and end, then checks that the range is not empty. Marker, region and loop share
 * one StoredMarkers object, which reads the store on first use and so leaves it alone for plain
 * times. An end of -1 means up to the end of the stream.
 */
#include "cli/CliRange.h"

#include "cli/CliSupport.h"
#include "audio/LoopRestart.h"
#include "common/DataFolder.h"
#include "common/PathCodec.h"
#include "common/TimeFormat.h"
#include "export/ExportJob.h"
#include "markers/MarkerStore.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <set>
#include <utility>
#include <vector>

namespace loopdeck::cli {

namespace {

// Empty text gives false, so a lone "f" is no frame and an empty --region is no number.
bool allDigits(const char *text)
{
    if (!*text)
        return false;
    for (const char *c = text; *c; ++c) {
        if (*c < '0' || *c > '9')
            return false;
    }
    return true;
}

// "1:23.456" of a frame, for messages.
std::string timeOfFrame(std::int64_t frame, int rate)
{
    // The cast comes first so that the division by the rate keeps the fraction; formatTime is
    // given a fraction of a day.
    return formatTime(true, double(frame) / rate / kSecondsPerDay).toStdString();
}

// The stored markers of one file, read once and as the player reads them: a
// line at a position an earlier line has is skipped.
class StoredMarkers
{
public:
    // Nothing is read yet. Only the pointers are kept, so both texts must outlive this object.
    StoredMarkers(const char *audioPath, std::int64_t length, const char *dataDir)
        : m_audioPath(audioPath), m_length(length), m_dataDir(dataDir)
    {
    }

    // Nothing and *error when the file has no markers stored.
    const std::vector<MarkerRecord> *get(std::string *error)
    {
        if (!m_read) {
            // Set before loading, so a store that is missing or fails to load is not tried again;
            // m_markers stays empty and a later call reports the same error.
            m_read = true;
            const MarkerStore store(DataFolder(dataFolderOf(m_dataDir)).markersFolder());
            const QString path = store.pathFor(decodePath(m_audioPath), m_length);
            if (const auto loaded = path.isEmpty() ? std::nullopt : store.load(path)) {
                std::set<std::int64_t> seen;
                for (const MarkerRecord &m : loaded->markers) {
                    if (seen.insert(m.position).second)
                        m_markers.push_back(m);
                }
            }
        }
        if (m_markers.empty()) {
            *error = std::string("no markers are stored for '") + m_audioPath + "' in the data folder "
                   + displayPath(dataFolderOf(m_dataDir)).toStdString()
                   + " (the player stores them with Ctrl+S; --data-dir names another folder)";
            return nullptr;
        }
        // Valid as long as this object lives: the list does not change after the first read.
        return &m_markers;
    }

    // The markers named so: exact first, then ignoring letter case. Nothing and
    // *error when none or several are.
    std::optional<MarkerRecord> named(const char *option, const char *name, std::string *error)
    {
        const std::vector<MarkerRecord> *markers = get(error);
        if (!markers)
            return std::nullopt;
        const QString wanted = QString::fromUtf8(name);
        // A single exact match wins before letter case is ignored. With markers "Solo" and "solo",
        // the name "solo" finds one in the first pass, while "SOLO" finds none there and two in
        // the second, and is refused.
        for (Qt::CaseSensitivity cs : {Qt::CaseSensitive, Qt::CaseInsensitive}) {
            std::vector<const MarkerRecord *> found;
            for (const MarkerRecord &m : *markers) {
                if (m.markerName.compare(wanted, cs) == 0)
                    found.push_back(&m);
            }
            if (found.size() == 1)
                return *found.front();
            if (found.size() > 1) {
                *error = std::string(option) + " '" + name + "': " + std::to_string(found.size())
                       + " stored markers have that name";
                return std::nullopt;
            }
        }
        *error = std::string(option) + " '" + name + "': no stored marker has that name";
        return std::nullopt;
    }

private:
    const char *m_audioPath;
    std::int64_t m_length;
    const char *m_dataDir;
    bool m_read = false;
    std::vector<MarkerRecord> m_markers;
};

} // namespace

// shape gives the stream's length in bytes, its rate and its bytes per frame. Except for ranges
// that need no source, the result has a start before its end.
std::optional<ByteRange> resolveRange(const RangeArgs &range, const char *audioPath, const SourceShape &shape,
                                      const char *dataDir, std::string *error)
{
    ByteRange r{range.start, range.end};
    // Plain byte positions go back as given, without rounding or the empty-range check below.
    if (!range.needsSource())
        return r;
    const int bpf = shape.bytesPerFrame;
    // The division drops an incomplete last frame: 1003 bytes at 4 bytes per frame are 250 frames,
    // and streamEnd is 1000.
    const std::int64_t frames = shape.length / bpf;
    const std::int64_t streamEnd = frames * bpf;
    const std::string fileName = displayPath(QFileInfo(decodePath(audioPath)).fileName()).toStdString();

    // A time or a frame as a byte position, never past the end.
    const auto position = [&](const char *option, const char *text) -> std::optional<std::int64_t> {
        std::int64_t frame = 0;
        if (text[0] == '-') {
            *error = std::string(option) + " " + text + ": a time cannot be negative";
            return std::nullopt;
        }
        if (text[0] == 'f' && allDigits(text + 1) && parseBytes(text + 1, frame)) {
            // a frame, exact
        } else if (const std::optional<TypedTime> time = parseTime(text)) {
            frame = nearestFrame(*time, shape.rate);
        } else {
            *error = std::string(option) + " '" + text
                   + "' is neither a time (83.5, 1:23.5, 1:02:03.25) nor a frame (f3682350)";
            return std::nullopt;
        }
        // The frame just behind the last one is let through, since --to may name the very end; as
        // a start it fails the empty-range check below.
        if (frame > frames) {
            *error = std::string(option) + " " + text + " is past the end of '" + fileName + "' ("
                   + timeOfFrame(frames, shape.rate) + ", frame " + std::to_string(frames) + ")";
            return std::nullopt;
        }
        // With 4 bytes per frame, f44100 becomes byte 176400.
        return frame * bpf;
    };

    StoredMarkers stored(audioPath, shape.length, dataDir);
    if (range.from) {
        const auto p = position("--from", range.from);
        if (!p)
            return std::nullopt;
        r.start = *p;
    }
    if (range.to) {
        const auto p = position("--to", range.to);
        if (!p)
            return std::nullopt;
        r.end = *p;
    }
    if (range.marker) {
        const auto m = stored.named("--marker", range.marker, error);
        if (!m)
            return std::nullopt;
        if (m->position >= streamEnd) {
            *error = std::string("--marker '") + range.marker + "' lies past the end of '" + fileName + "'";
            return std::nullopt;
        }
        // Rounds down to the start of the frame: at 4 bytes per frame, position 1003 becomes 1000.
        r.start = m->position - m->position % bpf;
    }
    if (range.region) {
        const std::vector<MarkerRecord> *markers = stored.get(error);
        if (!markers)
            return std::nullopt;
        // The regions export --regions writes, numbered as it numbers them.
        std::vector<std::int64_t> positions;
        for (const MarkerRecord &m : *markers)
            positions.push_back(m.position);
        const std::vector<std::int64_t> bounds = ExportJob::regionBounds(positions, shape.length, bpf);
        // n regions have n + 1 bounds. The size is made signed before subtracting, so an empty
        // list gives -1 and not a huge number.
        const std::int64_t count = std::int64_t(bounds.size()) - 1;
        if (count < 1) {
            *error = std::string("--region: '") + fileName + "' is too short for regions";
            return std::nullopt;
        }
        std::int64_t k = 0;
        // Digits are read as a region number, so a marker whose name is all digits cannot be
        // chosen here by name.
        if (allDigits(range.region)) {
            if (!parseBytes(range.region, k) || k < 1 || k > count) {
                *error = std::string("--region ") + range.region + ": '" + fileName + "' has regions 1 to "
                       + std::to_string(count);
                return std::nullopt;
            }
        } else {
            const auto m = stored.named("--region", range.region, error);
            if (!m)
                return std::nullopt;
            const std::int64_t p = m->position - m->position % bpf;
            // The last bound ends the last region and starts none, so it is left out of the
            // search. With bounds 0, 400 and 1000 and 4-byte frames, a marker at 403 rounds to
            // 400, is found at index 1 and gives region 2, bytes 400 to 1000.
            const auto at = std::find(bounds.begin(), bounds.end() - 1, p);
            if (at == bounds.end() - 1) {
                *error = std::string("--region '") + range.region + "': the marker sits at the end of '" + fileName
                       + "' and starts no region";
                return std::nullopt;
            }
            k = (at - bounds.begin()) + 1;
        }
        r.start = bounds[std::size_t(k - 1)];
        r.end = bounds[std::size_t(k)];
    }
    if (range.loop) {
        const std::vector<MarkerRecord> *markers = stored.get(error);
        if (!markers)
            return std::nullopt;
        // As the player sets its loop from a store: the whole file first, then
        // the last flagged start and end; a region shorter than 0.1 s falls back
        // to the whole file.
        std::optional<std::int64_t> loopStart, loopEnd;
        for (const MarkerRecord &m : *markers) {
            if (m.isLoopStart)
                loopStart = m.position;
            if (m.isLoopEnd)
                loopEnd = m.position;
        }
        if (!loopStart && !loopEnd) {
            *error = std::string("--loop: no loop is stored for '") + fileName
                   + "' (its stored markers carry no loop start or end)";
            return std::nullopt;
        }
        const std::int64_t wholeEnd = shape.length - 1;
        // One flag is enough: the missing side takes the first or the last byte of the file.
        std::int64_t start = loopStart.value_or(0), end = loopEnd.value_or(wholeEnd);
        const std::int64_t shortest = std::int64_t(std::floor(LoopRestart::kShortest * shape.rate)) * bpf;
        // At 48000 Hz and 4 bytes per frame, 0.1 s is 4800 frames or 19200 bytes. An end before
        // the start gives a negative length and falls back as well.
        if (end - start < shortest) {
            start = 0;
            end = wholeEnd;
        }
        // The whole-file loop ends at the last byte: it plays the whole file.
        r.start = start - start % bpf;
        // Rounding wholeEnd down would lose the last frame: in 1000 bytes of 4-byte frames, 999
        // would become 996.
        r.end = end == wholeEnd ? -1 : end - end % bpf;
    }

    // The open end is replaced for this check and its message only; the caller still receives -1.
    const std::int64_t end = r.end < 0 ? streamEnd : r.end;
    if (r.start >= end) {
        *error = "the range " + timeOfFrame(r.start / bpf, shape.rate) + " to " + timeOfFrame(end / bpf, shape.rate)
               + " (frames " + std::to_string(r.start / bpf) + " to " + std::to_string(end / bpf)
               + ") is empty: the start must come before the end";
        return std::nullopt;
    }
    return r;
}

} // namespace loopdeck::cli
