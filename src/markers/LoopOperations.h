#pragma once

#include "common/SteadyClock.h"
#include "markers/Asker.h"

#include <QString>
#include <cstdint>
#include <functional>

namespace loopdeck {

class MarkerDocument;
class Player;

// The commands that act on the loop as a whole: double, halve, move, split, divide
// the file by it, boundary markers, clear, choose the region around a position, and
// the jumps between markers. The loop changes only through the loop control. An
// operation that would leave the file or make the loop shorter than 0.1 s does
// nothing.
//
// UI thread only.
class LoopOperations
{
public:
    // Milliseconds of a steady clock; the double-press and toggle rules read it.
    using Clock = SteadyClock;

    explicit LoopOperations(MarkerDocument &markers, Clock clock = {});

    // Runs whenever setLoopAtPosition chose a new region (the trainer starts over).
    void setLoopChosenHandler(std::function<void()> handler) { m_loopChosen = std::move(handler); }

    // The loop moves by its length divided by this (1 … 10).
    void setMoveLoopDivisor(int divisor);
    int moveLoopDivisor() const { return m_moveLoopDivisor; }
    // The move button's caption for a divisor: "length", "1/2 len." …
    static QString moveCaption(int divisor);
    // The hint of a move-menu item from its caption ("whole length", "1/2 length" …).
    static QString moveHint(const QString &itemCaption);
    void setSplitCount(int count);
    int splitCount() const { return m_splitCount; }
    static QString splitHint(const QString &itemCaption);

    bool doubleLoop();
    bool halveLoop();
    // The loop's length divided by the move divisor, in bytes.
    std::int64_t moveStep() const;
    // Shifts both boundaries and moves playback to the new start; markers and
    // their flags stay.
    bool moveLoop(std::int64_t delta);
    // Markers within the loop (both ends included), plus one for each end that is
    // an end of the file.
    int countLoopBoundaries() const;
    // Equal regions in the loop, the last marker exactly on the loop end. Asks
    // whether to keep markers already inside. One history step; false when cancelled.
    bool splitLoop(int n, const Asker &ask);
    // Markers every loop length over the whole file, lined up with the loop.
    bool divideWaveformByLoop(const Asker &ask);
    // Markers at both loop ends, or none when both were there.
    void toggleLoopBoundaryMarkers();
    void clearLoop();

    // The region around p becomes the loop and playback moves to its start; inside
    // a region chosen less than 5 s ago it clears the loop instead. Nothing when a
    // marker sits exactly at p.
    void setLoopAtPosition(std::int64_t p);
    // Enter: with a file and at least one marker, looping on and the region after
    // the play position. False when it did nothing.
    bool loopAtPlayPosition();
    bool jumpToNextMarker();
    void jumpToPreviousMarker();

private:
    std::int64_t now() const { return m_clock(); }
    std::int64_t lastByte() const;
    std::int64_t playPosition() const;
    std::int64_t bytesOf(double seconds) const;
    void setLoop(std::int64_t start, std::int64_t end);
    void seekSuppressingLoop(std::int64_t position);

    MarkerDocument &m_doc;
    Player &m_player;
    Clock m_clock;
    std::function<void()> m_loopChosen;
    int m_moveLoopDivisor = 1;
    int m_splitCount = 2;
    // Long ago, so that the first choice or jump is never a "second press".
    std::int64_t m_lastLoopSetTick = -1'000'000'000;
    std::int64_t m_lastJumpTick = -1'000'000'000;
};

} // namespace loopdeck
