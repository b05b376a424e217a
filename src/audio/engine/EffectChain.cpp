/*
 * Keeps an editable list of effects and sample callbacks on the UI side and runs a sorted copy of
 * it on the render thread. An edit changes m_list under the mutex and post() puts a fresh copy in
 * m_posted; adopt() swaps that in for m_active and sends the old list back through m_retired to be
 * deleted. The copies share the effect objects, so filter state and parameters carry over from one
 * list to the next, and a parameter change needs no new list.
 */
#include "audio/engine/EffectChain.h"

#include "audio/engine/Pcm16.h"
#include "audio/engine/Realtime.h"

#include <algorithm>
#include <cmath>

namespace loopdeck::audio {

EffectChain::EffectChain(int sampleRate, int channels)
    : m_sampleRate(sampleRate)
    , m_channels(channels)
    , m_active(new List())
    , m_dspScratch(std::size_t(4096) * std::size_t(std::max(0, channels)), 0)
{
}

EffectChain::~EffectChain()
{
    // No lock is taken, so both sides must have stopped using the chain.
    delete m_posted.exchange(nullptr);
    delete m_active;
    List *old = nullptr;
    while (m_retired.pop(old))
        delete old;
}

EffectHandle EffectChain::addEffect(EffectType type, int priority)
{
    Entry entry;
    entry.priority = priority;
    entry.effect = createEffect(type, m_sampleRate, m_channels);
    return add(std::move(entry));
}

DspHandle EffectChain::addDsp(DspCallback callback, void *user, int priority)
{
    Entry entry;
    entry.priority = priority;
    entry.dsp = callback;
    entry.user = user;
    return add(std::move(entry));
}

bool EffectChain::removeEffect(EffectHandle handle) { return remove(handle, Kind::Effect); }

bool EffectChain::removeDsp(DspHandle handle) { return remove(handle, Kind::Dsp); }

std::uint32_t EffectChain::add(Entry entry)
{
    std::lock_guard lock(m_mutex);
    // Handles count up from 1, which leaves 0 to mean no handle.
    entry.handle = m_nextHandle++;
    m_list.push_back(std::move(entry));
    post();
    return m_list.back().handle;
}

bool EffectChain::remove(std::uint32_t handle, Kind kind)
{
    std::lock_guard lock(m_mutex);
    const auto it = std::find_if(m_list.begin(), m_list.end(),
                                 [&](const Entry &e) { return e.handle == handle && isKind(e, kind); });
    if (handle == 0 || it == m_list.end())
        return false;
    // The render thread's list may still hold the effect through its shared_ptr, which keeps it
    // alive until that list has been deleted.
    m_list.erase(it);
    post();
    return true;
}

std::optional<EffectParams> EffectChain::effectParams(EffectHandle handle) const
{
    std::lock_guard lock(m_mutex);
    for (const Entry &e : m_list)
        if (e.handle == handle && e.effect)
            return e.effect->params();
    return std::nullopt;
}

bool EffectChain::setEffectParams(EffectHandle handle, const EffectParams &params)
{
    std::lock_guard lock(m_mutex);
    for (const Entry &e : m_list)
        if (e.handle == handle && e.effect)
            return e.effect->setParams(params);
    return false;
}

void EffectChain::post()
{
    auto *fresh = new List(m_list);
    // Priorities 0, 5, 0 run as 5 and then the two zeros in the order they were added, which a
    // plain sort would not promise.
    std::stable_sort(fresh->begin(), fresh->end(),
                     [](const Entry &a, const Entry &b) { return a.priority > b.priority; });
    delete m_posted.exchange(fresh, std::memory_order_acq_rel);
    List *old = nullptr;
    while (m_retired.pop(old))
        delete old;
}

void EffectChain::collectRetired()
{
    // The ring back has one reader at a time: whoever holds the mutex. An edit
    // holding it empties the ring itself, so nothing waits here.
    std::unique_lock lock(m_mutex, std::try_to_lock);
    if (!lock.owns_lock())
        return;
    List *old = nullptr;
    while (m_retired.pop(old))
        delete old;
}

void EffectChain::adopt()
{
    // Checked before the swap: with a full ring the old list could be neither handed back nor
    // freed here, so the posted one waits for a later block.
    if (m_retired.writeSpace() == 0)
        return;
    if (List *fresh = m_posted.exchange(nullptr, std::memory_order_acq_rel)) {
        m_retired.push(m_active);
        m_active = fresh;
    }
}

void EffectChain::run(float *frames, int count)
{
    const int ch = m_channels;
    for (const Entry &e : *m_active) {
        if (e.effect) {
            e.effect->process(frames, count);
            continue;
        }
        // Sample callbacks see 16-bit samples, as they are stored in the file.
        const int chunk = int(m_dspScratch.size()) / ch;
        // The scratch holds 4096 frames, so 10000 frames reach the callback as 4096, 4096 and
        // 1808. The channel count must not be zero here.
        for (int done = 0; done < count; done += chunk) {
            const int n = std::min(chunk, count - done);
            float *f = frames + std::size_t(done) * ch;
            for (int i = 0; i < n * ch; ++i)
                m_dspScratch[std::size_t(i)] = toPcm16(f[i]);
            {
                RealtimeScope realtime;
                e.dsp(e.handle, m_dspScratch.data(), n * ch, ch, e.user);
            }
            for (int i = 0; i < n * ch; ++i)
                f[i] = fromPcm16(m_dspScratch[std::size_t(i)]);
        }
    }
}

double EffectChain::applyPitchShifts(double pitch) const
{
    for (const Entry &e : *m_active) {
        if (e.effect && e.effect->type() == EffectType::PitchShift) {
            const auto &p = std::get<PitchShiftParams>(e.effect->activeParams());
            // A factor that is zero, negative or not finite is left out, but the semitones still
            // count. A factor of 1.5 with 12 semitones turns a pitch of 1 into 3.
            if (p.pitchShift > 0.0f && std::isfinite(p.pitchShift))
                pitch *= double(p.pitchShift);
            pitch *= std::pow(2.0, std::clamp(double(p.semitones), -60.0, 60.0) / 12.0);
        }
    }
    return pitch;
}

} // namespace loopdeck::audio
