#pragma once

// Where decode and render start and end. Scripts give bytes of the decoded
// stream (--start, --end); people give times or frames (--from, --to) or the
// file's stored markers (--loop, --region, --marker). The options are read
// without touching any file; which bytes they mean is settled once the file is
// open, since times need its rate and stored markers its length.

#include <cstdint>
#include <optional>
#include <string>

namespace loopdeck::cli {

struct RangeArgs
{
    std::int64_t start = 0; // --start, bytes
    std::int64_t end = -1;  // --end, bytes; -1: the end of the stream
    bool startGiven = false, endGiven = false;
    const char *from = nullptr;   // --from TIME|fFRAME
    const char *to = nullptr;     // --to TIME|fFRAME
    bool loop = false;            // --loop: the stored loop
    const char *region = nullptr; // --region N|NAME
    const char *marker = nullptr; // --marker NAME: a start

    // Any option that needs the open file (and maybe its store) to be settled.
    bool needsSource() const { return from || to || loop || region || marker; }
    bool given() const { return startGiven || endGiven || needsSource(); }
};

// Reads the range option at argv[i], if it is one: true and i moved onto its
// value. *bad is set (and *error says why) for a byte count that is no number.
bool takeRangeOption(int argc, char *argv[], int &i, RangeArgs &range, bool *bad, std::string *error);

// Each end given at most once: "--from and --start both give the start".
bool checkRangeOptions(const RangeArgs &range, std::string *error);

// What settling the range needs to know of the open file.
struct SourceShape
{
    std::int64_t length = 0; // bytes of decoded audio
    int rate = 0;
    int bytesPerFrame = 0;
};

// The byte range [start, end) the options mean, frame-aligned; end -1 when no
// option gave it (the end of the stream). A time or frame past the end, an
// unknown region or marker, no stored markers, a start not before the end:
// nothing, and *error says why (a usage error). Byte options given alone are
// passed through unchecked, as they always were.
// audioPath and dataDir (null: the player's own folder) find the marker store.
struct ByteRange
{
    std::int64_t start = 0, end = -1;
};
std::optional<ByteRange> resolveRange(const RangeArgs &range, const char *audioPath, const SourceShape &shape,
                                      const char *dataDir, std::string *error);

} // namespace loopdeck::cli
