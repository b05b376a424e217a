#pragma once

#include "markers/MarkerRecord.h"
#include "waveform/widgets/MarkerLayers.h"

#include <QImage>
#include <QRect>

class QFontMetrics;
class QPainter;
#include <QString>

#include <array>
#include <cstdint>
#include <vector>

namespace loopdeck {

class WaveformViewModel;
namespace audio { class DecodeStream; }

// Draws the waveform and everything over it into off-screen images; no widget
// involved, so every step can be checked on a QImage.
//
// Sizes are logical pixels; the images are made at device pixels (logical size ×
// devicePixelRatio) with their ratio set, so the picture stays sharp on HiDPI
// screens. The waveform's columns are device pixels; lines, frames and offsets are
// whole logical pixels. At ratio 1 every pixel is where the drawing rules put it.
//
// UI thread only.
class WaveformRenderer
{
public:
    static constexpr int kOverviewHeight = 34;
    static constexpr int kTagHeight = 16;
    static constexpr int kStripHeight = 2 * kTagHeight;

    // The entries drawn one per column: peaks, decimated peaks, raw samples, or a
    // running scan's working arrays.
    struct Source
    {
        const std::int16_t *left = nullptr;
        const std::int16_t *right = nullptr;
        std::size_t count = 0;
    };

    // What one refresh tick draws over the waveform.
    struct FrameInputs
    {
        std::int64_t playPosition = 0;
        std::int64_t streamLength = 0;
        int rate = 0;
        int channels = 0;
        int mouseX = -1; // logical column of the mouse in the main view; -1: no mouse line
        std::int64_t loopStart = 0;
        std::int64_t loopEnd = 0;
        int markerCount = 0;
        // The markers in collection order (the last one's tag is on top); null: none.
        const std::vector<MarkerRecord> *markers = nullptr;
        bool forceLoopHighlight = false;
        bool invertSelection = false;
        bool hideMarkers = false;     // Q held: no marker lines, tags or loop lines
        bool stripLine = false;       // a faint line under the tag strip
        bool hover = false;           // a region under the mouse to highlight
        std::int64_t hoverStart = 0;
        std::int64_t hoverEnd = 0;
        bool showZoomText = false;
        QString zoomText;             // already "zoom: …"
        int zoomRectLeft = 0;
        bool building = false;        // a scan runs: re-render every tick
    };

    void setSize(int width, int height, qreal devicePixelRatio);
    int width() const { return m_width; }
    int height() const { return m_height; }
    qreal devicePixelRatio() const { return m_dpr; }
    int renderColumns() const { return m_waveBuffer.width(); }

    void setSimple(bool simple) { m_simple = simple; }
    bool simple() const { return m_simple; }

    // Draws the entries into target (which must already have its size and ratio):
    // background tile, shadow, textured fill and outline.
    void renderWaveform(QImage &target, Source source, const std::vector<std::uint8_t> &dither);

    // The whole file into the overview picture, then the main view's window is
    // rebuilt (the model's window is kept).
    void renderOverview(WaveformViewModel &model, audio::DecodeStream *scanStream);
    void clearOverview();

    // One refresh tick. Re-renders the main waveform when building (from
    // `progress`) or when the model is dirty (from its view arrays), else starts
    // from the clean copy; then frame, lines, highlights, loop lines, zoom text.
    void composeFrame(WaveformViewModel &model, const FrameInputs &in, Source progress);
    void composeFrame(WaveformViewModel &model, const FrameInputs &in) { composeFrame(model, in, Source()); }
    // The empty look (no file, or no peaks yet and no scan).
    void clear();

    const QImage &waveBuffer() const { return m_waveBuffer; }
    const QImage &cleanWave() const { return m_cleanWave; }
    const QImage &overviewBuffer() const { return m_overviewBuffer; }
    const QImage &overviewFrame() const { return m_overviewFrame; } // overview + this tick's lines

    // Drawing steps, public for the tests. Coordinates are logical pixels.
    static void drawFrame(QImage &target, const QColor &colour, bool topEdge);
    static void drawPositionLine(QImage &target, int column, const QColor &colour, bool overview,
                                 const QString &text = {}, const QColor &textColour = {}, int textTop = 0);
    static void drawRegionColumns(QImage &target, int c1, int c2, bool hover, bool invert);
    static void drawZoomText(QImage &target, const QString &text, int zoomRectLeft);
    // The zoom rectangle's layer: transparent with the two outlines, or without
    // outlines when the window is the whole file.
    static QImage zoomRectImage(int width, bool outlined, qreal devicePixelRatio);
    static QFont lineFont();

    // Marker tags. The text is the name, longer than 10 characters cut to 7 and
    // "...". The rectangle (logical pixels) sits right of the marker's line, or
    // left of it where it would reach the view's right edge; the mouse finds a
    // marker by this rectangle.
    static QFont tagFont();
    static QString tagText(const QString &name);
    static QRect tagRect(const QString &name, int column, int viewWidth, int top = 1);
    // The same for a tag of a known width (tagWidth).
    static QRect tagRect(int width, int column, int viewWidth, int top = 1);
    // Text width + 4; a one-character name is measured as "22".
    static int tagWidth(const QString &name);
    static void drawMarkerLabel(QImage &target, const MarkerRecord &marker, const QRect &rect);
    static void drawMarkerLabel(QPainter &painter, const MarkerRecord &marker, const QRect &rect);
    // The column of a marker or loop line in the main view; a position past the
    // last column stays in it when the window ends at the file's end.
    static int lineColumn(const WaveformViewModel &model, std::int64_t bytePosition);

private:
    struct Layers
    {
        QImage fill;
        QImage background;
    };
    const Layers &layersFor(const QImage &target);
    void drawMarkers(const WaveformViewModel &model, const FrameInputs &in);
    static void drawLineText(QPainter &painter, const QFontMetrics &fm, int column, int logicalW, const QString &text,
                             const QColor &colour, int textTop);
    void drawRegion(QImage &target, const WaveformViewModel &model, std::int64_t a, std::int64_t b, bool hover,
                    bool invert, bool overview, const FrameInputs &in);

    int m_width = 1;
    int m_height = 1;
    qreal m_dpr = 1;
    bool m_simple = false;
    QImage m_waveBuffer;
    QImage m_cleanWave;
    QImage m_overviewBuffer;
    QImage m_overviewFrame;
    // Marker lines, tags and overview names, redrawn only where the markers, the
    // window or the size changed.
    MarkerLayers m_markerLayers;
    std::array<Layers, 2> m_layers;
    std::size_t m_nextLayers = 0;
    std::vector<int> m_heightsL; // scratch per render
    std::vector<int> m_heightsR;
    std::vector<int> m_columns;
};

} // namespace loopdeck
