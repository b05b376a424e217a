#pragma once

#include "identity/AudioFingerprint.h"

#include <QByteArrayList>
#include <QString>
#include <QStringList>

namespace loopdeck {

// Which marker stores hold which recordings: a small text file in the markers
// folder, one line per store (its name, the recording's length in seconds and
// a 32-bit similarity hash of its fingerprint), so that an open finds the few
// stores worth comparing without reading every fingerprint. The fingerprints
// themselves lie beside the stores (printPathOf).
//
// Lines this version cannot read are kept as they are when the index is
// written again; an index that is not one at all (another header, unreadable,
// far too large) is ignored and rebuilt from the fingerprints beside the stores.
// At most kMaxEntries stores are listed: the oldest lines go first.
//
// UI thread (or any one thread at a time).
class FingerprintIndex
{
public:
    explicit FingerprintIndex(QString markersFolder) : m_folder(std::move(markersFolder)) {}

    QString path() const;
    static QString printPathOf(const QString &storePath) { return storePath + QStringLiteral(".print"); }

    // The stores (paths) that may hold this recording, likeliest first, at most `limit`.
    QStringList candidates(const AudioFingerprint &print, int limit = 8);
    // Lists the store with this recording, replacing its earlier line.
    bool add(const QString &storePath, const AudioFingerprint &print, QString *errorText = nullptr);
    // Lists every store that has a fingerprint beside it, anew.
    bool rebuild(QString *errorText = nullptr);

    static constexpr int kMaxEntries = 20000;
    static constexpr int kMaxKeptDamaged = 1000;

private:
    struct Line
    {
        QString store; // the store's file name
        double seconds = 0;
        quint32 hash = 0;
    };
    static std::optional<Line> parse(const QByteArray &line);
    static QByteArray format(const Line &line);
    static Line lineOf(const QString &storePath, const AudioFingerprint &print);
    // The index's lines, rebuilt first when it is missing or not an index.
    bool load();
    bool write(QString *errorText);

    QString m_folder;
    QByteArrayList m_lines; // the body, in file order (damaged lines included)
};

// The 32-bit similarity hash of a fingerprint: bit i is set when most items
// have it set, so copies of one recording hash alike.
quint32 similarityHash(const AudioFingerprint &print);

} // namespace loopdeck
