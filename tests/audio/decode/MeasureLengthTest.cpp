// measureLength gives the length the player's stream has, for every format, and
// says why a file has none.

#include "DecodeFixtures.h"

#include "audio/engine/PcmFileWriter.h"
#include "audio/engine/SourceFactory.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <unistd.h>

namespace loopdeck::audio::test {
namespace {

namespace fs = std::filesystem;

struct LengthCase
{
    std::string file;
    // Zero switches the exact check off; the comparisons between measuring, opening and decoding
    // still run.
    double contentSeconds; // the exact length where the file records its trimming, else 0
};

void PrintTo(const LengthCase &c, std::ostream *os)
{
    *os << c.file;
}

std::vector<LengthCase> lengthCases()
{
    std::vector<LengthCase> cases;
    // An untrimmed file keeps its priming and padding, so its nominal seconds would not match and
    // 0 is passed instead.
    for (const Fixture &f : fixtures())
        cases.push_back({f.file, f.trimmed ? f.seconds : 0.0});
    // Only here: their content is not the per-second tone the decode tests expect.
    cases.push_back({"opus_48k_stereo.ogg", 3.0});
    // A length in frames written as seconds; multiplying by the rate and rounding gives back
    // 192667 despite the inexact division.
    cases.push_back({"opus_cut_48k_stereo.ogg", 192667.0 / 48000});
    cases.push_back({"vorbis_chained_44k_stereo.ogg", 7.0});
    return cases;
}

class MeasureLength : public ::testing::TestWithParam<LengthCase>
{
};

// Three independent routes to the length must agree: measuring without a stream in hand, the
// opened stream's own report, and the samples a full decode yields. Agreement alone could hide a
// shared error, so files with a known duration are also checked against it.
TEST_P(MeasureLength, IsTheOpenedStreamsLengthAndWhatALinearDecodeDelivers)
{
    const std::string path = fixturePath(GetParam().file);
    const SourceLength measured = measureLength(path);
    ASSERT_TRUE(measured.ok()) << measured.reason;

    OpenedSource opened = openSource(path);
    ASSERT_TRUE(opened.ok());
    const ChannelInfo info = opened.stream->info();
    EXPECT_EQ(measured.sampleRate, info.rate);
    // length() is in bytes, so it is divided down to frames before comparing.
    EXPECT_EQ(measured.frames, opened.stream->length() / info.bytesPerFrame());
    // decodeAll returns interleaved samples, hence frames times channels.
    EXPECT_EQ(measured.frames * std::int64_t(info.channels), std::int64_t(decodeAll(*opened.stream).size()));
    if (GetParam().contentSeconds > 0) {
        EXPECT_EQ(measured.frames, std::llround(GetParam().contentSeconds * info.rate));
    }
}

INSTANTIATE_TEST_SUITE_P(EveryFormat, MeasureLength, ::testing::ValuesIn(lengthCases()),
                         [](const auto &param) {
                             // GoogleTest accepts only letters, digits and underscores here, and
                             // names must be unique. The extension stays in, so aac_44k_stereo.m4a
                             // becomes aac_44k_stereo_m4a.
                             std::string name = param.param.file;
                             for (char &c : name) {
                                 if (!std::isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             }
                             return name;
                         });

// Gives each test an empty-handed start: the directory is made before the body and removed with
// its contents afterwards, also when an assertion ends the test early. The process id keeps test
// processes running side by side apart.
class MeasureLengthFiles : public ::testing::Test
{
protected:
    void SetUp() override
    {
        dir = fs::temp_directory_path() / ("loopdeck_measure_" + std::to_string(::getpid()));
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    std::string write(const std::string &name, const std::string &bytes) const
    {
        const auto path = (dir / name).string();
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before its path is handed out.
        std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
        return path;
    }

    fs::path dir;
};

// The frame count is 536870912 + 2646000 + 7 = 539516919, about 3.4 hours. At 4 bytes a frame that
// is 2158067676 bytes: past the signed 32-bit limit of 2147483647, yet still within the unsigned
// 32-bit size passed to the header. A byte count held in a signed 32-bit integer would therefore
// go wrong here.
TEST_F(MeasureLengthFiles, LengthsPastTwoGigabytesOfDecodedAudio)
{
    // A sparse WAV: its data is a hole, so hours of audio cost no disk.
    const std::int64_t frames = (std::int64_t(1) << 31) / 4 + 44100 * 60 + 7;
    const auto header = PcmFileWriter::wavHeader({44100, 2}, std::uint32_t(frames * 4));
    const std::string path = write("long.wav", std::string(header.begin(), header.end()));
    // Growing the file makes its size agree with what the header announces; the added bytes read
    // as zeros.
    fs::resize_file(path, header.size() + std::uintmax_t(frames) * 4);

    const SourceLength measured = measureLength(path);
    ASSERT_TRUE(measured.ok()) << measured.reason;
    EXPECT_EQ(measured.frames, frames);
    EXPECT_EQ(measured.sampleRate, 44100);
}

TEST_F(MeasureLengthFiles, FilesWithoutAudioHaveNoLengthAndSayWhy)
{
    std::ifstream in(fixturePath("cbr_lame_44k_stereo.mp3"), std::ios::binary);
    const std::string mp3{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // Makes sure the fixture was really read, so the 300-byte cut below is a true truncation.
    ASSERT_GT(mp3.size(), 1000u);
    fs::create_directories(dir / "folder.mp3");

    // Each row pairs a path with the failure it must produce. A zero-byte file is told apart from
    // one with bytes but no audio, and a folder from a missing path, although none of them has a
    // length.
    const struct
    {
        std::string path;
        OpenFailure failure;
    } cases[] = {
        {write("empty.mp3", ""), OpenFailure::Empty},
        {write("cut.mp3", mp3.substr(0, 300)), OpenFailure::NoAudio}, // the tag frame and nothing after it
        {write("text.flac", "not audio at all, only words\n"), OpenFailure::NoAudio},
        {(dir / "folder.mp3").string(), OpenFailure::NotRegularFile},
        {(dir / "missing.wav").string(), OpenFailure::Missing},
        {write("song.mid", "MThd"), OpenFailure::NoAudio},
    };
    for (const auto &c : cases) {
        const SourceLength measured = measureLength(c.path);
        EXPECT_EQ(measured.failure, c.failure) << c.path;
        EXPECT_EQ(measured.frames, 0) << c.path;
        EXPECT_EQ(measured.seconds(), 0.0) << c.path;
        // Only the presence of a reason is checked, so its wording may change freely.
        EXPECT_FALSE(measured.reason.empty()) << c.path;
    }
}

} // namespace
} // namespace loopdeck::audio::test
