// loopdeck-cli markers FILE [--json] [--data-dir DIR]
//                          [--export OUT.cue|OUT.txt|OUT.json | --import IN... [--replace|--add]]
// Lists the file's stored markers, writes them for other tools, or brings
// markers from such files into the store, the one the player reads at open.

#include "cli/CliOutput.h"
#include "cli/CliSupport.h"
#include "cli/Commands.h"

#include "audio/engine/SourceFactory.h"
#include "common/DataFolder.h"
#include "common/PathCodec.h"
#include "export/ExportJob.h"
#include "markers/MarkerCollection.h"
#include "markers/MarkerInterchange.h"
#include "markers/MarkerStore.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>
#include <vector>

using namespace Qt::StringLiterals;

namespace loopdeck::cli {

namespace {

// Lists, exports or imports the markers stored for one audio file. The arguments are parsed and
// checked as a whole, then the audio is opened, because its decoded length is part of what finds
// the store. The stored records are read once and handed to the listing, the export or the import.
// Marker positions are byte offsets into the decoded stream, and dividing by the frame size gives
// frames. An import builds the new set in memory and saves it in one call; an export goes to a
// staged file that takes the requested name on commit.
struct MarkersArgs
{
    // The pointers in this struct are borrowed from argv and own nothing; null means the argument
    // was not given.
    const char *path = nullptr;
    bool json = false;
    const char *dataDir = nullptr;
    const char *exportTo = nullptr;
    // Command-line order is kept and matters: when two files name the same position, the earlier
    // one supplies the marker. A non-empty list is also what makes runMarkers import.
    std::vector<const char *> imports;
    bool replace = false, add = false;
};

// Collects the arguments in one pass and checks their combinations afterwards, so --add may stand
// before --import. Returns nullopt at the first problem with the message in *error, which stays
// untouched on success.
std::optional<MarkersArgs> parseMarkersArgs(int argc, char *argv[], std::string *error)
{
    MarkersArgs a;
    // Kept apart from the list so that --import without files can be told from no --import at all.
    bool importGiven = false;
    for (int i = 0; i < argc; ++i) {
        const char *arg = argv[i];
        // An option that needs a value but stands last fails its own test and falls through to the
        // "--" branch, which reports the missing value.
        const bool hasValue = i + 1 < argc;
        if (std::strcmp(arg, "--json") == 0) {
            a.json = true;
        } else if (std::strcmp(arg, "--replace") == 0) {
            a.replace = true;
        } else if (std::strcmp(arg, "--add") == 0) {
            a.add = true;
        } else if (std::strcmp(arg, "--data-dir") == 0 && hasValue) {
            // A repeated --data-dir overrides the earlier one, unlike --export, which is refused
            // the second time.
            a.dataDir = argv[++i];
        } else if (std::strcmp(arg, "--export") == 0 && hasValue) {
            if (a.exportTo) {
                *error = "--export is given twice";
                return std::nullopt;
            }
            a.exportTo = argv[++i];
        } else if (std::strcmp(arg, "--import") == 0) {
            // The audio file has to stand before --import or after a later option: with "--import
            // a.cue song.wav" both names become imports, path stays null and the command is
            // refused.
            importGiven = true;
            // Every following argument that is no option is a file to read.
            while (i + 1 < argc && std::strncmp(argv[i + 1], "--", 2) != 0)
                a.imports.push_back(argv[++i]);
        } else if (std::strncmp(arg, "--", 2) == 0) {
            *error = std::string("markers: unknown option or missing value: ") + arg;
            return std::nullopt;
        } else if (!a.path) {
            a.path = arg;
        } else {
            *error = std::string("markers takes one audio file; '") + arg
                   + "' is a second one (files to read follow --import)";
            return std::nullopt;
        }
    }
    if (!a.path) {
        *error = "markers needs an audio file";
        return std::nullopt;
    }
    if (importGiven && a.imports.empty()) {
        *error = "--import needs one or more files (.cue, .txt or .json)";
        return std::nullopt;
    }
    if (importGiven && a.exportTo) {
        *error = "--export and --import: use one";
        return std::nullopt;
    }
    if (a.replace && a.add) {
        *error = "--replace and --add: use one";
        return std::nullopt;
    }
    if ((a.replace || a.add) && !importGiven) {
        *error = std::string(a.replace ? "--replace" : "--add") + " goes with --import";
        return std::nullopt;
    }
    // A name with another ending is refused here, before the audio is opened or any import file is
    // read.
    for (const char *name : a.imports) {
        if (!interchange::formatOfPath(decodePath(name))) {
            *error = std::string("--import '") + name + "': the name must end in .cue, .txt or .json";
            return std::nullopt;
        }
    }
    // exportTo dereferences the result of formatOfPath without testing it and relies on this check
    // having passed.
    if (a.exportTo && !interchange::formatOfPath(decodePath(a.exportTo))) {
        *error = std::string("--export '") + a.exportTo
               + "': the name must end in .cue (CUE sheet), .txt (label track) or .json (practice file)";
        return std::nullopt;
    }
    return a;
}

// A name in a tab-separated row: the characters that would break the row escaped.
std::string rowField(const QString &name)
{
    std::string out;
    // Walking bytes is enough: in UTF-8 the bytes of a multi-byte character are all 0x80 or above
    // and cannot equal one of the escaped characters.
    for (const char c : name.toUtf8().toStdString()) {
        switch (c) {
        // The backslash is escaped too, so a name that holds a backslash followed by the letter t
        // stays distinct from a name that holds a real tab.
        case '\\': out += "\\\\"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        default: out += c;
        }
    }
    return out;
}

// The stored markers as the player reads them: a line at a position an
// earlier line has is skipped.
std::vector<MarkerRecord> storedMarkers(const MarkerStore &store, const QString &storePath)
{
    // An empty path and a store that does not load both end in an empty vector, so callers see
    // them as a file without markers.
    std::vector<MarkerRecord> markers;
    if (storePath.isEmpty())
        return markers;
    if (const auto loaded = store.load(storePath)) {
        // Keyed on the exact byte position; the first record at a position wins and the order of
        // the store is kept.
        std::set<std::int64_t> seen;
        for (const MarkerRecord &m : loaded->markers) {
            if (seen.insert(m.position).second)
                markers.push_back(m);
        }
    }
    return markers;
}

// Prints a row per marker in time order. The vector is taken by value because it is sorted here,
// while the caller's copy is const.
int list(const MarkersArgs &a, std::vector<MarkerRecord> markers, const interchange::AudioShape &shape)
{
    std::stable_sort(markers.begin(), markers.end(),
                     [](const MarkerRecord &x, const MarkerRecord &y) { return x.position < y.position; });
    // Regions numbered as export --regions and --region number them.
    std::vector<std::int64_t> positions;
    for (const MarkerRecord &m : markers)
        positions.push_back(m.position);
    // The last bound is treated below as the end of the final region, not as the start of another.
    const std::vector<std::int64_t> bounds = ExportJob::regionBounds(positions, shape.streamLength, shape.bytesPerFrame);
    QJsonArray rows;
    for (const MarkerRecord &m : markers) {
        // Integer division drops a partial frame: with 4 bytes per frame, position 10 gives frame
        // 2 and the aligned offset 8, which is what the bounds are searched for.
        const std::int64_t frame = m.position / shape.bytesPerFrame;
        const std::int64_t aligned = frame * shape.bytesPerFrame;
        // The search stops before the last bound, so "not found" is that bound itself. With bounds
        // 0, 400, 1000 a marker at 400 is found at index 1 and starts region 2, while one at 1000
        // starts none. Empty bounds are tested first because end() - 1 would be invalid there.
        const auto at = std::find(bounds.begin(), bounds.empty() ? bounds.end() : bounds.end() - 1, aligned);
        const bool startsRegion = !bounds.empty() && at != bounds.end() - 1;
        const std::int64_t region = startsRegion ? (at - bounds.begin()) + 1 : 0;
        if (a.json) {
            // JSON numbers are doubles, which hold frame counts exactly up to 2^53. A marker that
            // starts no region gets null, where the text row has "-".
            rows.append(QJsonObject{{u"name"_s, m.markerName},
                                    {u"seconds"_s, double(frame) / shape.rate},
                                    {u"frame"_s, double(frame)},
                                    {u"region"_s, startsRegion ? QJsonValue(double(region)) : QJsonValue()},
                                    {u"loopStart"_s, m.isLoopStart},
                                    {u"loopEnd"_s, m.isLoopEnd}});
        } else {
            std::printf("%s\t%s\t%lld\t%s\n", rowField(m.markerName).c_str(),
                        interchange::secondsText(frame, shape.rate).toUtf8().constData(),
                        static_cast<long long>(frame), startsRegion ? std::to_string(region).c_str() : "-");
        }
    }
    // Printed even without markers, so --json then yields an empty array where the text form
    // prints nothing.
    if (a.json)
        std::printf("%s", QJsonDocument(rows).toJson(QJsonDocument::Indented).constData());
    return 0;
}

// Builds the whole text in memory, writes it to the staged path and commits only after both the
// write and the close succeeded. Having no markers counts as a wrong command line and returns
// status 2.
int exportTo(const MarkersArgs &a, const std::vector<MarkerRecord> &markers, const interchange::AudioShape &shape)
{
    if (markers.empty())
        return usageError("no markers are stored for '%s' in the data folder %s (the player stores them with Ctrl+S; "
                          "--data-dir names another folder)",
                          a.path, displayPath(dataFolderOf(a.dataDir)).toUtf8().constData());
    const QString out = decodePath(a.exportTo);
    const QByteArray text = interchange::write(*interchange::formatOfPath(out), markers, shape,
                                               QFileInfo(decodePath(a.path)).fileName());
    OutputFile output;
    std::string error;
    if (!output.prepare(a.exportTo, &error))
        return fail("%s", error.c_str());
    // Opened by its bytes, as the other writers of loopdeck-cli open their outputs.
    std::FILE *file = std::fopen(output.writerPath().c_str(), "wb");
    const bool written = file && std::fwrite(text.constData(), 1, std::size_t(text.size()), file) == std::size_t(text.size());
    // Saved at once, because the fclose below may change errno before the message is built.
    const int writeErrno = errno;
    // Buffered data may reach the disk only at fclose, so a full disk can show up here after a
    // complete fwrite. The file is closed even when the write fell short.
    const bool closed = file && std::fclose(file) == 0;
    if (!written || !closed) {
        // Not committed: the staged file goes and an older OUT stays as it was.
        return fail("cannot write '%s': %s", a.exportTo, std::strerror(written ? errno : writeErrno));
    }
    if (!output.commit(&error))
        return fail("%s", error.c_str());
    return 0;
}

// Merges the files into a collection and saves it. With --add the stored markers go in first and
// therefore win a shared position; with --replace the collection starts empty. Each refusal
// returns before the save, so the store is left alone.
int import(const MarkersArgs &a, const MarkerStore &store, const QString &storePath,
           const std::vector<MarkerRecord> &stored, const interchange::AudioShape &shape)
{
    // A file without stored markers needs neither option, since there is nothing to drop or keep.
    if (!stored.empty() && !a.replace && !a.add)
        return usageError("'%s' has %zu stored markers: choose --replace (drop them) or --add (keep them and add these)",
                          a.path, stored.size());
    if (storePath.isEmpty())
        return fail("no marker store can be given to '%s' in the data folder", a.path);

    // Every file is read before anything is written: one refused file stores nothing.
    std::vector<interchange::ImportResult> read;
    for (const char *in : a.imports) {
        interchange::ImportResult r = interchange::importFile(decodePath(in), shape);
        if (r.error)
            return fail("%s", displayPath(*r.error).toUtf8().constData());
        read.push_back(std::move(r));
    }

    MarkerCollection collection;
    const bool keep = a.add;
    // Becomes true when a kept marker carries either loop flag; imported flags are then cleared as
    // a pair, so the two loops cannot mix.
    bool loopKept = false;
    if (keep) {
        for (const MarkerRecord &m : stored) {
            // addMarker gets only the position; assigning the whole record afterwards brings back
            // the name and the loop flags.
            const int index = collection.addMarker(m.position, false);
            if (index < 0)
                continue;
            collection.at(index) = m;
            loopKept = loopKept || m.isLoopStart || m.isLoopEnd;
        }
    }
    // With --add, stored markers at frames 0 and 100 and a file with 100 and 200 give one
    // imported, one merged and three stored. Duplicates found inside a file arrive already counted
    // in r.merged.
    int imported = 0, pastEnd = 0, merged = 0;
    for (const interchange::ImportResult &r : read) {
        pastEnd += r.pastEnd;
        merged += r.merged;
        for (const MarkerRecord &m : r.markers) {
            const int index = collection.addMarker(m.position, false);
            if (index < 0) {
                ++merged; // a position a kept marker or an earlier file already has
                continue;
            }
            ++imported;
            MarkerRecord &added = collection.at(index);
            added.markerName = m.markerName;
            // Added markers do not move a loop the store already has.
            added.isLoopStart = m.isLoopStart && !loopKept;
            added.isLoopEnd = m.isLoopEnd && !loopKept;
        }
    }

    QString error;
    // The path and stream length are the same pair that pathFor was given, so the player finds the
    // result under the same key.
    if (!store.save(decodePath(a.path), shape.streamLength, collection, &error))
        return fail("cannot store the markers of '%s': %s", a.path, displayPath(error).toUtf8().constData());
    if (a.json) {
        const QJsonObject summary{{u"stored"_s, collection.count()},
                                  {u"imported"_s, imported},
                                  {u"pastEnd"_s, pastEnd},
                                  {u"merged"_s, merged}};
        std::printf("%s", QJsonDocument(summary).toJson(QJsonDocument::Indented).constData());
    } else {
        std::printf("%d markers stored for '%s': %d imported, %d past the end of the audio left out, "
                    "%d on a position already taken merged\n",
                    collection.count(), a.path, imported, pastEnd, merged);
    }
    return 0;
}

} // namespace

// Takes the arguments after the command name and returns the exit status: 2 for arguments that do
// not parse, 1 for audio that does not open.
int runMarkers(int argc, char *argv[])
{
    std::string error;
    const std::optional<MarkersArgs> args = parseMarkersArgs(argc, argv, &error);
    if (!args)
        return usageError("%s", error.c_str());

    // The store is found as the player finds it: by the file's name and decoded length.
    const audio::OpenedSource source = audio::openSource(args->path);
    if (!source.ok())
        return fail("cannot open '%s' as audio", args->path);
    const interchange::AudioShape shape{source.stream->info().rate, source.stream->info().bytesPerFrame(),
                                        source.stream->length()};
    // list divides by both values, so a zero must not get past this point.
    if (shape.rate <= 0 || shape.bytesPerFrame <= 0)
        return fail("cannot open '%s' as audio", args->path);
    const MarkerStore store(DataFolder(dataFolderOf(args->dataDir)).markersFolder());
    const QString storePath = store.pathFor(decodePath(args->path), shape.streamLength);
    const std::vector<MarkerRecord> stored = storedMarkers(store, storePath);

    // The parser refuses --import together with --export, so at most one of these two branches
    // applies; with neither, the markers are listed.
    if (!args->imports.empty())
        return import(*args, store, storePath, stored, shape);
    if (args->exportTo)
        return exportTo(*args, stored, shape);
    return list(*args, stored, shape);
}

} // namespace loopdeck::cli
