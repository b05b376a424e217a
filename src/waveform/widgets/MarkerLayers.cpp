#include "waveform/widgets/MarkerLayers.h"

#include "ui/Theme.h"
#include "waveform/WaveformViewModel.h"
#include "waveform/widgets/ColumnCoverage.h"
#include "waveform/widgets/DevicePixels.h"
#include "waveform/widgets/TagGeometry.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace Qt::StringLiterals;
using namespace loopdeck::devicepixels;

namespace loopdeck {

namespace {

// Name boxes are remembered up to this many; past it the cache starts again (a
// view shows far fewer at a time).
constexpr qsizetype kMaxNameBoxes = 1 << 16;
// Ink of a name may reach this far beyond its measured box (anti-aliasing,
// rounding at fractional ratios); drawing a little more again is harmless.
constexpr int kInkMargin = 3;

QString overviewText(const QString &name)
{
    return name.size() > 15 ? name.left(12) + u"..."_s : name;
}

// The overview's names are measured with this. UI thread only; never destroyed,
// as it may not outlive the font database.
const QFontMetrics &nameMetrics()
{
    static const QFontMetrics &fm = *new QFontMetrics(TagGeometry::lineFont());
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
        m_tags.resize(width, dpr);
        m_overview = makeImage(width, TagGeometry::kOverviewHeight, dpr);
        m_scratch = makeImage(width, TagGeometry::kOverviewHeight, dpr);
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
            m_measuredNext[i] = {TagGeometry::tagWidth(name), nameBox(overviewText(name))};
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
    const int deviceW = m_tags.tags().width();
    const int lineW = devicePx(1, m_dpr);
    const QRgb selected = theme::kSelected.rgba(), normal = theme::kAccent.rgba();

    m_columns.resize(markers.size());
    m_lineColours.assign(std::size_t(deviceW), 0);
    for (std::size_t i = 0; i < markers.size(); ++i) {
        const int c = TagGeometry::lineColumn(model, markers[i].position);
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
    ColumnCoverage cover(w);
    m_shownTags.clear();
    for (std::size_t i = markers.size(); i-- > 0;) {
        const int c = m_columns[i];
        if (c < 0 || c > w - 1)
            continue;
        const QRect box = TagGeometry::tagRect(m_measured[i].tagWidth, c, w);
        if (cover.cover(box.left(), box.right()))
            m_shownTags.emplace_back(i, box);
    }
    std::reverse(m_shownTags.begin(), m_shownTags.end());
    m_tags.draw(markers, m_shownTags, [this](std::size_t i) -> MarkerTags::Memo & { return m_measured[i].tag; });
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
    ColumnCoverage cover(w);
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
    p.setFont(TagGeometry::lineFont());
    static const int ascent = QFontMetrics(TagGeometry::lineFont()).ascent();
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
