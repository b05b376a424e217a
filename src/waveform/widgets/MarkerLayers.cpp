#include "waveform/widgets/MarkerLayers.h"

#include "ui/Theme.h"
#include "waveform/WaveformViewModel.h"
#include "waveform/widgets/DevicePixels.h"
#include "waveform/widgets/WaveformRenderer.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <numeric>

using namespace Qt::StringLiterals;
using namespace loopdeck::devicepixels;

namespace loopdeck {

namespace {

// Name boxes and tag pictures are remembered up to these amounts; past them the
// caches start again (a view shows far fewer at a time).
constexpr qsizetype kMaxNameBoxes = 1 << 16;
constexpr qsizetype kMaxSpriteBytes = 32 << 20;
// Ink of a name may reach this far beyond its measured box (anti-aliasing,
// rounding at fractional ratios); drawing a little more again is harmless.
constexpr int kInkMargin = 3;

// Logical columns 0 … n − 1, each covered or not. Finds the first uncovered column
// at or after a given one in near-constant time (union-find with path halving), so
// walking thousands of boxes costs about as much as the columns they newly cover.
class Coverage
{
public:
    explicit Coverage(int n)
        : m_next(std::size_t(std::max(0, n)) + 1)
        , m_n(std::max(0, n))
    {
        std::iota(m_next.begin(), m_next.end(), 0);
    }

    // Covers columns x0 … x1 (clipped); true when one of them was uncovered.
    bool cover(int x0, int x1)
    {
        x0 = std::max(0, x0);
        x1 = std::min(m_n - 1, x1);
        bool seen = false;
        for (int x = x0 <= x1 ? first(x0) : m_n; x <= x1; x = first(x + 1)) {
            m_next[std::size_t(x)] = x + 1;
            seen = true;
        }
        return seen;
    }

private:
    int first(int x)
    {
        while (m_next[std::size_t(x)] != x) {
            const int up = m_next[std::size_t(m_next[std::size_t(x)])];
            m_next[std::size_t(x)] = up;
            x = up;
        }
        return x;
    }

    std::vector<int> m_next;
    int m_n;
};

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

QString overviewText(const QString &name)
{
    return name.size() > 15 ? name.left(12) + u"..."_s : name;
}

// The overview's names are measured with this. UI thread only; never destroyed,
// as it may not outlive the font database.
const QFontMetrics &nameMetrics()
{
    static const QFontMetrics &fm = *new QFontMetrics(WaveformRenderer::lineFont());
    return fm;
}

// Equal texts; a shared copy is recognised without reading it.
bool sameText(const QString &a, const QString &b)
{
    return a.size() == b.size() && (a.constData() == b.constData() || a == b);
}

bool sameMarker(const MarkerRecord &a, const MarkerRecord &b)
{
    return a.position == b.position && a.selected == b.selected && a.isLoopStart == b.isLoopStart
           && a.isLoopEnd == b.isLoopEnd && sameText(a.markerName, b.markerName);
}

// Copies device columns x0 … x1 − 1 of every row.
void copyColumns(const QImage &from, QImage &to, int x0, int x1)
{
    x0 = std::max(0, x0);
    x1 = std::min({x1, from.width(), to.width()});
    if (x1 <= x0)
        return;
    const int rows = std::min(from.height(), to.height());
    for (int y = 0; y < rows; ++y)
        std::memcpy(reinterpret_cast<QRgb *>(to.scanLine(y)) + x0,
                    reinterpret_cast<const QRgb *>(from.constScanLine(y)) + x0, std::size_t(x1 - x0) * sizeof(QRgb));
}

// Vertical lines of one logical pixel: each device column from `from` to `to` in
// its colour (0: none), from row y over h rows. Row by row over raw memory: with
// thousands of lines a rectangle per line costs several times as much.
void fillLineColumns(QImage &target, const std::vector<QRgb> &colours, int from, int to, int y, int h)
{
    from = std::max(0, from);
    to = std::min({to, int(colours.size()), target.width()});
    struct Run
    {
        int x0, x1;
        QRgb colour;
    };
    std::vector<Run> runs;
    for (int x = from; x < to;) {
        const QRgb c = colours[std::size_t(x)];
        int end = x + 1;
        while (end < to && colours[std::size_t(end)] == c)
            ++end;
        if (c != 0)
            runs.push_back({x, end, c});
        x = end;
    }
    const int y0 = std::max(0, y), y1 = std::min(target.height(), y + h);
    if (runs.empty() || y1 <= y0)
        return;
    uchar *bits = target.bits();
    const qsizetype stride = target.bytesPerLine();
    for (int row = y0; row < y1; ++row) {
        auto *line = reinterpret_cast<QRgb *>(bits + row * stride);
        for (const Run &r : runs)
            std::fill(line + r.x0, line + r.x1, r.colour);
    }
}

} // namespace

void MarkerLayers::update(const WaveformViewModel &model, const std::vector<MarkerRecord> &markers, int width,
                          int height, qreal dpr)
{
    const bool resized = width != m_width || height != m_height || dpr != m_dpr;
    const bool newFile = model.frameCount() != m_frameCount || model.channels() != m_channels
                         || model.width() != m_modelWidth;
    const bool newWindow = model.viewStart() != m_viewStart || model.viewEnd() != m_viewEnd;
    const bool changed = markers.size() != m_markers.size()
                         || !std::equal(markers.begin(), markers.end(), m_markers.begin(), sameMarker);
    if (!resized && !newFile && !newWindow && !changed)
        return;
    if (resized) {
        m_width = width;
        m_height = height;
        m_dpr = dpr;
        m_tags = makeImage(width, WaveformRenderer::kTagHeight + 2, dpr);
        m_overview = makeImage(width, WaveformRenderer::kOverviewHeight, dpr);
        m_scratch = makeImage(width, WaveformRenderer::kOverviewHeight, dpr);
        m_phaseStep = phaseStepFor(dpr);
        m_sprites.clear();
        m_spriteBytes = 0;
        ++m_spriteGeneration;
    }
    m_frameCount = model.frameCount();
    m_channels = model.channels();
    m_modelWidth = model.width();
    m_viewStart = model.viewStart();
    m_viewEnd = model.viewEnd();
    if (changed) {
        remeasure(markers);
        // Mostly one marker differs: copying only those spares touching every name.
        if (markers.size() == m_markers.size()) {
            for (std::size_t i = 0; i < markers.size(); ++i)
                if (!sameMarker(markers[i], m_markers[i]))
                    m_markers[i] = markers[i];
        } else {
            m_markers = markers;
        }
    }
    updateMain(model, markers);
    if (resized || newFile || changed)
        updateOverview(model, markers, resized || newFile);
}

void MarkerLayers::remeasure(const std::vector<MarkerRecord> &markers)
{
    // One change moves at most one marker to the end, or in or out of the
    // collection, so every other name is found at its old index or next to it;
    // that costs far less than looking names up.
    m_measuredNext.resize(markers.size());
    const std::size_t old = m_markers.size();
    for (std::size_t i = 0; i < markers.size(); ++i) {
        const QString &name = markers[i].markerName;
        if (i < old && sameText(m_markers[i].markerName, name))
            m_measuredNext[i] = m_measured[i];
        else if (i + 1 < old && sameText(m_markers[i + 1].markerName, name))
            m_measuredNext[i] = m_measured[i + 1];
        else if (i > 0 && i - 1 < old && sameText(m_markers[i - 1].markerName, name))
            m_measuredNext[i] = m_measured[i - 1];
        else
            m_measuredNext[i] = {WaveformRenderer::tagWidth(name), nameBox(overviewText(name))};
    }
    m_measured.swap(m_measuredNext);
}

void MarkerLayers::drawLines(QImage &target) const
{
    const qreal dpr = target.devicePixelRatio();
    const int logicalH = nearestInt(target.height() / dpr);
    const int y0 = std::max(0, nearestInt(1 * dpr));
    const int y1 = std::min(target.height(), nearestInt((logicalH - 1) * dpr));
    const int n = std::min(int(m_lineColours.size()), target.width());
    // A few lines: each one's pixels. Many (thousands of markers over the whole
    // file): every row through once, which the compiler turns into vector code.
    if (m_lineCount * 16 < n) {
        fillLineColumns(target, m_lineColours, 0, n, y0, y1 - y0);
        return;
    }
    uchar *bits = target.bits();
    const qsizetype stride = target.bytesPerLine();
    const QRgb *colours = m_lineColours.data();
    for (int y = y0; y < y1; ++y) {
        auto *line = reinterpret_cast<QRgb *>(bits + y * stride);
        for (int x = 0; x < n; ++x)
            line[x] = colours[x] ? colours[x] : line[x];
    }
}

void MarkerLayers::updateMain(const WaveformViewModel &model, const std::vector<MarkerRecord> &markers)
{
    const int w = m_width;
    const int deviceW = m_tags.width();
    const int lineW = devicePx(1, m_dpr);
    const QRgb selected = theme::kSelected.rgba(), normal = theme::kAccent.rgba();

    m_columns.resize(markers.size());
    m_lineColours.assign(std::size_t(deviceW), 0);
    for (std::size_t i = 0; i < markers.size(); ++i) {
        const int c = WaveformRenderer::lineColumn(model, markers[i].position);
        m_columns[i] = c;
        if (c < 0 || c > w - 1)
            continue;
        const int x = std::min(nearestInt(c * m_dpr), deviceW);
        std::fill_n(m_lineColours.begin() + x, std::min(lineW, deviceW - x), markers[i].selected ? selected : normal);
    }
    m_lineCount = int(std::count_if(m_lineColours.begin(), m_lineColours.end(), [](QRgb c) { return c != 0; }));

    // Later markers are drawn over earlier ones. Walking from the front, a tag
    // whose box later ones cover completely is left out: with thousands of markers
    // nearly all of them are.
    Coverage cover(w);
    m_shownTags.clear();
    for (std::size_t i = markers.size(); i-- > 0;) {
        const int c = m_columns[i];
        if (c < 0 || c > w - 1)
            continue;
        const QRect box = WaveformRenderer::tagRect(m_measured[i].tagWidth, c, w);
        if (cover.cover(box.left(), box.right()))
            m_shownTags.emplace_back(i, box);
    }
    std::reverse(m_shownTags.begin(), m_shownTags.end());
    drawTags(markers);
}

void MarkerLayers::drawTags(const std::vector<MarkerRecord> &markers)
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
    for (const auto &[i, rect] : m_shownTags) {
        const TagSprite *sprite = pictures ? &spriteFor(i, markers[i], rect) : nullptr;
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
        const auto &[i, rect] = m_shownTags[k];
        WaveformRenderer::drawMarkerLabel(painter, markers[i], rect);
        run = k + 1;
    }
    copyRun(run, m_placed.size());
}

const MarkerLayers::TagSprite &MarkerLayers::spriteFor(std::size_t index, const MarkerRecord &marker,
                                                       const QRect &rect)
{
    const int q = m_phaseStep;
    const int phase = ((rect.left() % q) + q) % q;
    Measured &memo = m_measured[index];
    if (memo.sprite && memo.spriteGeneration == m_spriteGeneration && memo.spritePhase == phase
        && memo.spriteSelected == marker.selected)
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
    memo.spriteGeneration = m_spriteGeneration;
    memo.spritePhase = phase;
    memo.spriteSelected = marker.selected;
    return it->second;
}

MarkerLayers::TagSprite MarkerLayers::makeSprite(const MarkerRecord &marker, const QRect &rect, int phase) const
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
    QImage image = makeImage(2 * span, WaveformRenderer::kTagHeight + 2, m_dpr);
    const int half = nearestInt(span * m_dpr);
    const QRgb white = qRgb(0xFF, 0xFF, 0xFF);
    image.fill(Qt::transparent);
    fillDeviceRect(image, half, 0, image.width() - half, image.height(), white);
    {
        QPainter p(&image);
        for (int k = 0; k < 2; ++k)
            WaveformRenderer::drawMarkerLabel(p, marker,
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

MarkerLayers::TextBox MarkerLayers::nameBox(const QString &text)
{
    if (auto it = m_nameBoxes.constFind(text); it != m_nameBoxes.cend())
        return *it;
    if (m_nameBoxes.size() >= kMaxNameBoxes)
        m_nameBoxes.clear();
    TextBox box;
    box.advance = nameMetrics().horizontalAdvance(text);
    m_nameBoxes.insert(text, box);
    return box;
}

void MarkerLayers::measureInk(const QString &text, TextBox &box)
{
    // The bounding rectangle covers every pixel the text sets; the shadow is one
    // pixel right of it.
    const QRect ink = nameMetrics().boundingRect(text);
    box.inkLeft = std::min(0, ink.left()) - kInkMargin;
    box.inkRight = std::max(box.advance, ink.right() + 1) + 1 + kInkMargin;
    box.inkKnown = true;
    if (auto it = m_nameBoxes.find(text); it != m_nameBoxes.end())
        *it = box;
}

void MarkerLayers::updateOverview(const WaveformViewModel &model, const std::vector<MarkerRecord> &markers, bool full)
{
    const int w = m_width;
    const int deviceW = m_overview.width();
    const int lineW = devicePx(1, m_dpr);
    const QRgb selected = theme::kSelected.rgba(), normal = theme::kAccent.rgba();

    m_colours.assign(std::size_t(deviceW), 0);
    m_columns.resize(markers.size());
    for (std::size_t i = 0; i < markers.size(); ++i) {
        const int c = std::min(model.overviewColumn(markers[i].position), w - 1);
        m_columns[i] = c;
        if (c < 0)
            continue;
        const int x = std::min(nearestInt(c * m_dpr), deviceW);
        std::fill_n(m_colours.begin() + x, std::min(lineW, deviceW - x), markers[i].selected ? selected : normal);
    }

    // The names, front to back: a name whose box later ones cover completely is
    // left out (with thousands of markers nearly all of them are).
    Coverage cover(w);
    m_namesNext.clear();
    for (std::size_t i = markers.size(); i-- > 0;) {
        const int c = m_columns[i];
        if (c < 0 || markers[i].markerName.isEmpty())
            continue;
        TextBox &box = m_measured[i].name;
        const int left = c + box.advance >= w ? c - box.advance - 3 : c + 2;
        if (!cover.cover(left, left + box.advance))
            continue;
        QString text = overviewText(markers[i].markerName);
        if (!box.inkKnown)
            measureInk(text, box);
        const std::size_t hash = qHashMulti(0, left, text);
        m_namesNext.push_back({left, left + box.inkLeft, left + box.inkRight, std::move(text), hash});
    }
    std::reverse(m_namesNext.begin(), m_namesNext.end());

    // Per column, the names whose ink may reach it, in drawing order.
    m_hashes.assign(std::size_t(w), 0);
    for (const Name &n : m_namesNext)
        for (int x = std::max(0, n.inkLeft); x <= std::min(w - 1, n.inkRight); ++x)
            m_hashes[std::size_t(x)] = (m_hashes[std::size_t(x)] ^ n.hash) * 0x100000001B3ull + 1;

    const int logicalH = nearestInt(m_overview.height() / m_dpr);
    const int lineH = nearestInt((logicalH - 1) * m_dpr);
    m_names.swap(m_namesNext);
    if (full || m_columnHashes.size() != m_hashes.size() || m_overviewColours.size() != m_colours.size()) {
        m_overview.fill(Qt::transparent);
        fillLineColumns(m_overview, m_colours, 0, deviceW, 0, lineH);
        drawNames(m_overview, 0, w - 1);
    } else {
        // Only the columns whose line or names changed; every name reaching into
        // them is drawn there again, in order, so they end as a full redraw would.
        m_dirty.assign(std::size_t(w), 0);
        for (std::size_t x = 0; x < m_hashes.size(); ++x)
            m_dirty[x] = m_hashes[x] != m_columnHashes[x];
        for (int x = 0; x < deviceW; ++x)
            if (m_colours[std::size_t(x)] != m_overviewColours[std::size_t(x)])
                m_dirty[std::size_t(std::min(w - 1, int(x / m_dpr)))] = 1;
        for (int a = 0; a < w;) {
            if (!m_dirty[std::size_t(a)]) {
                ++a;
                continue;
            }
            int b = a;
            while (b + 1 < w && m_dirty[std::size_t(b + 1)])
                ++b;
            // The device columns of logical columns a … b (at a fractional ratio a
            // device column on an edge is shared with the neighbour).
            const int x0 = int(std::floor(a * m_dpr));
            const int x1 = std::min(deviceW, int(std::ceil((b + 1) * m_dpr)));
            fillDeviceRect(m_scratch, x0, 0, x1 - x0, m_scratch.height(), 0);
            fillLineColumns(m_scratch, m_colours, x0, x1, 0, lineH);
            drawNames(m_scratch, a, b);
            copyColumns(m_scratch, m_overview, x0, x1);
            a = b + 1;
        }
    }
    m_overviewColours.swap(m_colours);
    m_columnHashes.swap(m_hashes);
}

void MarkerLayers::drawNames(QImage &target, int fromColumn, int toColumn) const
{
    QPainter p(&target);
    p.setFont(WaveformRenderer::lineFont());
    static const int ascent = QFontMetrics(WaveformRenderer::lineFont()).ascent();
    const int top = 1;
    const QColor shadow(Qt::black), colour(theme::kAccent);
    // One column more on either side: a device pixel on a column's edge may
    // belong to the neighbour as well.
    for (const Name &n : m_names) {
        if (n.inkRight < fromColumn - 1 || n.inkLeft > toColumn + 1)
            continue;
        p.setPen(shadow);
        p.drawText(QPoint(n.textLeft + 1, top + 1 + ascent), n.text);
        p.setPen(colour);
        p.drawText(QPoint(n.textLeft, top + ascent), n.text);
    }
}

} // namespace loopdeck
