#pragma once

#include "markers/MarkerRecord.h"
#include "waveform/widgets/MarkerTags.h"

#include <QHash>
#include <QImage>
#include <QRect>
#include <QString>

#include <cstdint>
#include <utility>
#include <vector>

namespace loopdeck {

class WaveformViewModel;

// The marker lines, name tags and overview names, kept between refresh ticks.
//
// They change far less often than the ticks come, and with thousands of markers
// drawing them from scratch costs many ticks. So each tick only lays them on, and
// a change of the markers redraws what it must, with the same pixels as drawing
// everything again:
// - main view lines: one colour per device column, the last marker's in
//   collection order; laid straight onto the frame (they are opaque);
// - main view tags: a tag that later ones cover completely is left out; the
//   others are drawn by MarkerTags, from pictures kept per name;
// - overview lines and names: names are drawn transparently over each other, so
//   only the columns whose line or names changed are drawn again, with every name
//   that reaches into them, in collection order.
//
// Sizes are logical pixels; the images have the view's device pixel ratio.
// UI thread only.
class MarkerLayers
{
public:
    // Brings the layers up to date for the markers (in collection order), the
    // model's window and the view's logical size; cheap when nothing changed.
    void update(const WaveformViewModel &model, const std::vector<MarkerRecord> &markers, int width, int height,
                qreal devicePixelRatio);

    // The marker lines onto the main view (the size and ratio of the update).
    void drawLines(QImage &target) const;
    // Transparent but for the tags; as wide as the view, kTagHeight + 2 high.
    const QImage &tags() const { return m_tags.tags(); }
    // Transparent but for the overview's marker lines and names.
    const QImage &overview() const { return m_overview; }

private:
    struct TextBox
    {
        int advance = 0;
        // How far the ink may reach, relative to the text's left edge, the shadow
        // included; measured only for names that are shown.
        bool inkKnown = false;
        int inkLeft = 0;
        int inkRight = 0;
    };
    // What a marker's name measures, kept beside the markers, and the tag picture
    // it used last.
    struct Measured
    {
        int tagWidth = 0;
        TextBox name; // the overview's text
        MarkerTags::Memo tag{};
    };
    // A seen overview name: where its text starts and how far its ink may reach
    // (logical columns).
    struct Name
    {
        int textLeft = 0;
        int inkLeft = 0;
        int inkRight = 0;
        QString text; // as shown: past 15 characters cut to 12 and "..."
        std::size_t hash = 0;
    };

    void remeasure(const std::vector<MarkerRecord> &markers);
    void updateMain(const WaveformViewModel &model, const std::vector<MarkerRecord> &markers);
    void updateOverview(const WaveformViewModel &model, const std::vector<MarkerRecord> &markers, bool full);
    TextBox nameBox(const QString &text);
    void measureInk(const QString &text, TextBox &box);
    // Every seen name whose ink may reach columns from … to, in order.
    void drawNames(QImage &target, int fromColumn, int toColumn) const;

    int m_width = 0;
    int m_height = 0;
    qreal m_dpr = 0;
    // What the layers show: the markers and the view they were drawn for.
    std::vector<MarkerRecord> m_markers;
    std::vector<Measured> m_measured; // per marker of m_markers
    std::int64_t m_viewStart = -1;
    std::int64_t m_viewEnd = -1;
    std::int64_t m_frameCount = -1;
    int m_channels = -1;
    int m_modelWidth = -1;

    std::vector<QRgb> m_lineColours; // main view, per device column; 0: no line
    int m_lineCount = 0;             // device columns with a line
    MarkerTags m_tags;
    QImage m_overview;
    std::vector<QRgb> m_overviewColours; // per device column of the overview
    std::vector<Name> m_names;           // seen overview names, in collection order
    std::vector<std::size_t> m_columnHashes; // per overview column: the names reaching it
    QHash<QString, TextBox> m_nameBoxes;

    // Scratch, kept to spare allocations on every change.
    std::vector<Measured> m_measuredNext;
    std::vector<int> m_columns;
    std::vector<std::pair<std::size_t, QRect>> m_shownTags; // marker index and tag box
    std::vector<QRgb> m_colours;
    std::vector<std::size_t> m_hashes;
    std::vector<Name> m_namesNext;
    std::vector<char> m_dirty;
    QImage m_scratch; // overview-sized, for redrawing columns
};

} // namespace loopdeck
