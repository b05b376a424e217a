/*
 * Passes loop edits on to the player and announces them with changed(); only the highlight flag is
 * stored here, so the getters read the player's current values.
 */
#include "audio/LoopControl.h"

#include "audio/Player.h"

namespace loopdeck {

LoopControl::LoopControl(Player &player, QObject *parent)
    : QObject(parent)
    , m_player(player)
{
    // The player can change the region by itself; relaying its signal lets listeners watch this
    // object alone.
    connect(&m_player, &Player::loopFellBackToWholeFile, this, &LoopControl::changed);
}

std::int64_t LoopControl::start() const { return m_player.loopStart(); }

std::int64_t LoopControl::end() const { return m_player.loopEnd(); }

bool LoopControl::looping() const { return m_player.looping(); }

void LoopControl::setStart(std::int64_t position)
{
    m_player.setLoopStart(position);
    Q_EMIT changed();
}

void LoopControl::setEnd(std::int64_t position)
{
    m_player.setLoopEnd(position);
    Q_EMIT changed();
}

void LoopControl::setRegion(std::int64_t start, std::int64_t end)
{
    // Start goes first because setting the end triggers the player's check.
    m_player.setLoopStart(start);
    m_player.setLoopEnd(end);
    Q_EMIT changed();
}

void LoopControl::setLooping(bool on)
{
    // An unchanged value sends no signal, unlike the position setters.
    if (on == m_player.looping())
        return;
    m_player.setLooping(on);
    Q_EMIT changed();
}

void LoopControl::setHighlight(bool on)
{
    if (on == m_highlight)
        return;
    m_highlight = on;
    Q_EMIT changed();
}

} // namespace loopdeck
