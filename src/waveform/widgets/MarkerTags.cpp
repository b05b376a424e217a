#include "waveform/widgets/MarkerTags.h"

#include "ui/Theme.h"
#include "waveform/widgets/DevicePixels.h"
#include "waveform/widgets/TagGeometry.h"

#include <QFontMetrics>
#include <QPainter>

#include <bit>
#include <cmath>

using namespace loopdeck::devicepixels;

namespace loopdeck {

namespace {

// Tag pictures are remembered up to this amount; past it the cache starts again
// (a view shows far fewer at a time).
constexpr qsizetype kMaxSpriteBytes = 32 << 20;

// Name tags: a dark body in the marker's colour family with a lighter frame.
using theme::kTagNormal;
using theme::kTagNormalFrame;
using theme::kTagSelected;
using theme::kTagSelectedFrame;

// The smallest number of logical pixels that is a whole number of device pixels
// in exact arithmetic, so that a tag painted at one place has the same pixels at
// any place that many logical pixels away; 0 when there is none worth using.
int phaseStepFor(qreal dpr)
{
    for (int q : {1, 2, 4, 8}) {
        const double d = dpr * q;
        if (d == std::floor(d))
            return q;
    }
    return 0;
}

} // namespace

void MarkerTags::resize(int width, qreal dpr)
{
    m_dpr = dpr;
    m_tags = makeImage(width, TagGeometry::kTagHeight + 2, dpr);
    m_phaseStep = phaseStepFor(dpr);
    m_sprites.clear();
    m_spriteBytes = 0;
    ++m_spriteGeneration;
}

void MarkerTags::drawMarkerLabel(QImage &target, const MarkerRecord &marker, const QRect &rect)
{
    QPainter p(&target);
    drawMarkerLabel(p, marker, rect);
}

void MarkerTags::drawMarkerLabel(QPainter &p, const MarkerRecord &marker, const QRect &rect)
{
    p.fillRect(rect, marker.selected ? kTagSelected : kTagNormal);
    p.setPen(marker.selected ? kTagSelectedFrame : kTagNormalFrame);
    p.drawRect(rect.adjusted(0, 0, -1, -1));
    p.setFont(TagGeometry::tagFont());
    p.setPen(Qt::white);
    static const int ascent = QFontMetrics(TagGeometry::tagFont()).ascent();
    p.drawText(QPoint(rect.left() + 2, rect.top() + 1 + ascent), TagGeometry::tagText(marker.markerName));
}

void MarkerTags::draw(const std::vector<MarkerRecord> &markers, const std::vector<std::pair<std::size_t, QRect>> &shown,
                      const std::function<Memo &(std::size_t)> &memoOf)
{
    if (m_spriteBytes > kMaxSpriteBytes) {
        m_sprites.clear();
        m_spriteBytes = 0;
        ++m_spriteGeneration;
    }
    m_tags.fill(Qt::transparent);
    const int deviceW = m_tags.width();
    const int rows = m_tags.height();
    const int q = m_phaseStep;
    const int stepPx = nearestInt(q * m_dpr);

    // Each tag's picture and how far it moves: the picture's tag starts at its
    // origin, this one a whole number of steps away. A tag without a picture is
    // painted: one cut off by the view's edge (clipping changes how its frame is
    // drawn), or any when the ratio has no such step or the tag strip has more
    // rows than a mask has bits.
    const bool pictures = q > 0 && rows <= 64;
    m_placed.clear();
    for (const auto &[i, rect] : shown) {
        const TagSprite *sprite = pictures ? &spriteFor(memoOf(i), markers[i], rect) : nullptr;
        const int shift = sprite ? (rect.left() - sprite->origin) / q * stepPx : 0;
        if (sprite
            && (sprite->paintDirectly || sprite->box.left() + shift < 0 || sprite->box.right() + shift >= deviceW))
            sprite = nullptr;
        m_placed.emplace_back(sprite, shift);
    }

    // Runs of tags with pictures go front to back, each pixel from the first tag
    // that sets it: the pixels of copying them all back to front, with a write
    // per pixel instead of per tag. A tag without one is painted over what lies
    // behind it, before the run in front of it.
    uchar *bits = m_tags.bits();
    const qsizetype stride = m_tags.bytesPerLine();
    QPainter painter;
    auto copyRun = [&](std::size_t from, std::size_t to) {
        if (from == to)
            return;
        m_written.assign(std::size_t(deviceW), 0);
        for (std::size_t k = to; k-- > from;) {
            const auto [sprite, shift] = m_placed[k];
            const int top = sprite->box.top();
            const int height = sprite->box.height();
            const int x0 = sprite->box.left() + shift;
            for (int c = 0; c < sprite->box.width(); ++c) {
                std::uint64_t &written = m_written[std::size_t(x0 + c)];
                std::uint64_t need = (sprite->rows[std::size_t(c)] << top) & ~written;
                if (!need)
                    continue;
                written |= need;
                const QRgb *column = sprite->pixels.data() + std::ptrdiff_t(c) * height;
                do {
                    const int y = std::countr_zero(need);
                    need &= need - 1;
                    reinterpret_cast<QRgb *>(bits + y * stride)[x0 + c] = column[y - top];
                } while (need);
            }
        }
    };
    std::size_t run = 0;
    for (std::size_t k = 0; k < m_placed.size(); ++k) {
        if (m_placed[k].first)
            continue;
        copyRun(run, k);
        if (!painter.isActive())
            painter.begin(&m_tags);
        const auto &[i, rect] = shown[k];
        drawMarkerLabel(painter, markers[i], rect);
        run = k + 1;
    }
    copyRun(run, m_placed.size());
}

const MarkerTags::TagSprite &MarkerTags::spriteFor(Memo &memo, const MarkerRecord &marker, const QRect &rect)
{
    const int q = m_phaseStep;
    const int phase = ((rect.left() % q) + q) % q;
    if (memo.sprite && memo.generation == m_spriteGeneration && memo.phase == phase
        && memo.selected == marker.selected)
        return *memo.sprite;
    SpriteKey key{marker.markerName, marker.selected, phase};
    auto it = m_sprites.find(key);
    if (it == m_sprites.end()) {
        TagSprite sprite = makeSprite(marker, rect, phase);
        m_spriteBytes += qsizetype(sizeof(TagSprite) + sprite.pixels.size() * sizeof(QRgb)
                                   + sprite.rows.size() * sizeof(std::uint64_t));
        it = m_sprites.emplace(std::move(key), std::move(sprite)).first;
    }
    memo.sprite = &it->second;
    memo.generation = m_spriteGeneration;
    memo.phase = phase;
    memo.selected = marker.selected;
    return it->second;
}

MarkerTags::TagSprite MarkerTags::makeSprite(const MarkerRecord &marker, const QRect &rect, int phase) const
{
    // Painted twice side by side, over transparent and over white. A pixel the
    // painting leaves alone shows its background both times; a pixel it sets is
    // the same both times (anything left of the background shows against white).
    // A tag made only of such pixels, none at its copy's sides (where the painting
    // could have been cut off), can be copied instead of painted.
    const int q = m_phaseStep;
    const int span = (rect.width() + 2 * q + q - 1) / q * q + q; // whole steps, room on both sides
    TagSprite sprite;
    sprite.origin = q + phase;
    QImage image = makeImage(2 * span, TagGeometry::kTagHeight + 2, m_dpr);
    const int half = nearestInt(span * m_dpr);
    const QRgb white = qRgb(0xFF, 0xFF, 0xFF);
    image.fill(Qt::transparent);
    fillDeviceRect(image, half, 0, image.width() - half, image.height(), white);
    {
        QPainter p(&image);
        for (int k = 0; k < 2; ++k)
            drawMarkerLabel(p, marker,
                                              QRect(sprite.origin + k * span, rect.top(), rect.width(), rect.height()));
    }
    const int h = image.height();
    const uchar *bits = image.constBits();
    const qsizetype stride = image.bytesPerLine();
    auto pixel = [&](int x, int y) { return reinterpret_cast<const QRgb *>(bits + y * stride)[x]; };
    auto leftAlone = [&](int x, int y) { return pixel(x, y) == 0 && pixel(x + half, y) == white; };
    int left = half, right = -1, top = h, bottom = -1;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < half; ++x) {
            if (leftAlone(x, y))
                continue;
            if (pixel(x, y) != pixel(x + half, y)) {
                sprite.paintDirectly = true;
                return sprite;
            }
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    if (right < 0 || left == 0 || right == half - 1 || bottom - top + 1 > 64) {
        sprite.paintDirectly = true;
        return sprite;
    }
    sprite.box = QRect(QPoint(left, top), QPoint(right, bottom));
    const int height = sprite.box.height();
    sprite.pixels.resize(std::size_t(sprite.box.width()) * std::size_t(height));
    sprite.rows.resize(std::size_t(sprite.box.width()));
    for (int c = 0; c < sprite.box.width(); ++c) {
        for (int r = 0; r < height; ++r) {
            const int x = left + c, y = top + r;
            sprite.pixels[std::size_t(c) * std::size_t(height) + std::size_t(r)] = pixel(x, y);
            if (!leftAlone(x, y))
                sprite.rows[std::size_t(c)] |= std::uint64_t(1) << r;
        }
    }
    return sprite;
}

} // namespace loopdeck
