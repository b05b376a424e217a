#pragma once

#include <cstdint>
#include <deque>
#include <vector>

// A look-ahead peak limiter for stereo float audio: a fixed make-up gain, and
// peaks that would pass the ceiling turned down just enough, smoothly, before
// they arrive. The gain is the lowest a peak within the look-ahead needs (held
// for the look-ahead and then released slowly), averaged over the look-ahead,
// so it has reached what a peak needs exactly when the peak is heard and never
// steps. The output is the input delayed by lookAhead() frames.
//
// Deterministic: the same input gives the same output, whatever the block sizes.
//
// Threads: one thread at a time (the MIDI render's own).

namespace loopdeck::audio {

class PeakLimiter
{
public:
    // ceiling: the largest magnitude of the output (1.0 = full scale);
    // releaseFrames: about how long the gain takes to come back after a peak.
    PeakLimiter(float makeUpGain, float ceiling, int lookAheadFrames, int releaseFrames);

    int lookAhead() const { return m_lookAhead; }

    // Replaces n frames of left and right with the limited output of n frames
    // earlier (the first lookAhead() frames ever given back are silence).
    void process(float *left, float *right, int n);

private:
    float m_makeUp;
    float m_ceiling;
    int m_lookAhead;
    float m_release; // per-frame coefficient of the slow return to full gain

    int m_window;    // lookAhead + 1: the span of the minimum and of the average

    std::int64_t m_index = 0;                            // frames taken in so far
    std::deque<std::pair<std::int64_t, float>> m_minima; // (frame, needed gain), gains rising
    float m_held = 1.0f;                                 // the held-and-released gain
    std::vector<float> m_envelope;                       // the last m_window held gains (a ring)
    double m_envelopeSum = 0;                            // their sum
    std::vector<float> m_delayLeft, m_delayRight;        // the last m_window input frames (rings)
};

} // namespace loopdeck::audio
