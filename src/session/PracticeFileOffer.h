#pragma once

#include "common/Notifier.h"
#include "markers/Asker.h"

#include <QString>

namespace loopdeck {

class MarkerDocument;
class Player;

// The practice file beside an audio file ("NAME.loopdeck.json", written by
// "Save practice file beside the audio"): when a file opens without a store of
// its own and such a file lies beside it, its markers are offered; Yes shows
// them as an unsaved change, to be stored as any other. A file that cannot be
// read is told (with its line and reason) and nothing is taken from it.
//
// UI thread only.
class PracticeFileOffer
{
public:
    PracticeFileOffer(Player &player, MarkerDocument &markers) : m_player(player), m_markers(markers) {}

    void setAsker(Asker asker) { m_asker = std::move(asker); }
    void setNotifier(Notifier notifier) { m_notifier = std::move(notifier); }

    static QString pathBeside(const QString &audioPath);
    static QString question(const QString &practiceFileName);

    // The open pipeline's step, right after the stored markers were loaded.
    // `keptMarkers`: the open keeps the markers on screen (a reopen after an export).
    void fileOpened(bool keptMarkers);

private:
    Player &m_player;
    MarkerDocument &m_markers;
    Asker m_asker;
    Notifier m_notifier;
};

} // namespace loopdeck
