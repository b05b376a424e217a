/*
 * Holds the click settings and the grid, and pushes them to whichever stream the getter gives. A
 * setting made while there is no stream is still stored here, and reaches a later one through
 * reapply(). Both count-in paths, beforePlay() and passThunk(), work from the atomics that
 * setGrid() and the count-in setters fill.
 */
#include "beats/ClickControl.h"

#include "audio/engine/TempoStream.h"

#include <algorithm>

namespace loopdeck::beats {

ClickControl::ClickControl(StreamGetter stream)
    : m_stream(std::move(stream))
{
}

void ClickControl::setGrid(const BeatGrid &grid)
{
    m_grid = grid;
    m_beatsPerBar.store(std::max(1, grid.beatsPerBar));
    // A grid without beats or a positive tempo stores 0, which makes countInFits() false.
    m_bpm.store(grid.hasBeats() && grid.bpm > 0 ? grid.bpm : 0.0);
    reapply();
}

void ClickControl::setClickOn(bool on)
{
    m_clickOn = on;
    if (audio::TempoStream *s = m_stream())
        s->click().setEnabled(on && m_grid.hasBeats());
}

void ClickControl::setVolume(int percent)
{
    m_volume = std::clamp(percent, 0, 100);
    if (audio::TempoStream *s = m_stream())
        s->click().setVolume(float(m_volume) / 100.0f);
}

bool ClickControl::setCountInBars(int bars)
{
    if (bars != 0 && bars != 1 && bars != 2 && bars != 4)
        return false;
    m_countInBars.store(bars);
    return true;
}

void ClickControl::reapply()
{
    audio::TempoStream *s = m_stream();
    if (!s)
        return;
    std::vector<audio::ClickBeat> beats;
    beats.reserve(m_grid.beats.size());
    for (const Beat &b : m_grid.beats)
        beats.push_back({b.frame, b.startsBar()});
    s->click().setBeats(std::move(beats));
    s->click().setVolume(float(m_volume) / 100.0f);
    s->click().setEnabled(m_clickOn && m_grid.hasBeats());
}

bool ClickControl::countInFits() const
{
    return m_countInBars.load() > 0 && m_bpm.load() > 0;
}

void ClickControl::beforePlay()
{
    audio::TempoStream *s = m_stream();
    if (!s || !countInFits())
        return;
    const int bar = m_beatsPerBar.load();
    // The total of beats, the beats per bar and the seconds per beat: 2 bars of 4 at 120 BPM pass
    // 8, 4 and 0.5.
    s->countIn(m_countInBars.load() * bar, bar, 60.0 / m_bpm.load());
}

void ClickControl::passThunk(audio::TempoStream &stream, void *user)
{
    const auto *self = static_cast<const ClickControl *>(user);
    if (!self->m_eachPass.load() || !self->countInFits())
        return;
    const int bar = self->m_beatsPerBar.load();
    stream.countIn(self->m_countInBars.load() * bar, bar, 60.0 / self->m_bpm.load());
}

} // namespace loopdeck::beats
