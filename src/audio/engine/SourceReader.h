#pragma once

#include "audio/engine/DecodeStream.h"
#include "audio/engine/SeamCrossfade.h"

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

namespace loopdeck::audio {

// Where the reader asks about position syncs. Implemented by the tempo stream.
class SyncHost
{
public:
    virtual ~SyncHost() = default;
    // The smallest frame of an armed mix-time position sync after `frame`, or
    // kNoSync. Render thread.
    virtual std::int64_t nextSyncFrame(std::int64_t frame) = 0;
    // Fires the armed position syncs at `frame` and disarms them; returns the frame
    // a callback asked to jump to, if any. Render thread.
    virtual std::optional<std::int64_t> fireSyncsAt(std::int64_t frame) = 0;
    // Re-arms the position syncs after a jump or seek to `frame`. Render thread.
    virtual void rearmSyncs(std::int64_t frame) = 0;

    static constexpr std::int64_t kNoSync = std::numeric_limits<std::int64_t>::max();
};

// The first stage of a tempo stream: decodes the source into float frames,
// fires the mix-time position syncs, and joins a jump made by a sync (the loop
// seam) with a short crossfade that keeps the level (SeamCrossfade), so a loop
// restarts without a gap, a click, a dip or a swell. The frames it produces form one continuous signal,
// numbered by a running index; the stages after it pull from that signal and may
// read back into a history of recent frames (to prime a new stretcher).
//
// Threads: render thread only.
class SourceReader
{
public:
    // seamFrames: the longest crossfade before a loop seam (the one in use until
    // setSeamFrames); historyFrames: how far back frames stay readable.
    SourceReader(DecodeStream &source, int seamFrames, int historyFrames);

    const ChannelInfo &info() const { return m_info; }
    std::int64_t totalFrames() const { return m_totalFrames; }
    // The crossfade before the next seams; never longer than half the stretch
    // from where reading last started (a seek or a seam) to the sync, so a short
    // loop is not all crossfade.
    int seamFrames() const { return m_seamFrames; }
    // Up to the length given at construction.
    void setSeamFrames(int frames);

    // Hard move of the source to a frame (user seek). The running index goes on;
    // history before it is no longer readable.
    void seek(std::int64_t frame);
    // The same, with up to `preroll` frames before it made readable too (no sync
    // fires for them), so a stretcher started at the frame is primed with the real
    // signal instead of silence.
    void seekWithPreroll(std::int64_t frame, int preroll);

    // The running index one past the last frame produced.
    std::int64_t writeIndex() const { return m_writeIndex; }
    // The oldest running index still readable.
    std::int64_t readableFrom() const;
    // True when the source has ended and nothing more can be produced.
    bool ended() const { return m_ended; }

    // Produces frames until `index` is readable or the source ends; returns the
    // running index one past the last readable frame.
    std::int64_t ensure(std::int64_t index, SyncHost &host);

    // Copies frames [from, from + frames) of the running signal; frames before
    // readableFrom() read as silence.
    void copy(std::int64_t from, float *dst, int frames) const;

    // The source frame heard at a running index (fractional indexes allowed).
    double sourceFrameAt(double index) const;
    // The runs of the running signal between two running indexes: the first
    // starts at `from`, each further one where a seek or a loop seam landed
    // before `to`; within a run source frames follow running indexes one to
    // one. Returns how many were written (at most `most`).
    struct Run { double index; double sourceFrame; };
    int runsBetween(double from, double to, Run *runs, int most) const;
    // The source frame of the next frame the reader will produce.
    std::int64_t sourceFrame() const { return m_sourceFrame; }

private:
    int produce(SyncHost &host);
    int decode(float *dst, int frames);
    void append(const float *frames, int count);
    void addMark(std::int64_t sourceFrame);

    DecodeStream &m_source;
    ChannelInfo m_info;
    std::int64_t m_totalFrames = 0;
    int m_maxSeamFrames;
    int m_seamFrames;
    int m_historyFrames;
    SeamCrossfade m_seam;

    std::vector<float> m_history;        // ring of m_historyFrames frames
    std::int64_t m_writeIndex = 0;
    std::int64_t m_validFrom = 0;        // running index where the current readable run began
    std::int64_t m_sourceFrame = 0;      // source frame of m_writeIndex
    std::int64_t m_runStart = 0;         // source frame where the latest seek or seam landed
    bool m_ended = false;

    struct Mark { std::int64_t index; std::int64_t sourceFrame; };
    std::array<Mark, 64> m_marks{};
    int m_markCount = 0;
    int m_markHead = 0;

    std::vector<std::int16_t> m_pcm;     // decode scratch
    std::vector<float> m_tail, m_pre;    // seam scratch: the two sides, with the crossfade's margin
    static constexpr int kChunkFrames = 1024;
};

} // namespace loopdeck::audio
