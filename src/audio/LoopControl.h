#pragma once

#include <QObject>

#include <cstdint>

namespace loopdeck {

class Player;

// The loop as the rest of the program sees and changes it: its start and end
// (bytes of the decoded audio), whether playback loops, and whether the loop
// is highlighted even when it is the whole file (a loop chosen by dragging
// across regions). Every change outside the player goes through here, and
// every change, the player's fall-back to the whole file included, is told by
// changed(). The region itself lives in the player, which checks it (0.1 s at
// least, else the whole file) and keeps it where the render thread reads it.
//
// UI thread only.
class LoopControl : public QObject
{
    Q_OBJECT

public:
    explicit LoopControl(Player &player, QObject *parent = nullptr);

    std::int64_t start() const;
    std::int64_t end() const;
    bool looping() const;
    bool highlight() const { return m_highlight; }

    // Only the start; the player checks the region when the end is set.
    void setStart(std::int64_t position);
    void setEnd(std::int64_t position);
    // Start then end: the region the player checks as one.
    void setRegion(std::int64_t start, std::int64_t end);
    void setLooping(bool on);
    void setHighlight(bool on);

Q_SIGNALS:
    void changed();

private:
    Player &m_player;
    bool m_highlight = false;
};

} // namespace loopdeck
