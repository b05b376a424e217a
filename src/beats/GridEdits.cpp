/*
 * Replays stored corrections on a freshly tracked grid, and turns them into a line of text and
 * back. applyEdits() leaves the work to the correction functions and does not use tappedBpm, so
 * the tracker must have been held to that tempo beforehand. editsText() and parseEdits() share the
 * field names, so a name changed in one must change in the other. The parser checks each field by
 * itself, and a bad one does not spoil the rest.
 */
#include "beats/GridEdits.h"

#include "beats/GridCorrections.h"

#include <charconv>
#include <cstdlib>
#include <cmath>
#include <cstdio>
#include <sstream>

namespace loopdeck::beats {

namespace {

// More halvings or doublings than any tempo range needs.
constexpr int kMostTempoSteps = 6;
// A nudge of more than this is no nudge.
constexpr double kLargestNudgeMs = 10000.0;

// The whole text must be a finite number: "1.5x", "inf" and "+2" are all refused.
std::optional<double> readDouble(std::string_view text)
{
    double value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// A value too large for 64 bits is refused as well, since from_chars reports it as an error.
std::optional<std::int64_t> readInt(std::string_view text)
{
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// Keeps three decimals at most and drops the zeros at the end: 121.5 gives "121.5" and 120 gives
// "120". The point stops the trimming before it reaches the whole digits.
std::string number(double value)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.3f", value);
    std::string s(buf);
    while (!s.empty() && s.back() == '0')
        s.pop_back();
    if (!s.empty() && s.back() == '.')
        s.pop_back();
    return s;
}

} // namespace

BeatGrid applyEdits(const BeatGrid &tracked, const GridEdits &edits)
{
    BeatGrid grid = tracked;
    // A step that would leave the tempo range changes nothing: from 150 BPM, two doublings stop at
    // about 300, because 600 is refused.
    for (int i = 0; i < edits.tempoSteps; ++i)
        grid = doubleTempo(grid);
    for (int i = 0; i > edits.tempoSteps; --i)
        grid = halveTempo(grid);
    if (edits.nudgeMs != 0.0)
        grid = nudge(grid, edits.nudgeMs);
    // The meter comes before the bar start, because barStartsAt() numbers the bars with the grid's
    // current beats per bar.
    if (edits.beatsPerBar != 0)
        grid = setBeatsPerBar(grid, edits.beatsPerBar);
    if (edits.barStartFrame)
        grid = barStartsAt(grid, *edits.barStartFrame);
    return grid;
}

std::string editsText(const GridEdits &edits)
{
    std::string out;
    const auto add = [&out](const char *name, const std::string &value) {
        if (!out.empty())
            out += ' ';
        out += name;
        out += '=';
        out += value;
    };
    if (edits.tappedBpm > 0)
        add("tap", number(edits.tappedBpm));
    if (edits.tempoSteps != 0)
        add("tempo", std::to_string(edits.tempoSteps));
    if (edits.nudgeMs != 0.0)
        add("nudge", number(edits.nudgeMs));
    if (edits.beatsPerBar != 0)
        add("meter", std::to_string(edits.beatsPerBar));
    if (edits.barStartFrame)
        add("bar", std::to_string(*edits.barStartFrame));
    return out;
}

std::optional<GridEdits> parseEdits(const std::string &text)
{
    GridEdits edits;
    // Set only by a field that was accepted, so "tempo=9" alone gives nullopt, while "nudge=0"
    // gives edits that are all at their defaults.
    bool any = false;
    std::istringstream fields(text);
    std::string field;
    // When a name comes twice, the last accepted value stays: "tempo=1 tempo=9" keeps 1.
    while (fields >> field) {
        const auto eq = field.find('=');
        if (eq == std::string::npos)
            continue;
        // Both views point into `field`, so they hold only until the next word is read.
        const std::string_view name(field.data(), eq);
        const std::string_view value(field.data() + eq + 1, field.size() - eq - 1);
        if (name == "tap") {
            if (const auto v = readDouble(value); v && *v >= kSlowestBpm && *v <= kFastestBpm) {
                edits.tappedBpm = *v;
                any = true;
            }
        } else if (name == "tempo") {
            if (const auto v = readInt(value); v && std::abs(*v) <= kMostTempoSteps) {
                edits.tempoSteps = int(*v);
                any = true;
            }
        } else if (name == "nudge") {
            if (const auto v = readDouble(value); v && std::abs(*v) <= kLargestNudgeMs) {
                edits.nudgeMs = *v;
                any = true;
            }
        } else if (name == "meter") {
            // The range is tested on the 64-bit value, before it is narrowed to int.
            if (const auto v = readInt(value); v && *v >= kFewestBeatsPerBar && *v <= kMostBeatsPerBar) {
                edits.beatsPerBar = int(*v);
                any = true;
            }
        } else if (name == "bar") {
            // There is no upper limit, as the file's length is not known here; a frame past the
            // last beat later picks that last beat.
            if (const auto v = readInt(value); v && *v >= 0) {
                edits.barStartFrame = *v;
                any = true;
            }
        }
    }
    if (!any)
        return std::nullopt;
    return edits;
}

} // namespace loopdeck::beats
