// loopdeck-cli's argument lists: the input is split at NUL bytes into the
// arguments; the first byte picks the command. Every list is either refused with
// a message or gives values inside the documented ranges.

#include "cli/CliArgs.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

using namespace loopdeck::cli;

namespace {

// What a parsed range always holds: byte ends in order of sense, each end given once.
bool rangeHolds(const RangeArgs &range)
{
    std::string error;
    return range.start >= 0 && range.end >= -1 && checkRangeOptions(range, &error);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    const int command = data[0] % 3; // decode, render, list
    std::vector<std::string> words;
    std::string word;
    for (std::size_t i = 1; i < size; ++i) {
        if (data[i] == 0) {
            words.push_back(word);
            word.clear();
        } else {
            word += char(data[i]);
        }
    }
    words.push_back(word);
    std::vector<char *> argv;
    for (std::string &w : words)
        argv.push_back(w.data());
    const int argc = int(argv.size());
    argv.push_back(nullptr);

    std::string error;
    if (command == 2) {
        const auto args = parseListArgs(argc, argv.data(), &error);
        if (!args)
            return error.empty() ? (std::abort(), 0) : 0;
        if (args->paths.empty())
            std::abort();
        for (const char *p : args->paths) {
            if (!p || !*p)
                std::abort();
        }
    } else if (command == 1) {
        const auto args = parseRenderArgs(argc, argv.data(), &error);
        if (!args)
            return error.empty() ? (std::abort(), 0) : 0;
        if (!args->path || !args->out || !rangeHolds(args->range) || args->loops < 1
            || args->loops > 100000 || args->speed < 50 || args->speed > 200 || args->pitch < -12.99
            || args->pitch > 12.99 || args->rpm < 0.5 || args->rpm > 2)
            std::abort();
        const TrainerArgs &t = args->trainer;
        if (t.kind != TrainerArgs::Kind::None && (t.count < 1 || t.count > 20 || t.step < 0))
            std::abort();
        if (t.kind == TrainerArgs::Kind::Speed && args->speedGiven)
            std::abort();
        if (args->rate < 0 || args->bitrate < 0 || args->bitrate > 1000 || args->quality < -2 || args->quality > 10)
            std::abort();
    } else {
        const auto args = parseDecodeArgs(argc, argv.data(), &error);
        if (!args)
            return error.empty() ? (std::abort(), 0) : 0;
        if (!args->path || !args->out || !rangeHolds(args->range))
            std::abort();
    }
    return 0;
}
