/*
 * Hands out the calling thread's counter by reference, so scopes can nest.
 */
#include "audio/engine/Realtime.h"

namespace loopdeck::audio {

int &realtimeDepth()
{
    thread_local int depth = 0;
    return depth;
}

} // namespace loopdeck::audio
