/*
 * Works out new loop bounds and marker positions in stream bytes and passes them on: bounds go
 * through setLoop to the loop control, markers through a MarkerDocument edit, jumps to the player.
 * The current bounds are read from the player on each call, so no copy here can go stale. Two time
 * stamps kept between calls decide whether a press follows an earlier one closely enough to act
 * differently. The commands check for a play stream before they change bounds or markers.
 */
#include "markers/LoopOperations.h"

#include "audio/LoopControl.h"
#include "audio/Player.h"
#include "common/SteadyClock.h"
#include "markers/MarkerDocument.h"

#include <algorithm>
#include <memory>
#include <utility>

using namespace Qt::StringLiterals;

namespace loopdeck {

// An empty clock is replaced by the steady clock, so now() can call m_clock without a check.
LoopOperations::LoopOperations(MarkerDocument &markers, Clock clock)
    : m_doc(markers)
    , m_player(markers.player())
    , m_clock(clock ? std::move(clock) : steadyClock())
{
}

void LoopOperations::setMoveLoopDivisor(int divisor)
{
    // moveStep divides by this value, so it must not become 0.
    m_moveLoopDivisor = std::clamp(divisor, 1, 10);
}

QString LoopOperations::moveCaption(int divisor)
{
    return divisor <= 1 ? u"length"_s : u"1/"_s + QString::number(divisor) + u" len."_s;
}

QString LoopOperations::moveHint(const QString &itemCaption)
{
    // This caption has no fraction to cut out; from "1/2 length" the part before the first space,
    // "1/2", goes into the hint.
    if (itemCaption == u"whole length"_s)
        return u"Left or right arrow buttons will move current Loop by its length"_s;
    return u"Left or right arrow buttons will move current Loop by "_s + itemCaption.section(u' ', 0, 0)
           + u" of its length"_s;
}

void LoopOperations::setSplitCount(int count)
{
    m_splitCount = std::clamp(count, 2, 10);
}

QString LoopOperations::splitHint(const QString &itemCaption)
{
    return u"Split button will divide current Loop into "_s + itemCaption + u" regions of equal length"_s;
}

std::int64_t LoopOperations::lastByte() const
{
    return m_player.streamLength() - 1;
}

std::int64_t LoopOperations::playPosition() const
{
    return m_player.playStream() ? m_player.playStream()->position() : 0;
}

std::int64_t LoopOperations::bytesOf(double seconds) const
{
    return m_player.playStream() ? m_player.playStream()->secondsToBytes(seconds) : 0;
}

void LoopOperations::setLoop(std::int64_t start, std::int64_t end)
{
    m_doc.loop().setRegion(start, end);
}

void LoopOperations::seekSuppressingLoop(std::int64_t position)
{
    // The suppression must surround the seek and end right after it, or later seeks would leave
    // the loop unsynchronised too.
    m_player.setSuppressLoopSync(true);
    m_player.seek(position);
    m_player.setSuppressLoopSync(false);
}

bool LoopOperations::doubleLoop()
{
    if (!m_player.playStream())
        return false;
    const std::int64_t start = m_player.loopStart();
    // Same as start plus twice the length: a loop 100 to 300 becomes 100 to 500.
    const std::int64_t newEnd = 2 * std::int64_t(m_player.loopEnd()) - start;
    if (newEnd > lastByte())
        return false;
    setLoop(start, newEnd);
    return true;
}

bool LoopOperations::halveLoop()
{
    if (!m_player.playStream())
        return false;
    const std::int64_t start = m_player.loopStart();
    const std::int64_t end = m_player.loopEnd();
    // The halved length is rounded down before it is subtracted, so an odd length keeps the larger
    // half: 0 to 101 becomes 0 to 51.
    const std::int64_t newEnd = end - (end - start) / 2;
    if (newEnd - start < bytesOf(0.1))
        return false;
    setLoop(start, newEnd);
    return true;
}

std::int64_t LoopOperations::moveStep() const
{
    return (std::int64_t(m_player.loopEnd()) - std::int64_t(m_player.loopStart())) / m_moveLoopDivisor;
}

bool LoopOperations::moveLoop(std::int64_t delta)
{
    if (!m_player.playStream())
        return false;
    const std::int64_t start = std::int64_t(m_player.loopStart()) + delta;
    const std::int64_t end = std::int64_t(m_player.loopEnd()) + delta;
    // A move past either end is refused, not cut short, so the loop keeps its length.
    if (start < 0 || end > lastByte())
        return false;
    setLoop(start, end);
    m_player.seek(start);
    return true;
}

int LoopOperations::countLoopBoundaries() const
{
    const std::int64_t start = m_player.loopStart();
    const std::int64_t end = m_player.loopEnd();
    int n = 0;
    for (const auto &m : m_doc.markers().markers())
        if (m.position >= start && m.position <= end)
            ++n;
    if (start == 0)
        ++n;
    if (end == lastByte())
        ++n;
    return n;
}

bool LoopOperations::splitLoop(int n, const Asker &ask)
{
    if (!m_player.playStream() || n < 1)
        return false;
    const std::int64_t start = m_player.loopStart();
    const std::int64_t end = m_player.loopEnd();
    bool keepInside = true;
    // With two boundaries or fewer there is no question, and markers already in the loop stay.
    if (countLoopBoundaries() > 2) {
        const Answer answer = ask(u"Keep existing markers in the region?\r\n"
                                  u"(choose \"No\" to delete existing markers in the region)"_s,
                                  Choices::YesNoCancel);
        if (answer == Answer::Cancel)
            return false;
        keepInside = answer == Answer::Yes;
    }
    // Taken only after the last early return: when this object goes out of scope it commits the
    // history step and announces the change.
    const MarkerDocument::Edit markers = m_doc.edit(MarkerDocument::Step::Commit);
    // Runs from the last index down, so a removal does not shift the indices still to be visited.
    // Markers exactly on the loop's ends stay. The const at() is used because the other one notes
    // the index for a recount.
    if (!keepInside)
        for (int i = markers->count() - 1; i >= 0; --i)
            if (std::as_const(*markers).at(i).position > start && std::as_const(*markers).at(i).position < end)
                markers->removeAt(i);
    // Rounded down, so the last region takes the remainder: 0 to 100 in 3 gives markers at 0, 33,
    // 66 and 100. Positions already taken are refused by addMarker and keep their marker.
    const std::int64_t step = (end - start) / n;
    for (int k = 0; k < n; ++k)
        markers->addMarker(start + k * step, false);
    markers->addMarker(end, false);
    return true;
}

bool LoopOperations::divideWaveformByLoop(const Asker &ask)
{
    const std::int64_t start = m_player.loopStart();
    const std::int64_t end = m_player.loopEnd();
    const std::int64_t length = end - start;
    // A loop over the whole file leaves nothing to divide, and a length of 0 or less would keep
    // the loops below from ending.
    if (!m_player.playStream() || m_doc.markers().isEmpty() || (start == 0 && end == lastByte()) || length <= 0)
        return false;
    const Answer answer = ask(u"Divide waveform into regions based on current loop length and position.\r\n"
                              u"Keep existing markers?"_s,
                              Choices::YesNoCancel);
    if (answer == Answer::Cancel)
        return false;
    const MarkerDocument::Edit markers = m_doc.edit(MarkerDocument::Step::Commit);
    if (answer == Answer::No)
        markers->clear();
    // The first step lands on the loop's end and the first one of the backward walk on its start.
    // With a loop 300 to 500 and last byte 1000 this adds 500, 700, 900, then 300 and 100.
    for (std::int64_t c = start + length; c <= lastByte(); c += length)
        markers->addMarker(c, false);
    for (std::int64_t e = end - length; e >= 0; e -= length)
        markers->addMarker(e, false);
    return true;
}

void LoopOperations::toggleLoopBoundaryMarkers()
{
    if (!m_player.playStream())
        return;
    const std::int64_t start = m_player.loopStart();
    const std::int64_t end = m_player.loopEnd();
    const MarkerDocument::Edit markers = m_doc.edit(MarkerDocument::Step::Commit);
    int removed = 0;
    for (int i = markers->count() - 1; i >= 0; --i) {
        const std::int64_t position = std::as_const(*markers).at(i).position;
        if (position == start || position == end) {
            markers->removeAt(i);
            ++removed;
        }
    }
    // When just one end had a marker, that one was removed above and both are now added, so the
    // result is a full pair. A marker added again gets a new default name.
    if (removed != 2) {
        const int s = markers->addMarker(start, false);
        if (s >= 0)
            markers->at(s).isLoopStart = true;
        const int e = markers->addMarker(end, false);
        if (e >= 0)
            markers->at(e).isLoopEnd = true;
    }
}

void LoopOperations::clearLoop()
{
    if (!m_player.playStream())
        return;
    // The loop must be set first, because setLoopFlagsFromLoop reads the new bounds back from the
    // player.
    setLoop(0, lastByte());
    m_doc.loop().setHighlight(false);
    m_doc.setLoopFlagsFromLoop();
}

void LoopOperations::setLoopAtPosition(std::int64_t p)
{
    m_doc.loop().setHighlight(false);
    if (!m_player.playStream())
        return;
    const MarkerCollection &markers = m_doc.markers();
    if (markers.indexAt(p) >= 0)
        return;
    const std::int64_t loopStart = m_player.loopStart();
    const std::int64_t loopEnd = m_player.loopEnd();
    const bool loopSet = loopStart > 0 || loopEnd < lastByte();
    // Chosen at 10000 ms, a press inside the loop at 14999 clears it and one at 15000 chooses
    // again. After clearing, the loop spans the file, so loopSet is false and the next press
    // chooses a region.
    if (loopSet && p >= loopStart && p <= loopEnd && now() - m_lastLoopSetTick < 5000) {
        clearLoop();
        return;
    }
    const auto [start, end] = markers.regionAround(p, m_player.streamLength());
    // A bound that is an end of the file without a marker there flags nothing.
    m_doc.setLoopFlags(start, end);
    setLoop(start, end);
    m_lastLoopSetTick = now();
    if (m_loopChosen)
        m_loopChosen();
    m_player.seek(start);
}

bool LoopOperations::loopAtPlayPosition()
{
    if (!m_player.playStream() || m_doc.markers().isEmpty())
        return false;
    m_doc.loop().setLooping(true);
    // A position exactly on a marker would be ignored, so playback standing on a marker at 1000
    // asks for 1020 and gets the region that begins at 1000.
    setLoopAtPosition(playPosition() + 20);
    return true;
}

bool LoopOperations::jumpToNextMarker()
{
    if (!m_player.playStream())
        return false;
    const std::int64_t p = playPosition();
    const auto positions = m_doc.markers().sortedMarkerPositions();
    // A marker up to 5 bytes ahead counts as reached: from 995 a marker at 1000 is skipped, from
    // 994 it is the target.
    const auto next = std::upper_bound(positions.begin(), positions.end(), p + 5);
    if (next == positions.end() || *next <= 0)
        return false;
    seekSuppressingLoop(*next);
    return true;
}

void LoopOperations::jumpToPreviousMarker()
{
    if (!m_player.playStream())
        return;
    const auto positions = m_doc.markers().sortedMarkerPositions();
    // The last marker strictly before q, or the start of the file when there is none.
    auto before = [&](std::int64_t q) {
        const auto it = std::lower_bound(positions.begin(), positions.end(), q);
        return it == positions.begin() ? std::int64_t(0) : *std::prev(it);
    };
    std::int64_t target = before(playPosition());
    // During playback the position runs on past the marker just jumped to, and a second press
    // would only return there. With markers at 1000 and 2000, a press at 2500 goes to 2000;
    // another within 500 ms, at 2100, goes on to 1000.
    const std::int64_t window = m_player.isPlaying() ? 500 : 50;
    if (now() - m_lastJumpTick < window)
        target = before(target);
    seekSuppressingLoop(target);
    m_lastJumpTick = now();
}

} // namespace loopdeck
