#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>

namespace loopdeck {

// The built-in equalizer settings. Each line is a name, ", ", ten band positions
// (thirds of a decibel, 80 Hz … 16 kHz) separated by blanks, and a trailing blank.
// A doubled "&" in a name is a literal ampersand in menus and captions.
class EqPresets
{
public:
    static const QStringList &lines();
    // The text of a line before its first comma (with the doubled "&").
    static QString name(int index);
    // The caption form of a name: "&&" shown as "&".
    static QString caption(int index);
    static std::optional<std::array<int, 10>> bands(int index);
    // The hint of a menu item: Load "NAME" equalizer preset.
    static QString hint(int index);
    // The name shown for a band setting: the first line that contains the ten
    // positions as text, else "User".
    static QString nameFor(const std::array<int, 10> &bands);
};

} // namespace loopdeck
