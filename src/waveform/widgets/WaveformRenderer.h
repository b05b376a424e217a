#pragma once

#include "waveform/widgets/FrameInputs.h"
#include "waveform/widgets/MarkerLayers.h"
#include "waveform/widgets/TagGeometry.h"
#include "waveform/widgets/WaveLayer.h"

#include <QImage>
#include <QString>

#include <cstdint>
#include <vector>

namespace loopdeck {

class WaveformViewModel;
namespace audio { class DecodeStream; }

// Draws the waveform and everything over it into off-screen images; no widget
// involved, so every step can be checked on a QImage. The layers draw the parts:
// the wave (WaveLayer), the loop's highlight and lines (LoopLayer), the marker
// lines, tags and names (MarkerLayers); this class keeps the images, lays the
// layers on in order every refresh tick and adds the frame, the position lines and
// the zoom text. It places tags and lines by TagGeometry, whose measures callers
// reach through it too.
//
// Sizes are logical pixels; the images are made at device pixels (logical size ×
// devicePixelRatio) with their ratio set, so the picture stays sharp on HiDPI
// screens. The waveform's columns are device pixels; lines, frames and offsets are
// whole logical pixels. At ratio 1 every pixel is where the drawing rules put it.
//
// UI thread only.
class WaveformRenderer : public TagGeometry
{
public:
    using FrameInputs = loopdeck::FrameInputs;
    using Source = WaveLayer::Source;

    void setSize(int width, int height, qreal devicePixelRatio);
    int width() const { return m_width; }
    int height() const { return m_height; }
    qreal devicePixelRatio() const { return m_dpr; }
    int renderColumns() const { return m_waveBuffer.width(); }

    void setSimple(bool simple) { m_wave.setSimple(simple); }
    bool simple() const { return m_wave.simple(); }

    // Draws the entries into target (which must already have its size and ratio):
    // background tile, shadow, textured fill and outline.
    void renderWaveform(QImage &target, Source source, const std::vector<std::uint8_t> &dither)
    {
        m_wave.render(target, source, dither);
    }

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
    static void drawZoomText(QImage &target, const QString &text, int zoomRectLeft);
    // The zoom rectangle's layer: transparent with the two outlines, or without
    // outlines when the window is the whole file.
    static QImage zoomRectImage(int width, bool outlined, qreal devicePixelRatio);

private:
    void drawMarkers(const WaveformViewModel &model, const FrameInputs &in);

    int m_width = 1;
    int m_height = 1;
    qreal m_dpr = 1;
    QImage m_waveBuffer;
    QImage m_cleanWave;
    QImage m_overviewBuffer;
    QImage m_overviewFrame;
    WaveLayer m_wave;
    // Marker lines, tags and overview names, redrawn only where the markers, the
    // window or the size changed.
    MarkerLayers m_markerLayers;
};

} // namespace loopdeck
