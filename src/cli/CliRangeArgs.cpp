// The range options as they are read from the command line, apart from their
// settling against a file (CliRange.cpp), so the argument parsers need nothing more.
#include "cli/CliRange.h"

#include "cli/CliSupport.h"

#include <cstring>
#include <initializer_list>
#include <utility>

namespace loopdeck::cli {

namespace {

// Says which two options both give the same end, when more than one does.
bool onlyOne(std::initializer_list<std::pair<bool, const char *>> options, const char *what, std::string *error)
{
    // Keeps the name of the first option that is set; a second one makes a clash, and the message
    // names the two in list order, not in command-line order.
    const char *first = nullptr;
    for (const auto &[given, name] : options) {
        if (!given)
            continue;
        if (first) {
            *error = std::string(first) + " and " + name + " both give the " + what + ": use one";
            return false;
        }
        first = name;
    }
    return true;
}

} // namespace

// False leaves i and range untouched, so the caller can try the word as something else. True means
// the word was taken, even when its byte count was bad, so *bad has to be checked as well.
bool takeRangeOption(int argc, char *argv[], int &i, RangeArgs &range, bool *bad, std::string *error)
{
    const char *a = argv[i];
    *bad = false;
    if (std::strcmp(a, "--loop") == 0) {
        range.loop = true;
        return true;
    }
    // The options from here on need a value; one that is the last word comes back as false, just
    // like an unknown word.
    if (i + 1 >= argc)
        return false;
    const char *value = argv[i + 1];
    if (std::strcmp(a, "--start") == 0 || std::strcmp(a, "--end") == 0) {
        // The third character tells the two apart: 's' in --start, 'e' in --end.
        const bool start = a[2] == 's';
        if (!parseBytes(value, start ? range.start : range.end)) {
            *bad = true;
            *error = std::string("bad ") + a + " '" + value + "': a byte count (--from and --to take times)";
        }
        (start ? range.startGiven : range.endGiven) = true;
    } else if (std::strcmp(a, "--from") == 0) {
        range.from = value;
    } else if (std::strcmp(a, "--to") == 0) {
        range.to = value;
    } else if (std::strcmp(a, "--region") == 0) {
        range.region = value;
    } else if (std::strcmp(a, "--marker") == 0) {
        range.marker = value;
    } else {
        return false;
    }
    ++i;
    return true;
}

bool checkRangeOptions(const RangeArgs &range, std::string *error)
{
    // Tested first because both options set both ends: the lists below would name only the start
    // as the clash.
    if (range.loop && range.region) {
        *error = "--loop and --region both give the range: use one";
        return false;
    }
    // --marker is in the start list alone, so --marker with --end passes, while --loop with --to
    // fails on the end. A start clash skips the second list, so its message stays in *error.
    return onlyOne({{range.startGiven, "--start"},
                    {range.from != nullptr, "--from"},
                    {range.marker != nullptr, "--marker"},
                    {range.loop, "--loop"},
                    {range.region != nullptr, "--region"}},
                   "start", error)
        && onlyOne({{range.endGiven, "--end"},
                    {range.to != nullptr, "--to"},
                    {range.loop, "--loop"},
                    {range.region != nullptr, "--region"}},
                   "end", error);
}

} // namespace loopdeck::cli
