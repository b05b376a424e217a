#pragma once

#include "markers/MarkerCollection.h"

#include <QString>
#include <optional>
#include <vector>

namespace loopdeck {

// The markers kept for one audio file: a text file in the markers folder named by
// the decimal fileKey of the audio file (its name and decoded length), holding one
// snapshot line per marker in collection order. Files of equal name and length
// share one store; a moved file keeps its markers.
class MarkerStore
{
public:
    struct Loaded
    {
        std::vector<TMarkerLayer> markers; // in file order, malformed lines left out
        int malformedLines = 0;
    };

    explicit MarkerStore(QString markersFolder = {}) : m_folder(std::move(markersFolder)) {}
    void setFolder(QString markersFolder) { m_folder = std::move(markersFolder); }
    const QString &folder() const { return m_folder; }

    QString pathFor(const QString &audioPath, std::int64_t streamLength) const;
    // Replaces the store atomically (an empty file when there are no markers);
    // creates the folder when missing. On failure the old store stays as it was.
    bool save(const QString &storePath, const MarkerCollection &markers, QString *errorText = nullptr) const;
    // Nothing when there is no store (or it cannot be read).
    std::optional<Loaded> load(const QString &storePath) const;

    // A store holds one short line per marker; anything far larger is not one.
    static constexpr qint64 kMaxStoreBytes = 64 * 1024 * 1024;

private:
    QString m_folder;
};

} // namespace loopdeck
