#pragma once

#include "beats/BeatGrid.h"

#include <atomic>
#include <functional>

namespace loopdeck {
namespace audio {
class TempoStream;
} // namespace audio

namespace beats {

// The player's metronome: the click on the open file's beat grid (on/off, its
// volume), and the count-in (1, 2 or 4 bars; before play from a stop or a
// pause, and when chosen before each loop pass). It puts them on whatever play
// stream the getter gives, and again on each new one (reapply).
//
// Threads: the UI thread, except passThunk (the render thread, inside the loop
// restart): that reads only atomics.
class ClickControl
{
public:
    using StreamGetter = std::function<audio::TempoStream *()>;
    explicit ClickControl(StreamGetter stream);

    // The open file's grid; one without beats silences the click and the count-in.
    void setGrid(const BeatGrid &grid);
    const BeatGrid &grid() const { return m_grid; }

    void setClickOn(bool on);
    bool clickOn() const { return m_clickOn; }
    // 0 … 100.
    void setVolume(int percent);
    int volume() const { return m_volume; }
    // 0 (none), 1, 2 or 4; other values are refused.
    bool setCountInBars(int bars);
    int countInBars() const { return m_countInBars.load(); }
    void setCountInEachPass(bool on) { m_eachPass.store(on); }
    bool countInEachPass() const { return m_eachPass.load(); }

    // Puts the grid, the click and its volume on the present play stream.
    void reapply();
    // Play is about to start from a stop or a pause: the count-in, if chosen.
    void beforePlay();
    // A loop restart handler (LoopRestart::Handler): the count-in before the
    // next pass, when chosen. `user` is the ClickControl.
    static void passThunk(audio::TempoStream &stream, void *user);

private:
    bool countInFits() const;

    StreamGetter m_stream;
    BeatGrid m_grid;
    bool m_clickOn = false;
    int m_volume = 70;
    std::atomic<int> m_countInBars{0};
    std::atomic<bool> m_eachPass{false};
    std::atomic<int> m_beatsPerBar{4};
    std::atomic<double> m_bpm{0.0}; // 0: no grid to count in by
};

} // namespace beats
} // namespace loopdeck
