#pragma once

#include "common/Notifier.h"
#include "identity/AudioFingerprint.h"
#include "identity/FingerprintIndex.h"
#include "markers/Asker.h"
#include "markers/MarkerRecord.h"

#include <QString>

#include <vector>

namespace loopdeck {

class MarkerDocument;
class Player;

// Finds a file's markers by its sound when its name does not find them: the
// markers of a renamed, moved or re-encoded copy. The scan's fingerprint of
// the open file is kept beside its store (and listed in the index) once the
// file has one; an open file without a store is compared with the stores of
// like recordings, and the best one is offered: Yes copies its markers, moved
// by the offset between the two copies' starts, into this file's store (the
// other store stays).
//
// The offer waits for the scan and is made only while the open file shows no
// markers and no unsaved change: markers the user has begun are never replaced.
//
// UI thread only.
class MarkerIdentity
{
public:
    MarkerIdentity(Player &player, MarkerDocument &markers, QString markersFolder);

    void setAsker(Asker asker) { m_asker = std::move(asker); }
    void setNotifier(Notifier notifier) { m_notifier = std::move(notifier); }

    // The open pipeline's step: a file has opened; its fingerprint is not known yet.
    void fileOpened();
    // The scan of `path` ended with this fingerprint.
    void fingerprintFound(const QString &path, const AudioFingerprint &print);
    // The open file's store was written.
    void storeWritten(const QString &audioPath, const QString &storePath);

    // The question of the offer, for the file whose markers are offered.
    static QString offerQuestion(const QString &fileName);
    // Stored markers moved into an opened copy: positions of a file of the
    // stored format, `offsetSeconds` later, in a file of the opened format;
    // those that fall outside the opened file are left out.
    static std::vector<MarkerRecord> moved(const std::vector<MarkerRecord> &stored, const AudioFingerprint &from,
                                           const AudioFingerprint &to, double offsetSeconds);

private:
    void remember(const QString &storePath);
    void offer();

    Player &m_player;
    MarkerDocument &m_markers;
    QString m_folder;
    FingerprintIndex m_index;
    Asker m_asker;
    Notifier m_notifier;
    QString m_printFile; // the open file whose fingerprint m_print is
    AudioFingerprint m_print;
};

} // namespace loopdeck
