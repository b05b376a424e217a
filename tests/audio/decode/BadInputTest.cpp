// Damaged, foreign and misnamed files: each opens as the null stream or as a stream
// that plays what it can, ends, and never claims more than it delivers.

#include "DecodeFixtures.h"

#include "audio/engine/SourceFactory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <random>

#include <sys/stat.h>

namespace loopdeck::audio::test {
namespace {

namespace fs = std::filesystem;

std::string readBytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class BadInput : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        dir = fs::temp_directory_path() / ("loopdeck_bad_input_" + std::to_string(::getpid()));
        fs::create_directories(dir);
    }
    static void TearDownTestSuite() { fs::remove_all(dir); }

    static std::string write(const std::string &name, const std::string &bytes)
    {
        const auto path = (dir / name).string();
        std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
        return path;
    }

    // Opens the file and, when it opens, reads it to the end and seeks around in it.
    // Returns the number of bytes a linear read delivered (-1 for the null stream).
    static std::int64_t exercise(const std::string &path)
    {
        auto s = openDecodeStream(path);
        EXPECT_TRUE(s);
        if (!s->isValid()) {
            EXPECT_EQ(s->length(), 0);
            return -1;
        }
        const ChannelInfo info = s->info();
        EXPECT_GT(info.rate, 0);
        EXPECT_TRUE(info.channels >= 1 && info.channels <= 8);
        const auto pcm = decodeAll(*s, 777);
        const auto delivered = std::int64_t(pcm.size()) * 2;
        EXPECT_LE(delivered, s->length()) << path;
        for (std::int64_t at : {s->length() / 2, std::int64_t(0), s->length() - info.bytesPerFrame(), s->length() / 3}) {
            if (at < 0 || !s->seek(at))
                continue;
            std::vector<std::int16_t> buf(std::size_t(512) * info.channels);
            EXPECT_LE(s->read(buf.data(), 512), 512);
        }
        return delivered;
    }

    static inline fs::path dir;
};

// A real file of each supported extension (layer I has no encoder, so its name
// carries layer II content).
const std::vector<std::pair<std::string, std::string>> &sources()
{
    static const std::vector<std::pair<std::string, std::string>> kSources = {
        {"mp3", "cbr_lame_44k_stereo.mp3"}, {"mp2", "layer2_48k_stereo.mp2"}, {"mp1", "layer2_22k_mono.mp2"},
        {"wav", "pcm16_44k_stereo.wav"},    {"wma", "wma2_44k_stereo.wma"},   {"m4a", "aac_44k_stereo.m4a"},
        {"m4b", "aac_22k_mono.m4b"},        {"mp4", "aac_48k_6ch.mp4"},       {"aac", "adts_44k_stereo.aac"},
        {"ogg", "vorbis_44k_stereo.ogg"},   {"flac", "flac16_44k_stereo.flac"},
    };
    return kSources;
}

TEST_F(BadInput, EmptyTruncatedAndRandomFilesNeverBreakTheDecoder)
{
    std::mt19937 rng(1234);
    for (const auto &[ext, source] : sources()) {
        SCOPED_TRACE(ext);
        const std::string bytes = readBytes(fixturePath(source));
        ASSERT_GT(bytes.size(), 2000u) << source;

        EXPECT_EQ(exercise(write("empty." + ext, "")), -1);
        exercise(write("first1000." + ext, bytes.substr(0, 1000)));
        std::string random(65536, '\0');
        for (char &c : random)
            c = char(rng());
        exercise(write("random." + ext, random));
        // Random bytes behind a valid start: the header promises more than follows.
        exercise(write("garbage_tail." + ext, bytes.substr(0, bytes.size() / 2) + random));
    }
}

TEST_F(BadInput, HalfAFileDeliversExactlyTheLengthItReports)
{
    for (const auto &[ext, source] : sources()) {
        SCOPED_TRACE(ext);
        const std::string bytes = readBytes(fixturePath(source));
        const auto path = write("half." + ext, bytes.substr(0, bytes.size() / 2));
        auto s = openDecodeStream(path);
        if (!s->isValid())
            continue; // e.g. an MP4 whose index sat at the end
        const auto pcm = decodeAll(*s);
        EXPECT_EQ(std::int64_t(pcm.size()) * 2, s->length());
        EXPECT_GT(s->length(), 0);
    }
}

TEST_F(BadInput, DamagedBytesAreConcealedAndTheRestKeepsItsPlace)
{
    // Eight bytes overwritten in the middle of the audio: the file plays to the
    // length it was opened with, what cannot be decoded is silence, and the
    // music after it is where it was, not a frame early.
    for (const char *source : {"aac_44k_stereo.m4a", "flac16_44k_stereo.flac", "vorbis_44k_stereo.ogg",
                               "cbr_lame_44k_stereo.mp3", "wma2_44k_stereo.wma"}) {
        SCOPED_TRACE(source);
        std::string bytes = readBytes(fixturePath(source));
        auto clean = openDecodeStream(fixturePath(source));
        ASSERT_TRUE(clean->isValid());
        const std::vector<std::int16_t> reference = decodeAll(*clean);
        bytes.replace(bytes.size() / 2, 8, "\xff\x00\xff\x13\x37\x42\x99\x01", 8);
        const std::string ext = fs::path(source).extension().string();
        auto damaged = openDecodeStream(write(std::string("damaged") + ext, bytes));
        ASSERT_TRUE(damaged->isValid());
        EXPECT_EQ(damaged->length(), clean->length());
        const std::vector<std::int16_t> pcm = decodeAll(*damaged);
        ASSERT_EQ(std::int64_t(pcm.size()) * 2, damaged->length()) << "cut short instead of concealed";
        // The last 0.8 s (a second and more after the damage) as in the clean file.
        const ChannelInfo info = clean->info();
        const std::size_t from = pcm.size() - std::size_t(info.rate) * info.channels * 8 / 10;
        int worst = 0;
        for (std::size_t i = from; i < pcm.size(); ++i)
            worst = std::max(worst, std::abs(int(pcm[i]) - int(reference[i])));
        EXPECT_LE(worst, 300) << "the music after the damage moved";
    }
}

TEST_F(BadInput, MisnamedFilesDecodeByTheirContent)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"cbr_lame_44k_stereo.mp3", "flac"}, {"pcm16_44k_stereo.wav", "mp3"}, {"flac16_44k_stereo.flac", "ogg"},
        {"vorbis_44k_stereo.ogg", "m4a"},    {"aac_44k_stereo.m4a", "wav"},   {"wma2_44k_stereo.wma", "aac"},
        {"adts_44k_stereo.aac", "wma"},      {"layer2_48k_stereo.mp2", "m4b"}, {"aac_48k_6ch.mp4", "mp1"},
        {"vbr_lame_48k_mono.mp3", "mp4"},    {"vorbis_22k_mono.ogg", "mp2"},
    };
    for (const auto &[source, ext] : cases) {
        SCOPED_TRACE(source + " as ." + ext);
        auto original = openDecodeStream(fixturePath(source));
        auto renamed = openDecodeStream(write("renamed." + ext, readBytes(fixturePath(source))));
        ASSERT_TRUE(renamed->isValid());
        EXPECT_EQ(renamed->info(), original->info());
        EXPECT_EQ(renamed->length(), original->length());
        EXPECT_EQ(decodeAll(*renamed), decodeAll(*original));
    }
}

TEST_F(BadInput, OnlyRegularFilesAreOpenedAndNothingBlocks)
{
    // A named pipe would wait in open() for a writer that never comes; a device
    // or a folder is no audio file either. Each is refused at once, saying why.
    const auto fifo = (dir / "fifo.mp3").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fs::create_directories(dir / "folder.wav");
    const std::vector<std::pair<std::string, std::string>> cases = {
        {fifo, "named pipe"}, {(dir / "folder.wav").string(), "folder"}, {"/dev/zero", "device"},
        {(dir / "missing.mp3").string(), std::strerror(ENOENT)}};
    for (const auto &[path, why] : cases) {
        SCOPED_TRACE(path);
        auto opening = std::async(std::launch::async, [p = path] { return openDecodeStream(p); });
        if (opening.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            // Let the stuck open go on so the test ends with a failure, not a hang.
            std::ofstream(path, std::ios::binary) << "x";
            FAIL() << "the open blocked";
        }
        const auto stream = opening.get();
        EXPECT_FALSE(stream->isValid());
        EXPECT_NE(stream->failureReason().find(why), std::string::npos) << stream->failureReason();
    }
}

} // namespace
} // namespace loopdeck::audio::test
