#pragma once

#include "markers/MarkerRecord.h"

#include <QHash>
#include <QImage>
#include <QRect>
#include <QString>

#include <cstdint>
#include <functional>
#include <unordered_map>
#include <utility>
#include <vector>

class QPainter;

namespace loopdeck {

// The marker name tags of the main view, in a transparent image as wide as the
// view and kTagHeight + 2 high.
//
// A tag that later ones cover completely is left out by the caller; the others
// are copied from pictures kept per name, front to back, each pixel from the
// frontmost tag that sets it (painting a tag sets the same pixels over any
// background, so a copy is the same as painting it again). Where no picture can
// stand for the tag (cut off by the view's edge, or a device pixel ratio with no
// whole step) it is painted.
//
// Sizes are logical pixels; the image has the view's device pixel ratio.
// UI thread only.
class MarkerTags
{
private:
    struct TagSprite;

public:
    // The picture a marker used last, kept beside the marker by the caller so
    // that the next drawing finds it without a lookup.
    struct Memo
    {
        const TagSprite *sprite = nullptr;
        std::uint32_t generation = 0;
        int phase = 0;
        bool selected = false;
    };

    // A new view size or ratio: the image is made again and the pictures dropped.
    void resize(int width, qreal devicePixelRatio);

    // Draws the tags `shown` (marker index and tag box, back to front) of the
    // markers; memoOf(index) is the memo kept for that marker.
    void draw(const std::vector<MarkerRecord> &markers, const std::vector<std::pair<std::size_t, QRect>> &shown,
              const std::function<Memo &(std::size_t)> &memoOf);

    const QImage &tags() const { return m_tags; }

    // One tag, painted: the body and frame in the marker's colours, the text of
    // TagGeometry::tagText.
    static void drawMarkerLabel(QImage &target, const MarkerRecord &marker, const QRect &rect);
    static void drawMarkerLabel(QPainter &painter, const MarkerRecord &marker, const QRect &rect);

private:
    // A tag as a picture, painted with its rectangle at logical column `origin`:
    // the device pixels painting sets, in `box`, column by column; `rows` has one
    // bit per row of the box for each column, set where painting sets the pixel.
    struct TagSprite
    {
        int origin = 0;
        bool paintDirectly = false; // no such picture: the tag is painted
        QRect box;
        std::vector<QRgb> pixels;
        std::vector<std::uint64_t> rows;
    };
    struct SpriteKey
    {
        QString name;
        bool selected = false;
        int phase = 0;
        friend bool operator==(const SpriteKey &, const SpriteKey &) = default;
    };
    struct SpriteKeyHash
    {
        std::size_t operator()(const SpriteKey &k) const noexcept { return qHashMulti(0, k.name, k.selected, k.phase); }
    };

    const TagSprite &spriteFor(Memo &memo, const MarkerRecord &marker, const QRect &rect);
    TagSprite makeSprite(const MarkerRecord &marker, const QRect &rect, int phase) const;

    qreal m_dpr = 0;
    QImage m_tags;
    // Tag pictures repeat every m_phaseStep logical pixels (a whole number of
    // device pixels); 0 when the ratio has no such step and tags are painted.
    int m_phaseStep = 0;
    std::unordered_map<SpriteKey, TagSprite, SpriteKeyHash> m_sprites; // nodes stay put
    qsizetype m_spriteBytes = 0;
    std::uint32_t m_spriteGeneration = 1; // changes whenever the pictures are dropped

    // Scratch, kept to spare allocations on every change.
    std::vector<std::pair<const TagSprite *, int>> m_placed; // picture and device shift per shown tag
    std::vector<std::uint64_t> m_written; // per device column of the tags: rows a tag has set
};

} // namespace loopdeck
