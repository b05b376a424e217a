#include "audio/LoopRestart.h"

namespace loopdeck {

bool LoopRestart::loops(const audio::TempoStream &stream, std::int64_t start, std::int64_t end, std::int64_t length)
{
    return length > stream.secondsToBytes(kShortestFile) && end - start >= stream.secondsToBytes(kShortest);
}

void LoopRestart::setHandler(Handler handler, void *user)
{
    // The user word first: a render thread that sees the new handler sees its user.
    m_user.store(user);
    m_handler.store(handler);
}

LoopRestart::Outcome LoopRestart::run(audio::TempoStream &stream)
{
    const std::int64_t length = m_length.load();
    if (length <= stream.secondsToBytes(kShortestFile))
        return Outcome::FileTooShort;
    const std::int64_t start = m_start.load();
    const std::int64_t end = m_end.load();
    if (end >= start && end - start < stream.secondsToBytes(kShortest)) {
        // Too short a region: loop the whole file from now on and let playback
        // go on to the end, where the moved sync brings it back to the start.
        m_start.store(0);
        m_end.store(length - 1);
        return Outcome::FellBack;
    }
    if (!stream.setPosition(start))
        stream.setPosition(0);
    if (Handler handler = m_handler.load())
        handler(stream, m_user.load());
    return Outcome::Restarted;
}

} // namespace loopdeck
