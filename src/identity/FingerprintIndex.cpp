/*
 * Keeps a small text index that narrows the stores down to the few whose recording could be the
 * one at hand. The file is the lasting state and m_lines its working copy: add and candidates both
 * begin with load, which falls back to rebuild when the file is unusable, and changes go out
 * through write. Lines stay as raw bytes and are parsed when needed, so those that do not parse
 * survive a rewrite. Their order carries meaning, since new lines go to the end and trimming
 * starts at the front.
 */
#include "identity/FingerprintIndex.h"

#include "common/AtomicFile.h"

#include <chromaprint.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <bit>
#include <cmath>

using namespace Qt::StringLiterals;

namespace loopdeck {

namespace {

// load compares this with the whole first line, so changing it makes existing index files be
// rebuilt.
constexpr char kHeader[] = "loopdeck-fingerprint-index 1";
// Lines of some 40 bytes: anything far larger is not our index.
constexpr qint64 kMaxIndexBytes = 8 * 1024 * 1024;
constexpr qint64 kMaxPrintBytes = 1024 * 1024;

// Digits alone, 20 at most. That rules out separators and dots, so a parsed name joined to the
// folder always names a direct child of it.
bool isStoreName(const QString &name)
{
    return !name.isEmpty() && name.size() <= 20 && std::all_of(name.begin(), name.end(), [](QChar c) {
        return c >= u'0' && c <= u'9';
    });
}

} // namespace

quint32 similarityHash(const AudioFingerprint &print)
{
    std::uint32_t hash = 0;
    if (!print.items.empty())
        chromaprint_hash_fingerprint(print.items.data(), int(print.items.size()), &hash);
    return hash;
}

QString FingerprintIndex::path() const
{
    return QDir(m_folder).filePath(u"fingerprints.txt"_s);
}

std::optional<FingerprintIndex::Line> FingerprintIndex::parse(const QByteArray &text)
{
    const QByteArrayList fields = text.split('\t');
    if (fields.size() != 3)
        return std::nullopt;
    // Fields are converted first and judged together below. The hash must have exactly eight
    // digits, so a line cut off within it is not taken for a smaller number.
    Line line;
    line.store = QString::fromLatin1(fields[0]);
    bool secondsOk = false, hashOk = false;
    line.seconds = fields[1].toDouble(&secondsOk);
    line.hash = fields[2].toUInt(&hashOk, 16);
    if (!isStoreName(line.store) || !secondsOk || !hashOk || !(line.seconds > 0) || fields[2].size() != 8)
        return std::nullopt;
    return line;
}

QByteArray FingerprintIndex::format(const Line &line)
{
    // Padding gives the eight digits parse insists on: a hash of 0x1a2b is written as 00001a2b.
    return line.store.toLatin1() + '\t' + QByteArray::number(line.seconds, 'f', 3) + '\t'
           + QByteArray::number(line.hash, 16).rightJustified(8, '0');
}

FingerprintIndex::Line FingerprintIndex::lineOf(const QString &storePath, const AudioFingerprint &print)
{
    return Line{QFileInfo(storePath).fileName(), print.seconds, similarityHash(print)};
}

// Reads the file anew on each call. The result is false when a rebuild was needed and its outcome
// could not be written.
bool FingerprintIndex::load()
{
    m_lines.clear();
    QFile file(path());
    if (!file.exists())
        return rebuild();
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxIndexBytes)
        return rebuild();
    QByteArrayList lines = file.readAll().split('\n');
    // write ends lines with a carriage return and newline; this also accepts a bare newline.
    for (QByteArray &line : lines) {
        if (line.endsWith('\r'))
            line.chop(1);
    }
    if (lines.isEmpty() || lines.front() != kHeader)
        return rebuild(); // not an index, or one of a newer kind: made anew
    lines.removeFirst();
    lines.removeAll(QByteArray());
    m_lines = std::move(lines);
    return true;
}

bool FingerprintIndex::write(QString *errorText)
{
    // Bounded: the oldest stores' lines go first, and only so many damaged lines stay.
    int valid = 0, damaged = 0;
    // Valid and damaged lines are counted apart, so a pile of damaged ones cannot push out good
    // entries.
    for (const QByteArray &line : std::as_const(m_lines))
        (parse(line) ? valid : damaged) += 1;
    // Walks from the oldest line and stops as soon as both counts are within bounds. After a
    // removal i stays, because the next line has moved into its place. With 20001 valid lines just
    // the first valid one goes.
    for (qsizetype i = 0; i < m_lines.size() && (valid > kMaxEntries || damaged > kMaxKeptDamaged);) {
        const bool ok = parse(m_lines[i]).has_value();
        if (ok && valid > kMaxEntries) {
            --valid;
            m_lines.removeAt(i);
        } else if (!ok && damaged > kMaxKeptDamaged) {
            --damaged;
            m_lines.removeAt(i);
        } else {
            ++i;
        }
    }
    QByteArray text = QByteArray(kHeader) + "\r\n";
    for (const QByteArray &line : std::as_const(m_lines))
        text += line + "\r\n";
    if (!QDir().mkpath(m_folder)) {
        if (errorText)
            *errorText = u"the folder cannot be made"_s;
        return false;
    }
    return writeFileAtomically(path(), text, errorText);
}

bool FingerprintIndex::rebuild(QString *errorText)
{
    m_lines.clear();
    const QDir dir(m_folder);
    if (!dir.exists())
        return true; // no stores, nothing to list
    // Sorting by time puts the newest first; reversed, the oldest leads, matching the order that
    // add produces and write trims by.
    QFileInfoList prints = dir.entryInfoList({u"*.print"_s}, QDir::Files, QDir::Time | QDir::Reversed);
    for (const QFileInfo &info : prints) {
        // Takes off the six characters of ".print", so 1234.print leads to the store 1234.
        // Fingerprints whose store no longer exists are skipped.
        const QString store = info.absoluteFilePath().chopped(6);
        if (!isStoreName(QFileInfo(store).fileName()) || !QFileInfo::exists(store) || info.size() > kMaxPrintBytes)
            continue;
        QFile file(info.absoluteFilePath());
        if (!file.open(QIODevice::ReadOnly))
            continue;
        if (const auto print = AudioFingerprint::fromText(file.readAll()))
            m_lines.append(format(lineOf(store, *print)));
    }
    return write(errorText);
}

bool FingerprintIndex::add(const QString &storePath, const AudioFingerprint &print, QString *errorText)
{
    if (print.empty())
        return false;
    load();
    const Line mine = lineOf(storePath, print);
    // A store has one line, and listing it again moves it to the end, where it is trimmed last.
    // Lines that do not parse are left alone.
    m_lines.removeIf([&](const QByteArray &line) {
        const auto parsed = parse(line);
        return parsed && parsed->store == mine.store;
    });
    m_lines.append(format(mine));
    return write(errorText);
}

// Filters by duration first, then ranks by how many of the 32 hash bits differ. This is only a
// preselection; the full items are not compared here.
QStringList FingerprintIndex::candidates(const AudioFingerprint &print, int limit)
{
    if (print.empty() || !load())
        return {};
    const quint32 hash = similarityHash(print);
    struct Candidate
    {
        int distance;
        QString store;
    };
    std::vector<Candidate> found;
    for (const QByteArray &text : std::as_const(m_lines)) {
        const auto line = parse(text);
        if (!line)
            continue;
        const double longer = std::max(line->seconds, print.seconds);
        // Allows 3 percent of the longer recording but at least two seconds: 5.4 s for one of 180
        // s, and 2 s for one of 60 s, where 3 percent would be 1.8. matchRecording applies the
        // same tolerance, so the two should change together.
        if (std::abs(line->seconds - print.seconds) > std::max(2.0, 0.03 * longer))
            continue;
        found.push_back({std::popcount(line->hash ^ hash), line->store});
    }
    // Stable, so stores at the same distance keep their order in the index.
    std::stable_sort(found.begin(), found.end(), [](const Candidate &a, const Candidate &b) {
        return a.distance < b.distance;
    });
    QStringList stores;
    const QDir dir(m_folder);
    for (const Candidate &c : found) {
        if (stores.size() >= limit)
            break;
        const QString store = dir.filePath(c.store);
        // Repeated lines for one store do not use up the limit.
        if (!stores.contains(store))
            stores.append(store);
    }
    return stores;
}

} // namespace loopdeck
