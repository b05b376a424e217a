#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace loopdeck {

// Which passage was practised: a loop or a region of one audio file. The file
// is known by its name (not its folder) and decoded length, as its marker
// store is, so a moved file keeps its history. The passage is known by its
// bounds, the positions of the markers it lies between: markers carry no
// identity but their position, so renaming a marker keeps the history and
// moving one starts a new passage. The name is the one it had when practised.
struct Passage
{
    QString fileName;
    std::int64_t streamLength = 0; // bytes of decoded 16-bit audio
    int rate = 0;                  // frames per second
    int channels = 0;
    std::int64_t start = 0, end = 0; // bytes, start < end
    QString name;                    // the marker's name at the start; empty: a loop without a name

    bool samePassage(const Passage &o) const
    {
        return fileName == o.fileName && streamLength == o.streamLength && start == o.start && end == o.end;
    }
    bool sameFile(const Passage &o) const { return fileName == o.fileName && streamLength == o.streamLength; }
    bool valid() const { return !fileName.isEmpty() && rate > 0 && channels > 0 && start >= 0 && start < end; }
    std::int64_t bytesPerSecond() const { return std::int64_t(rate) * channels * 2; }
    // Frames and seconds of a byte position.
    std::int64_t frameOf(std::int64_t bytes) const { return channels > 0 ? bytes / (channels * 2) : 0; }
    double secondsOf(std::int64_t bytes) const { return rate > 0 ? double(frameOf(bytes)) / rate : 0; }

    friend bool operator==(const Passage &, const Passage &) = default;
};

// One sitting on one passage: from its first pass until another passage was
// played, the file closed, or a long pause.
struct PracticeSession
{
    Passage passage;
    QDateTime when;      // the first pass began (UTC)
    double seconds = 0;  // time the passes lasted, at the speeds played
    int passes = 0;
    int misses = 0;      // passes marked missed
    int bestClean = 0;   // highest speed (percent) of a pass not missed; 0: none
    std::map<int, int> speeds; // speed in percent → passes played at it

    friend bool operator==(const PracticeSession &, const PracticeSession &) = default;
};

// The practice history of every file, kept in one text file in the data
// folder: a header line, then one line per sitting, UTF-8 with CR LF, fields
// separated by tabs (names escaped). Written whole and atomically; lines it
// cannot read are kept as they are and written back, so a newer version's
// lines or a damaged one survive. Bounded: at most kMaxSessions sittings (the
// oldest go first) and kMaxKeptLines unreadable lines, about 2.5 MB.
//
// Not thread-safe; the owner's thread only.
class PracticeHistory
{
public:
    static constexpr int kMaxSessions = 20000;
    static constexpr int kMaxKeptLines = 1000;
    static constexpr qint64 kMaxFileBytes = 64 * 1024 * 1024;
    static const QString kHeader;

    PracticeHistory() = default;

    // Replaces what is in memory by the file's content. A missing file is an
    // empty history (true). A file that exists but cannot be read is false
    // with errorText; the memory is then empty, and the next save keeps the
    // unreadable file aside first.
    bool load(const QString &path, QString *errorText = nullptr);
    // Writes everything atomically; on failure the old file stays and
    // errorText says why; the memory is untouched either way.
    bool save(const QString &path, QString *errorText = nullptr);

    const std::vector<PracticeSession> &sessions() const { return m_sessions; }
    // Adds a sitting (dropping the oldest beyond the bound); returns its index.
    std::size_t add(PracticeSession session);
    PracticeSession &at(std::size_t index) { return m_sessions[index]; }
    const QStringList &keptLines() const { return m_kept; }

    // The file's text, and one line's form both ways.
    QByteArray text() const;
    static QString lineOf(const PracticeSession &session);
    static std::optional<PracticeSession> parseLine(const QString &line);

    // The highest clean speed of the latest sitting on this passage that had
    // one; nothing when none had.
    std::optional<int> lastCleanSpeed(const Passage &passage) const;

private:
    std::vector<PracticeSession> m_sessions; // in the order they began
    QStringList m_kept;
    bool m_keepAsideFirst = false;
};

} // namespace loopdeck
