// loopdeck-cli history [FILE] [--json|--csv] [--data-dir DIR]
// What the player recorded of practice: per passage of FILE (every file's
// when none is given) the best clean speed, the time, passes and misses; with
// --csv every sitting, for a spreadsheet.

#include "cli/CliSupport.h"
#include "cli/Commands.h"

#include "audio/engine/SourceFactory.h"
#include "common/DataFolder.h"
#include "common/FileKey.h"
#include "common/PathCodec.h"
#include "practice/PracticeCsv.h"
#include "practice/PracticeHistory.h"
#include "practice/PracticeSummary.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

using namespace Qt::StringLiterals;

namespace loopdeck::cli {

namespace {

struct HistoryArgs
{
    const char *path = nullptr;
    bool json = false, csv = false;
    const char *dataDir = nullptr;
};

// Options may stand before or after the file. A word with a single leading dash counts as the
// file, but any word starting with "--" that matches no option is an error, so a file named that
// way has to be given as ./--name.
std::optional<HistoryArgs> parseHistoryArgs(int argc, char *argv[], std::string *error)
{
    HistoryArgs a;
    for (int i = 0; i < argc; ++i) {
        const char *arg = argv[i];
        if (std::strcmp(arg, "--json") == 0) {
            a.json = true;
        } else if (std::strcmp(arg, "--csv") == 0) {
            a.csv = true;
        } else if (std::strcmp(arg, "--data-dir") == 0 && i + 1 < argc) {
            a.dataDir = argv[++i];
        } else if (std::strncmp(arg, "--", 2) == 0) {
            *error = std::string("history: unknown option or missing value: ") + arg;
            return std::nullopt;
        } else if (!a.path) {
            a.path = arg;
        } else {
            *error = std::string("history takes at most one audio file; '") + arg + "' is a second one";
            return std::nullopt;
        }
    }
    // Tested after the loop so that the order of the two options does not matter.
    if (a.json && a.csv) {
        *error = "--json and --csv: use one";
        return std::nullopt;
    }
    return a;
}

// A text in a tab-separated row: what would break the row escaped.
std::string rowField(const QString &text)
{
    std::string out;
    // Going byte by byte is enough: in UTF-8 every byte of a non-ASCII character is 0x80 or above,
    // so none can be mistaken for the four escaped here. The backslash is doubled so that a real
    // tab (\t in the row) differs from a backslash followed by a t (\\t).
    for (const char c : text.toUtf8().toStdString()) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        default: out += c;
        }
    }
    return out;
}

QJsonObject positionOf(const Passage &p, std::int64_t bytes)
{
    // The frame is passed as a double, which holds whole numbers exactly up to 2^53.
    return QJsonObject{{u"seconds"_s, p.secondsOf(bytes)}, {u"frame"_s, double(p.frameOf(bytes))}};
}

// A speed of 0 or less means that no clean pass is on record, and becomes null so that it is not
// read as a speed.
QJsonValue speedOrNull(int speed)
{
    return speed > 0 ? QJsonValue(speed) : QJsonValue();
}

// The sessions must be the same list the passages were summed up from, or the sittings would not
// match the totals beside them.
void printJson(const std::vector<PassageSummary> &passages, const std::vector<PracticeSession> &sessions)
{
    QJsonArray rows;
    for (const PassageSummary &s : passages) {
        QJsonArray sittings;
        // The whole list is gone through again for each passage, and its sittings keep the order
        // of the list.
        for (const PracticeSession &t : sessions) {
            if (!t.passage.samePassage(s.passage))
                continue;
            // JSON member names are text, so the speed becomes a string: 3 passes at speed 80 are
            // written as "80": 3.
            QJsonObject speeds;
            for (const auto &[speed, passes] : t.speeds)
                speeds.insert(QString::number(speed), passes);
            sittings.append(QJsonObject{{u"when"_s, t.when.toUTC().toString(Qt::ISODateWithMs)},
                                        {u"seconds"_s, t.seconds},
                                        {u"passes"_s, t.passes},
                                        {u"misses"_s, t.misses},
                                        {u"bestCleanSpeed"_s, speedOrNull(t.bestClean)},
                                        {u"speeds"_s, speeds}});
        }
        rows.append(QJsonObject{{u"file"_s, s.passage.fileName},
                                {u"name"_s, s.passage.name},
                                {u"start"_s, positionOf(s.passage, s.passage.start)},
                                {u"end"_s, positionOf(s.passage, s.passage.end)},
                                {u"lastPractised"_s, s.lastPractised.toUTC().toString(Qt::ISODateWithMs)},
                                {u"bestCleanSpeed"_s, speedOrNull(s.bestClean)},
                                {u"seconds"_s, s.seconds},
                                {u"passes"_s, s.passes},
                                {u"misses"_s, s.misses},
                                {u"sittings"_s, sittings}});
    }
    // With no passages this still prints an empty array, so the output is valid JSON either way.
    std::printf("%s", QJsonDocument(rows).toJson(QJsonDocument::Indented).constData());
}

void printRows(const std::vector<PassageSummary> &passages)
{
    for (const PassageSummary &s : passages) {
        const Passage &p = s.passage;
        // Columns: file, name, start and end in seconds, last practised in UTC, best clean speed
        // or "-", seconds, passes, misses. Only the two names are free text and need escaping. The
        // temporary strings live until printf returns, so their pointers hold for the call.
        std::printf("%s\t%s\t%.6f\t%.6f\t%s\t%s\t%.3f\t%d\t%d\n", rowField(p.fileName).c_str(),
                    rowField(p.name).c_str(), p.secondsOf(p.start), p.secondsOf(p.end),
                    s.lastPractised.toUTC().toString(Qt::ISODate).toUtf8().constData(),
                    s.bestClean > 0 ? std::to_string(s.bestClean).c_str() : "-", s.seconds, s.passes, s.misses);
    }
}

} // namespace

int runHistory(int argc, char *argv[])
{
    std::string error;
    const std::optional<HistoryArgs> args = parseHistoryArgs(argc, argv, &error);
    if (!args)
        return usageError("%s", error.c_str());

    const QString historyPath = DataFolder(dataFolderOf(args->dataDir)).filePath(u"practice.txt"_s);
    PracticeHistory history;
    QString why;
    if (!history.load(historyPath, &why))
        return fail("cannot read the practice history %s: %s", displayPath(historyPath).toUtf8().constData(),
                    why.toUtf8().constData());

    // A file's history is found as the player keeps it: by its name and decoded length.
    std::vector<PracticeSession> sessions;
    // The audio has to be opened here because the decoded length is half of what identifies a
    // file; without FILE no audio is touched.
    if (args->path) {
        const audio::OpenedSource source = audio::openSource(args->path);
        if (!source.ok())
            return fail("cannot open '%s' as audio", args->path);
        const QString name = fileNameOf(decodePath(args->path));
        const std::int64_t length = source.stream->length();
        // Name and length must both agree, so sittings of another recording under the same name
        // but with a different length are left out.
        for (const PracticeSession &s : history.sessions())
            if (s.passage.fileName == name && s.passage.streamLength == length)
                sessions.push_back(s);
    } else {
        sessions = history.sessions();
    }

    // The CSV is made from the sittings themselves and returns before any summing up. It is
    // written by its size, not through a format string, so a percent sign in a name goes out
    // unchanged.
    if (args->csv) {
        const QByteArray csv = practicecsv::write(sessions);
        std::fwrite(csv.constData(), 1, std::size_t(csv.size()), stdout);
        return 0;
    }
    // Summed up from the list already narrowed to FILE, so the totals and the sittings cover the
    // same practice.
    const std::vector<PassageSummary> passages = summarizePassages(sessions);
    if (args->json)
        printJson(passages, sessions);
    else
        printRows(passages);
    return 0;
}

} // namespace loopdeck::cli
