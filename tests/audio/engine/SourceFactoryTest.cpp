// The one way files open, and the one way PCM files are written.
#include "audio/engine/PcmFileWriter.h"
#include "audio/engine/SourceFactory.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

using namespace loopdeck::audio;
namespace fs = std::filesystem;

namespace {

class TempFolder
{
public:
    TempFolder()
    {
        std::string pattern = (fs::temp_directory_path() / "loopdeck-source-XXXXXX").string();
        if (::mkdtemp(pattern.data()))
            m_path = pattern;
    }
    ~TempFolder()
    {
        std::error_code ignored;
        fs::permissions(m_path, fs::perms::owner_all, ignored);
        fs::remove_all(m_path, ignored);
    }
    std::string file(const std::string &name) const { return (m_path / name).string(); }

private:
    fs::path m_path;
};

std::string write(const std::string &path, const std::string &bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

std::vector<std::int16_t> ramp(std::int64_t samples)
{
    std::vector<std::int16_t> v(static_cast<std::size_t>(samples));
    for (std::size_t i = 0; i < v.size(); ++i)
        v[i] = std::int16_t(int(i * 37 % 65536) - 32768);
    return v;
}

std::string bytesOf(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

} // namespace

TEST(SourceFactory, TellsWhyAFileDoesNotOpen)
{
    TempFolder dir;
    const std::string wav = dir.file("tone.wav");
    const auto samples = ramp(44100 * 2);
    ASSERT_TRUE(writeWavFile(wav, {44100, 2}, samples.data(), 44100));
    const std::string locked = write(dir.file("locked.wav"), bytesOf(wav));
    fs::permissions(locked, fs::perms::none);
    fs::create_directory(dir.file("folder.wav"));

    struct Case { std::string path; OpenFailure failure; };
    std::vector<Case> cases = {
        {wav, OpenFailure::None},
        {dir.file("missing.wav"), OpenFailure::Missing},
        {dir.file("folder.wav"), OpenFailure::NotRegularFile},
        {"/dev/null", OpenFailure::NotRegularFile},
        {write(dir.file("empty.mp3"), ""), OpenFailure::Empty},
        {write(dir.file("text.mp3"), std::string(4000, 'x')), OpenFailure::NoAudio},
        // MIDI by name: a missing one is told apart like any file, and audio of
        // another kind under a MIDI name is no MIDI file.
        {dir.file("song.MID"), OpenFailure::Missing},
        {write(dir.file("karaoke.kar"), bytesOf(wav)), OpenFailure::NoAudio},
    };
    if (::geteuid() != 0) // root reads every file
        cases.push_back({locked, OpenFailure::Unreadable});
    for (const Case &c : cases) {
        const OpenedSource opened = openSource(c.path);
        EXPECT_EQ(opened.failure, c.failure) << c.path;
        ASSERT_NE(opened.stream, nullptr) << c.path;
        EXPECT_EQ(opened.stream->isValid(), c.failure == OpenFailure::None) << c.path;
        if (c.failure != OpenFailure::None) {
            EXPECT_FALSE(opened.stream->failureReason().empty()) << c.path;
        }
    }
    const OpenedSource good = openSource(wav);
    EXPECT_EQ(good.stream->info(), (ChannelInfo{44100, 2}));
    EXPECT_EQ(good.stream->length(), 44100 * 4);
}

// Zeros after a WAV file's audio, left by a copy or by a recorder that preallocated
// space: the demuxer used to walk them 8 bytes at a time, two system calls a step
// (about 7 s for these 8 MB, over a minute for 64 MB). The length is what the
// header states: the audio of the data chunk, zeros it counts included.
TEST(SourceFactory, AWavFileWithZerosAfterItsChunksOpensWithTheLengthItsHeaderStates)
{
    TempFolder dir;
    const std::int64_t frames = 4410;
    const std::int64_t zeros = 8 << 20;
    const auto samples = ramp(frames * 2);
    const std::string plain = dir.file("plain.wav");
    ASSERT_TRUE(writeWavFile(plain, {44100, 2}, samples.data(), frames));
    const std::string wav = bytesOf(plain);
    ASSERT_EQ(wav.size(), 44u + std::size_t(frames) * 4);
    auto le32 = [](std::int64_t v) {
        std::string b(4, '\0');
        for (int i = 0; i < 4; ++i)
            b[std::size_t(i)] = char((v >> (8 * i)) & 0xff);
        return b;
    };
    // A file of `bytes` grown to its size plus `zeros` (a hole: it costs no disk).
    auto grown = [&](const std::string &name, std::string bytes) {
        const std::string path = write(dir.file(name), bytes);
        fs::resize_file(path, bytes.size() + std::size_t(zeros));
        return path;
    };
    const std::int64_t audioBytes = frames * 4;
    const std::string list = "LIST" + le32(4) + "INFO";

    struct Case { std::string path; std::int64_t frames; };
    const std::vector<Case> cases = {
        // After the RIFF chunk: not part of the file.
        {grown("after.wav", wav), frames},
        // Inside the RIFF chunk, after the last chunk (a LIST): no chunk, no audio.
        {grown("inside.wav", "RIFF" + le32(36 + audioBytes + std::int64_t(list.size()) + zeros) + wav.substr(8) + list),
         frames},
        // Counted by the data chunk: silence at the end of the audio.
        {grown("counted.wav", "RIFF" + le32(36 + audioBytes + zeros) + wav.substr(8, 32) + le32(audioBytes + zeros)
                                  + wav.substr(44)),
         frames + zeros / 4},
    };
    for (const Case &c : cases) {
        const OpenedSource opened = openSource(c.path);
        ASSERT_TRUE(opened.ok()) << c.path;
        EXPECT_EQ(opened.stream->length(), c.frames * 4) << c.path;
        std::vector<std::int16_t> back(samples.size());
        ASSERT_EQ(opened.stream->read(back.data(), int(frames)), frames) << c.path;
        EXPECT_EQ(back, samples) << c.path;
        ASSERT_TRUE(opened.stream->seek(opened.stream->length() - 4 * 100)) << c.path;
        ASSERT_EQ(opened.stream->read(back.data(), 200), 100) << c.path;
        EXPECT_EQ(measureLength(c.path).frames, c.frames) << c.path;
    }
}

TEST(SourceFactory, ACancelledOpenOrMeasurementSaysSo)
{
    TempFolder dir;
    const std::string wav = dir.file("tone.wav");
    const auto samples = ramp(4410 * 2);
    ASSERT_TRUE(writeWavFile(wav, {44100, 2}, samples.data(), 4410));
    const std::atomic<bool> cancel{true};
    const OpenedSource opened = openSource(wav, &cancel);
    EXPECT_EQ(opened.failure, OpenFailure::Cancelled);
    ASSERT_NE(opened.stream, nullptr);
    EXPECT_FALSE(opened.stream->isValid());
    const SourceLength length = measureLength(wav, &cancel);
    EXPECT_EQ(length.failure, OpenFailure::Cancelled);
    EXPECT_EQ(length.frames, 0);
    EXPECT_FALSE(length.reason.empty());

    // A flag that stays false changes nothing, and is not looked at after the open.
    auto idle = std::make_unique<std::atomic<bool>>(false);
    const OpenedSource kept = openSource(wav, idle.get());
    ASSERT_TRUE(kept.ok());
    idle.reset();
    std::vector<std::int16_t> back(samples.size());
    EXPECT_EQ(kept.stream->read(back.data(), 4410), 4410);
    EXPECT_EQ(back, samples);
}

TEST(SourceFactory, MidiByTheExtensionOfTheName)
{
    for (const char *path : {"/x/song.MID", "/x/song.midi", "/x/karaoke.kar", "song.mid"})
        EXPECT_TRUE(isMidiPath(path)) << path;
    for (const char *path : {"/x/song.mp3", "/x.mid/song", "/x/mid", "/x/song.mid.wav", ""})
        EXPECT_FALSE(isMidiPath(path)) << path;
}

TEST(PcmFileWriter, StreamsAWavFileThatDecodesToWhatWasWritten)
{
    TempFolder dir;
    const std::string path = dir.file("out.wav");
    const ChannelInfo info{22050, 3};
    const auto samples = ramp(1000 * 3);
    PcmFileWriter writer(path, PcmFileWriter::Container::Wav);
    ASSERT_TRUE(writer.open(info)) << writer.error();
    ASSERT_TRUE(writer.write(samples.data(), 300));
    ASSERT_TRUE(writer.write(samples.data() + 900, 700));
    ASSERT_TRUE(writer.finish()) << writer.error();

    const std::string bytes = bytesOf(path);
    ASSERT_EQ(bytes.size(), 44u + 6000u);
    const auto header = PcmFileWriter::wavHeader(info, 6000);
    EXPECT_EQ(bytes.substr(0, 44), std::string(header.begin(), header.end())) << "the sizes are patched at the end";
    const OpenedSource opened = openSource(path);
    ASSERT_TRUE(opened.ok());
    EXPECT_EQ(opened.stream->info(), info);
    std::vector<std::int16_t> back(samples.size());
    ASSERT_EQ(opened.stream->read(back.data(), 1000), 1000);
    EXPECT_EQ(back, samples);
}

TEST(PcmFileWriter, RawHasNoHeaderAndFailuresSayWhy)
{
    TempFolder dir;
    const auto samples = ramp(200);
    PcmFileWriter raw(dir.file("out.raw"), PcmFileWriter::Container::Raw);
    ASSERT_TRUE(raw.open({44100, 2}));
    ASSERT_TRUE(raw.write(samples.data(), 100));
    ASSERT_TRUE(raw.finish());
    EXPECT_EQ(bytesOf(dir.file("out.raw")), std::string(reinterpret_cast<const char *>(samples.data()), 400));
    EXPECT_GT(raw.frameLimit({44100, 2}), std::int64_t(1) << 40);

    PcmFileWriter wav(dir.file("o.wav"), PcmFileWriter::Container::Wav);
    EXPECT_EQ(wav.frameLimit({44100, 2}), PcmFileWriter::kMaxWavDataBytes / 4);

    PcmFileWriter noFolder(dir.file("no/such/o.wav"), PcmFileWriter::Container::Wav);
    EXPECT_FALSE(noFolder.open({44100, 2}));
    EXPECT_EQ(noFolder.error(), "No such file or directory");

    // A full disk: the buffered writes fail at the latest when the file is finished.
    if (fs::exists("/dev/full")) {
        PcmFileWriter full("/dev/full", PcmFileWriter::Container::Wav);
        ASSERT_TRUE(full.open({44100, 2}));
        const auto big = ramp(2 * 100000);
        const bool ok = full.write(big.data(), 100000) && full.finish();
        EXPECT_FALSE(ok);
        EXPECT_EQ(full.error(), "No space left on device");
    }
}
