#pragma once

#include "audio/engine/DecodeStream.h"

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

// Shared by the decode tests: where the fixtures are, what they hold, and a linear
// decode into memory.

namespace loopdeck::audio::test {

struct Fixture
{
    const char *file;
    int rate;
    int channels;
    double seconds;    // length of the content it was encoded from
    bool trimmed;      // the file records priming/padding, so the length is exactly `seconds`
    bool lossless;     // decodes to the master's samples
};

void PrintTo(const Fixture &fixture, std::ostream *os);

// Every fixture made by tests/fixtures/make_fixtures.sh.
const std::vector<Fixture> &fixtures();

std::string fixturePath(const std::string &file);

// Reads the stream to its end in blocks of `block` frames; the samples, interleaved.
// Stops after a bounded number of calls so a stream that never ends fails the test
// instead of hanging it.
std::vector<std::int16_t> decodeAll(DecodeStream &stream, int block = 1024);

} // namespace loopdeck::audio::test
