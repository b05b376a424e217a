#pragma once

#include <QImage>

namespace loopdeck {

class ScopeTrace;
class SpectrumBars;

// Draws the frames of the spectrum / oscilloscope area into an off-screen
// bitmap of the area's size: the background picture first, then the bars or the
// trace in one grey. Keeps the background picture, made once.
class OutputDisplayPainter
{
public:
    static const QColor kInk; // bars, peak marks and the trace

    OutputDisplayPainter(int width, int height);

    const QImage &background() const { return m_background; }
    // The last frame drawn (the background picture before the first).
    const QImage &frame() const { return m_frame; }

    // Bar i is 1 pixel wide at x = 2i, with its peak mark as one pixel above
    // or on its top; bars beyond the width are cut off.
    void drawSpectrum(const SpectrumBars &bars);
    // A connected line through (i, height / 2 + offset i), cut off at the edges.
    void drawScope(const ScopeTrace &trace);

    // The picture under the area: a dark screen with faint grid lines.
    static QImage makeBackground(int width, int height);

private:
    void clear();

    QImage m_background;
    QImage m_frame;
};

} // namespace loopdeck
