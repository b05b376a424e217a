#pragma once

#include <vector>

namespace loopdeck::audio {

// Joins the end of a loop to its start over a few milliseconds without a dip or a
// swell in level.
//
// The two sides of a loop seam are not in phase: a plain equal-gain fade loses
// level when they are unrelated (about 3 dB for noise) and nearly cancels when
// they are opposed (a tone half a period out), while an equal-power fade swells
// when they agree. So the fade is chosen per seam from the normalized correlation
// r of the two sides, with the gain law that keeps the energy of the mix constant
// for that r (a*a + b*b + 2*r*a*b = 1). A law cannot rescue two sides that nearly
// cancel, so before that the incoming side is aligned with the outgoing one: both
// are read with the same smooth lag ramp (a short, slight speed change during the
// fade), which brings them into phase while keeping both ends of the fade exact.
//
// Frames are interleaved floats. For a fade of n frames the caller passes
//   outgoing: the n frames before the loop end followed by marginFor(n) frames after it;
//   incoming: marginFor(n) frames followed by the n frames before the loop start;
// the mix starts exactly on the first outgoing frame and flows into the loop start.
//
// Threads: whichever thread owns it; join() neither allocates nor blocks (the
// render thread).
class SeamCrossfade
{
public:
    // maxFrames: the longest fade join() will be asked for.
    SeamCrossfade(int channels, int maxFrames);

    // The frames beyond each side that an alignment of an n-frame fade may read.
    static int marginFor(int n);

    // Writes the n-frame mix to dst. outgoingAfter and incomingBefore say how many
    // of the margin frames are real signal (fewer at the file's ends); the rest
    // must be zeros. n is at most maxFrames. dst may be `outgoing`.
    void join(const float *outgoing, int outgoingAfter, const float *incoming, int incomingBefore, int n,
              float *dst);

    // What the last join() chose, for tests and diagnostics: the lag in frames
    // between the sides (0: not aligned) and the correlation the gains used.
    int lastLag() const { return m_lastLag; }
    float lastCorrelation() const { return m_lastCorrelation; }

private:
    // The middle-weighted normalized correlation of the sides with the incoming
    // one `lag` frames later, read without the ramp.
    float correlationAtLag(const float *outgoing, const float *incoming, int n, int lag) const;
    // Reads side `side` (of `frames` frames) at a fractional frame into m_frame.
    void readAt(const float *side, int frames, double position);

    int m_channels;
    int m_maxFrames;
    std::vector<float> m_weight;    // the middle weight, maxFrames long
    std::vector<float> m_out, m_in; // the aligned sides, maxFrames frames each
    std::vector<float> m_frame;     // one interpolated frame
    int m_lastLag = 0;
    float m_lastCorrelation = 1.0f;
};

} // namespace loopdeck::audio
