#include "audio/engine/MidiSoundfont.h"

#include "audio/engine/MidiSynth.h"
#include "common/PositionalIo.h"

#include <fluidsynth.h>
#include <zlib.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace loopdeck::audio {

namespace {

struct FontState
{
    std::mutex mutex;
    bool chosen = false;
    std::string path;   // the font in use; empty: none
    std::string notice; // waiting to be told; told once
    bool told = false;
    bool prepared = false; // a synthesizer of the font is kept ready
};

FontState &state()
{
    static FontState s;
    return s;
}

constexpr char kNoticeStart[] = "MIDI files need a General MIDI soundfont: ";

// Under the state's lock.
void noteProblem(FontState &s, const std::string &what)
{
    if (!s.told && s.notice.empty())
        s.notice = kNoticeStart + what;
}

void dropLog(int, const char *, void *) {}

bool isFile(const std::string &path)
{
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string systemError(const char *what)
{
    return std::string(what) + ": " + std::strerror(errno);
}

// Copies or gunzips `in` into the open file `fd`.
bool unpackInto(std::FILE *in, int fd, std::string *error)
{
    std::array<unsigned char, 1 << 16> input{};
    std::array<unsigned char, 1 << 16> output{};
    std::size_t got = std::fread(input.data(), 1, input.size(), in);
    const bool gzip = got >= 2 && input[0] == 0x1F && input[1] == 0x8B;
    if (!gzip) {
        // A soundfont kept as it is (an SF3 is already compressed).
        do {
            if (!writeFully(fd, input.data(), got)) {
                *error = systemError("writing the soundfont");
                return false;
            }
            got = std::fread(input.data(), 1, input.size(), in);
        } while (got > 0);
        if (std::ferror(in)) {
            *error = "gm.dat could not be read";
            return false;
        }
        return true;
    }
    z_stream z{};
    if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) {
        *error = "the decompressor could not start";
        return false;
    }
    int rc = Z_OK;
    while (rc != Z_STREAM_END) {
        if (z.avail_in == 0) {
            if (got == 0)
                got = std::fread(input.data(), 1, input.size(), in);
            if (got == 0)
                break;
            z.next_in = input.data();
            z.avail_in = uInt(got);
            got = 0;
        }
        z.next_out = output.data();
        z.avail_out = uInt(output.size());
        rc = inflate(&z, Z_NO_FLUSH);
        if (rc != Z_OK && rc != Z_STREAM_END) {
            inflateEnd(&z);
            *error = "gm.dat is damaged (" + std::string(z.msg ? z.msg : "bad compressed data") + ")";
            return false;
        }
        if (!writeFully(fd, output.data(), output.size() - z.avail_out)) {
            inflateEnd(&z);
            *error = systemError("writing the soundfont");
            return false;
        }
    }
    inflateEnd(&z);
    if (rc != Z_STREAM_END) {
        *error = "gm.dat is cut short";
        return false;
    }
    return true;
}

std::string folderOf(const std::string &path)
{
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash == 0 ? 1 : slash);
}

std::string nameOf(const std::string &path)
{
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string firstSystemSoundfont()
{
    for (const std::string &candidate : systemSoundfontCandidates()) {
        if (isFile(candidate))
            return candidate;
    }
    return {};
}

// Under the state's lock: takes `path` as the font unless it is plainly not one
// (FluidSynth reads its header), which is then told.
void choose(FontState &s, const std::string &path)
{
    s.chosen = true;
    s.path = path;
    if (path.empty())
        return;
    quietFluidSynthLog();
    if (!isFile(path)) {
        noteProblem(s, path + " does not exist");
        s.path.clear();
    } else if (!fluid_is_soundfont(path.c_str())) {
        noteProblem(s, path + " is not a soundfont");
        s.path.clear();
    }
}

} // namespace

void quietFluidSynthLog()
{
    static std::once_flag once;
    std::call_once(once, [] {
        for (int level = FLUID_PANIC; level < LAST_LOG_LEVEL; ++level)
            fluid_set_log_function(level, dropLog, nullptr);
    });
}

bool unpackSoundfont(const std::string &packed, const std::string &target, std::string *error)
{
    std::string why;
    if (!error)
        error = &why;
    std::FILE *in = std::fopen(packed.c_str(), "rb");
    if (!in) {
        *error = systemError("gm.dat could not be opened");
        return false;
    }
    // Named like every temporary file of an atomic write, so a crash's leftover
    // is swept with the others.
    std::string temporary = folderOf(target) + "/." + nameOf(target) + ".tmp-XXXXXX";
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) {
        *error = systemError("the soundfont could not be created");
        std::fclose(in);
        return false;
    }
    bool ok = unpackInto(in, fd, error);
    std::fclose(in);
    if (ok && ::fsync(fd) != 0) {
        *error = systemError("writing the soundfont");
        ok = false;
    }
    if (::close(fd) != 0 && ok) {
        *error = systemError("writing the soundfont");
        ok = false;
    }
    if (ok) {
        quietFluidSynthLog();
        if (!fluid_is_soundfont(temporary.c_str())) {
            *error = "gm.dat does not hold a soundfont";
            ok = false;
        }
    }
    if (ok && ::rename(temporary.c_str(), target.c_str()) != 0) {
        *error = systemError("the soundfont could not be put in place");
        ok = false;
    }
    if (!ok) {
        ::unlink(temporary.c_str());
        return false;
    }
    const int dir = ::open(folderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

std::vector<std::string> systemSoundfontCandidates()
{
    std::vector<std::string> candidates;
    quietFluidSynthLog();
    if (fluid_settings_t *settings = new_fluid_settings()) {
        char *configured = nullptr;
        if (fluid_settings_dupstr(settings, "synth.default-soundfont", &configured) == FLUID_OK && configured) {
            if (*configured)
                candidates.emplace_back(configured);
            fluid_free(configured);
        }
        delete_fluid_settings(settings);
    }
    for (const char *path : {"/usr/share/sounds/sf2/FluidR3_GM.sf2", "/usr/share/sounds/sf3/default-GM.sf3",
                             "/usr/share/sounds/sf2/default-GM.sf2", "/usr/share/sounds/sf3/FluidR3Mono_GM.sf3",
                             "/usr/share/sounds/sf2/TimGM6mb.sf2"}) {
        candidates.emplace_back(path);
    }
    return candidates;
}

std::string useSoundfontFromDataFolder(const std::string &dataFolder)
{
    std::string folder = dataFolder;
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    folder += '/';
    const std::string snd = folder + "gm.snd";
    const std::string dat = folder + "gm.dat";
    std::string unpackProblem;
    if (!isFile(snd) && isFile(dat)) {
        std::string why;
        if (!unpackSoundfont(dat, snd, &why))
            unpackProblem = dat + " could not be unpacked (" + why + ")";
    }
    const std::string path = isFile(snd) ? snd : firstSystemSoundfont();
    FontState &s = state();
    std::lock_guard lock(s.mutex);
    if (!unpackProblem.empty())
        noteProblem(s, unpackProblem);
    else if (path.empty())
        noteProblem(s, "none found (tried " + snd + " and " + systemSoundfontCandidates().front() + ")");
    choose(s, path);
    if (s.prepared)
        prepareMidiSynths(s.path);
    return s.path;
}

void useSoundfont(const std::string &path)
{
    FontState &s = state();
    std::lock_guard lock(s.mutex);
    if (path.empty())
        noteProblem(s, "none given");
    choose(s, path);
    if (s.prepared)
        prepareMidiSynths(s.path);
}

void prepareMidiSoundfont()
{
    const std::string path = midiSoundfontPath();
    FontState &s = state();
    std::lock_guard lock(s.mutex);
    s.prepared = true;
    prepareMidiSynths(path);
}

std::string midiSoundfontPath()
{
    FontState &s = state();
    std::lock_guard lock(s.mutex);
    if (!s.chosen) {
        const std::string path = firstSystemSoundfont();
        if (path.empty())
            noteProblem(s, "none found (tried " + systemSoundfontCandidates().front() + ")");
        choose(s, path);
    }
    return s.path;
}

void reportSoundfontFailure(const std::string &path)
{
    FontState &s = state();
    std::lock_guard lock(s.mutex);
    if (s.path == path) {
        s.path.clear();
        noteProblem(s, path + " could not be loaded");
    }
}

std::string takeMidiSoundfontNotice()
{
    FontState &s = state();
    std::lock_guard lock(s.mutex);
    if (s.told || s.notice.empty())
        return {};
    s.told = true;
    return s.notice;
}

} // namespace loopdeck::audio
