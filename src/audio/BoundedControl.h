#pragma once

#include <algorithm>
#include <functional>
#include <utility>

namespace loopdeck {

// One knob of a sound control: an integer position kept within its range.
// set() clamps; a position that stays changes nothing, any other is stored
// and then `changed` runs (it puts the new value on the stream and tells the
// view). The owner gives each knob what its change means.
//
// UI thread only.
class BoundedControl
{
public:
    BoundedControl(int minimum, int maximum, int value, std::function<void()> changed)
        : m_min(minimum)
        , m_max(maximum)
        , m_value(std::clamp(value, minimum, maximum))
        , m_changed(std::move(changed))
    {
    }
    int value() const { return m_value; }
    int minimum() const { return m_min; }
    int maximum() const { return m_max; }

    // True when the position changed.
    bool set(int position)
    {
        position = std::clamp(position, m_min, m_max);
        if (position == m_value)
            return false;
        m_value = position;
        if (m_changed)
            m_changed();
        return true;
    }

private:
    int m_min;
    int m_max;
    int m_value;
    std::function<void()> m_changed;
};

} // namespace loopdeck
