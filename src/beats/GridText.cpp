/*
 * Makes the tempo and key captions from a grid and the current speed or pitch shift. Each starts
 * with the grid's own value and adds the sounding one only when the speed or shift really differs
 * from neutral. For the key, transposedKey() turns the note into a number from 0 to 11, shifts it
 * and lets keyName() spell the result, with major keys from 0 and minor keys from 12.
 */
#include "beats/GridText.h"

#include <cmath>

using namespace Qt::StringLiterals;

namespace loopdeck::beats {

namespace {

// Whole numbers without a fraction; otherwise one decimal ("97.5").
QString number(double value)
{
    const double rounded = std::round(value * 10.0) / 10.0;
    // 119.96 rounds to 120.0 and shows as "120"; 97.46 shows as "97.5".
    if (std::abs(rounded - std::round(rounded)) < 1e-9)
        return QString::number(qint64(std::llround(rounded)));
    return QString::number(rounded, 'f', 1);
}

// A shift as the pitch controls show it: "+2", "-1", "+2.30".
QString shiftText(double semitones)
{
    const double rounded = std::round(semitones * 100.0) / 100.0;
    // Only the plus sign needs adding, as a negative number brings its own and zero has none.
    QString text = rounded == std::trunc(rounded) ? QString::number(qint64(rounded)) : QString::number(rounded, 'f', 2);
    if (rounded > 0)
        text.prepend(u'+');
    return text;
}

// Semitones above C, with sharp and flat spellings of a note sharing one number; -1 for a name not
// in the table.
int noteIndex(const std::string &name)
{
    static constexpr struct
    {
        const char *name;
        int index;
    } kNotes[] = {{"C", 0},  {"C#", 1}, {"Db", 1},  {"D", 2},  {"D#", 3}, {"Eb", 3},  {"E", 4},  {"F", 5},  {"F#", 6},
                  {"Gb", 6}, {"G", 7},  {"G#", 8},  {"Ab", 8}, {"A", 9},  {"A#", 10}, {"Bb", 10}, {"B", 11}, {"Cb", 11}};
    for (const auto &n : kNotes)
        if (name == n.name)
            return n.index;
    return -1;
}

} // namespace

QString tempoCaption(const BeatGrid &grid, double speedRatio)
{
    if (!grid.hasBeats() || !(grid.bpm > 0))
        return QString::fromLatin1(kNoSteadyBeat);
    QString text = number(grid.bpm) + u" BPM"_s;
    if (speedRatio > 0 && std::abs(speedRatio - 1.0) > 1e-6)
        text += u" · "_s + number(grid.bpm * speedRatio) + u" at "_s + number(speedRatio * 100.0) + u" %"_s;
    return text;
}

std::string transposedKey(const std::string &key, int semitones)
{
    const auto space = key.find(' ');
    if (space == std::string::npos)
        return key;
    const int note = noteIndex(key.substr(0, space));
    const std::string mode = key.substr(space + 1);
    if (note < 0 || (mode != "major" && mode != "minor"))
        return key;
    // The second modulo brings negative results back into 0..11: A (9) lowered by 10 is -1, which
    // becomes 11, a B.
    const int shifted = ((note + semitones) % 12 + 12) % 12;
    return keyName(mode == "major" ? shifted : 12 + shifted);
}

QString keyCaption(const BeatGrid &grid, double semitones)
{
    if (grid.key.empty())
        return {};
    const QString unsure = grid.keyIsSure() ? QString() : u"?"_s;
    QString text = QString::fromStdString(grid.key) + unsure;
    // Rounding first makes a shift of 0.004 count as none.
    const double shown = std::round(semitones * 100.0) / 100.0;
    if (std::isfinite(shown) && shown != 0.0) {
        // A fine tune of 0.30 rounds to 0 semitones, so the same key shows again, with "at +0.30".
        const int whole = int(std::lround(shown));
        text += u" · "_s + QString::fromStdString(transposedKey(grid.key, whole)) + unsure + u" at "_s
            + shiftText(shown);
    }
    return text;
}

} // namespace loopdeck::beats
