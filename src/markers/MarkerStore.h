#pragma once

#include "markers/MarkerCollection.h"

#include <QByteArray>
#include <QString>
#include <optional>
#include <vector>

namespace loopdeck {

// The markers kept for one audio file: a text file in the markers folder named by
// the decimal fileKey of the audio file (its name and decoded length), holding one
// snapshot line per marker in collection order. Files of equal name and length
// share one store; a moved file keeps its markers.
//
// Two different files can still sum to the same key (take1.wav of 441000 frames
// and take5.wav of 440999). So beside each store a small owner file
// (<key>.owner: the file name and the decoded length, one per line) says whose it
// is: a file uses the store its owner file names it in, else the first free key
// from its own key up. A store from before owner files existed (none beside it)
// is taken for the file whose key it carries, and gets its owner file at the
// next save.
//
// A store may also end with one line "grid <fields>": the user's corrections of
// the file's beat grid (saveGrid). A store without them is exactly the marker
// lines. An older reader takes the grid line for a malformed marker line: it
// skips it, keeps every marker, tells the user once and keeps the store as it
// was beside itself before it next writes one, so nothing is lost either way.
class MarkerStore
{
public:
    struct Loaded
    {
        std::vector<MarkerRecord> markers; // in file order, malformed lines left out
        int malformedLines = 0;
        QByteArray grid; // the grid line's fields; empty: none
    };

    // What starts the grid line; no marker line can (they start with a digit).
    static constexpr QByteArrayView kGridTag{"grid "};

    explicit MarkerStore(QString markersFolder = {}) : m_folder(std::move(markersFolder)) {}
    void setFolder(QString markersFolder) { m_folder = std::move(markersFolder); }
    const QString &folder() const { return m_folder; }

    // The store of this file: the one its owner file names, an older store at the
    // file's own key, or where a new one goes; empty in the unlikely case that
    // every key within reach belongs to another file.
    QString pathFor(const QString &audioPath, std::int64_t streamLength) const;
    static QString ownerPathOf(const QString &storePath) { return storePath + QStringLiteral(".owner"); }
    // Unsaved markers kept when the player was ended by a signal, beside the store
    // they belong to, in the store's own format; the next open of the file offers them.
    static QString recoveryPathOf(const QString &storePath) { return storePath + QStringLiteral(".unsaved"); }

    // Replaces this file's store atomically (an empty file when there are no
    // markers), its owner file first; creates the folder when missing. On failure
    // the old store stays as it was and errorText says why.
    bool save(const QString &audioPath, std::int64_t streamLength, const MarkerCollection &markers,
              QString *errorText = nullptr) const;
    // Replaces the grid line of this file's store by one with these fields (none
    // when empty), leaving every marker line as it is stored; a new store holds
    // only the grid line. Saving markers keeps the grid line that is stored. On
    // failure the store stays as it was and errorText says why.
    bool saveGrid(const QString &audioPath, std::int64_t streamLength, const QByteArray &gridFields,
                  QString *errorText = nullptr) const;
    // The same into the recovery copy (the owner file too, so the key stays this
    // file's); the store itself is left alone.
    bool saveRecovery(const QString &audioPath, std::int64_t streamLength, const MarkerCollection &markers,
                      QString *errorText = nullptr) const;
    // Nothing when there is no store (or it cannot be read).
    std::optional<Loaded> load(const QString &storePath) const;

    // What a store was like when it was read or written, to tell whether someone
    // else has written it since. The content decides (size, then a hash), not
    // the time: a store written again with the same lines has lost nothing. The
    // grid line does not count: a corrected grid changes no marker.
    struct Fingerprint
    {
        bool exists = false;
        qint64 size = 0;
        QByteArray hash;
        // Another content than this one: a store that appeared, or one whose
        // size or content differs. A store that went away changed nothing that
        // a write could lose.
        bool changedTo(const Fingerprint &now) const;
    };
    static Fingerprint fingerprintOf(const QString &storePath);

    // A store holds one short line per marker; anything far larger is not one.
    static constexpr qint64 kMaxStoreBytes = 64 * 1024 * 1024;
    // How many keys past its own a file may be given; far more than collide.
    static constexpr int kMaxProbes = 64;

private:
    bool write(const QString &audioPath, std::int64_t streamLength, const MarkerCollection &markers, bool recovery,
               QString *errorText) const;
    // The store's path with its owner file in place; empty (and errorText) when
    // none can be had.
    QString claimStore(const QString &audioPath, std::int64_t streamLength, QString *errorText) const;

    QString m_folder;
};

} // namespace loopdeck
