/*
 * Translates parsed render options into what the encoder and the render job take. For the encoder,
 * the output name decides the format, options foreign to that format are refused, and for formats
 * other than WAV the values go through ExportSettings and are read back to see whether they held.
 * For the render job, the preset is looked up, the trainer converted and the beats for click and
 * count-in collected. A failure gives an empty result and a message in *error.
 */
#include "cli/CliExport.h"

#include "cli/CliPresets.h"
#include "cli/CliSupport.h"
#include "beats/FileGrid.h"
#include "common/DataFolder.h"
#include "common/PathCodec.h"

#include <QFileInfo>
#include "export/ExportSettings.h"

#include <algorithm>

namespace loopdeck::cli {

namespace {

// Joins the numbers for a message: 1, 2 and 4 give "1, 2, 4", an empty list gives an empty text.
std::string listOf(const std::vector<int> &values)
{
    std::string text;
    for (int v : values)
        text += (text.empty() ? "" : ", ") + std::to_string(v);
    return text;
}

// The command line's trainer in the forms the trainer panel sets.
RenderJob::TrainerPlan trainerPlanOf(const TrainerArgs &args)
{
    RenderJob::TrainerPlan plan;
    // The enums are mapped case by case, so their numeric values need not agree; a new enumerator
    // needs its own case here.
    switch (args.kind) {
    case TrainerArgs::Kind::None: plan.kind = Trainer::Section::None; break;
    case TrainerArgs::Kind::Speed: plan.kind = Trainer::Section::Speed; break;
    case TrainerArgs::Kind::Pitch: plan.kind = Trainer::Section::Pitch; break;
    }
    switch (args.mode) {
    case TrainerArgs::AtEnd::Continue: plan.mode = Trainer::AtEnd::Continue; break;
    case TrainerArgs::AtEnd::Reverse: plan.mode = Trainer::AtEnd::Reverse; break;
    case TrainerArgs::AtEnd::Restart: plan.mode = Trainer::AtEnd::Restart; break;
    }
    plan.start = args.start;
    plan.end = args.end;
    // The parser bounds both: step at most 50, count 1 … 20.
    plan.step = int(args.step);
    plan.count = int(args.count);
    return plan;
}

} // namespace

// Rate 0, bitrate 0 and quality -2 mean "not given", so the checks pass over them. Options that do
// not belong to the format are refused before any setting is touched.
std::optional<EncodeSettings> encodeSettingsOf(const RenderArgs &args, const std::string &out, std::string *error)
{
    const std::optional<ExportFormat> format = formatOfPath(out);
    if (!format) {
        *error = "cannot write '" + out + "': the name must end in .wav, .mp3, .ogg or .wma (.raw for bare samples)";
        return std::nullopt;
    }
    const auto &rates = ExportSettings::kRates;
    if (args.rate && std::find(rates.begin(), rates.end(), args.rate) == rates.end()) {
        *error = "--rate " + std::to_string(args.rate) + " is not one of " + listOf({rates.begin(), rates.end()}) + " Hz";
        return std::nullopt;
    }
    const bool bitrated = *format == ExportFormat::Mp3 || *format == ExportFormat::Wma;
    if (args.bitrate && !bitrated) {
        *error = "--bitrate is for .mp3 and .wma; Ogg Vorbis takes --quality";
        return std::nullopt;
    }
    if (args.quality != -2 && *format != ExportFormat::Ogg) {
        *error = "--quality is for .ogg only";
        return std::nullopt;
    }
    if (*format == ExportFormat::Wav) {
        // WAV keeps the rendered format unless told otherwise.
        EncodeSettings s;
        s.format = ExportFormat::Wav;
        s.rate = args.rate;
        // Here 0 means the channels as rendered, whereas the formats below are given an explicit 1
        // or 2.
        s.channels = args.mono ? 1 : 0;
        return s;
    }
    // The other formats as the settings window would set them.
    ExportSettings settings;
    // Rate first, then channels, then bitrate: the bitrate messages list the choices for the rate
    // and channels already set.
    if (args.rate)
        settings.setRate(*format, args.rate);
    settings.setChannels(*format, args.mono ? 1 : 2);
    // The setter's outcome is read back to detect a refusal: if mono was asked for and the
    // settings do not hold 1 channel, the message says that this rate is stereo only.
    if (settings.channels(*format) != (args.mono ? 1 : 2)) {
        *error = std::string("WMA at ") + std::to_string(settings.rate(*format)) + " Hz is "
               + (args.mono ? "stereo" : "mono") + " only" + (args.mono ? "" : ": add --mono");
        return std::nullopt;
    }
    if (*format == ExportFormat::Mp3 && args.bitrate) {
        settings.setMp3Bitrate(args.bitrate);
        // As with the channels, a bitrate that did not hold shows as a different value read back.
        if (settings.mp3Bitrate() != args.bitrate) {
            *error = "--bitrate for MP3 at " + std::to_string(settings.rate(*format)) + " Hz is one of "
                   + listOf(settings.mp3BitrateChoices()) + " kbps";
            return std::nullopt;
        }
    }
    if (*format == ExportFormat::Wma) {
        const std::vector<int> &offered = settings.wmaBitrateChoices();
        // Without --bitrate 128 is tried, and if the settings hold another value, that one is
        // used. It is an error only when the user named the bitrate or when there are no choices
        // at all.
        const int wanted = args.bitrate ? args.bitrate : 128;
        settings.setWmaBitrate(wanted);
        if (settings.wmaBitrate() != wanted && (args.bitrate || offered.empty())) {
            *error = "--bitrate for WMA at " + std::to_string(settings.rate(*format)) + " Hz "
                   + (settings.channels(*format) == 1 ? "mono" : "stereo") + " is one of " + listOf(offered) + " kbps";
            return std::nullopt;
        }
    }
    if (*format == ExportFormat::Ogg && args.quality != -2)
        settings.setOggQuality(args.quality);
    return settings.encodeSettings(*format);
}

// The click and the count-in on the file's beat grid: the grid cached in the
// data folder (when that folder exists), else the file's analysis.
static std::optional<RenderJob::Metronome> metronomeOf(const RenderArgs &args, std::string *error)
{
    RenderJob::Metronome metronome;
    metronome.click = args.click;
    metronome.countInBars = args.countInBars;
    // With neither wanted the file's beats are not looked for, so a file without a steady beat
    // still renders.
    if (!args.click && args.countInBars == 0)
        return metronome;
    const QString folder = dataFolderOf(args.dataDir);
    // The folder is tested first, so no DataFolder is built for one that is not there; gridForFile
    // then gets an empty cache path.
    const QString cache = QFileInfo(folder).isDir() ? DataFolder(folder).cacheFolder() : QString();
    const beats::FileGrid found = beats::gridForFile(decodePath(args.path), cache);
    if (!found.ok()) {
        *error = std::string("cannot find the beat of '") + args.path + "': " + found.error.toStdString();
        return std::nullopt;
    }
    if (!found.grid.hasBeats()) {
        *error = std::string("no steady beat found in '") + args.path + "': --click and --count-in need one";
        return std::nullopt;
    }
    for (const beats::Beat &b : found.grid.beats)
        metronome.beats.push_back({b.frame, b.startsBar()});
    metronome.beatsPerBar = found.grid.beatsPerBar;
    metronome.bpm = found.grid.bpm;
    return metronome;
}

// The preset is settled before the beat grid is sought, so a wrong name fails early. An unknown
// preset and an empty record are separate errors.
std::optional<RenderJob::Settings> renderSettingsOf(const RenderArgs &args, std::string *error)
{
    std::optional<PresetValues> preset;
    if (args.preset) {
        const PresetStore store = openPresets(args.dataDir);
        const auto record = findPreset(store, args.preset);
        if (!record) {
            *error = std::string("no preset '") + args.preset
                   + "' (a record number 1..22 or a slot name; see 'loopdeck-cli presets')";
            return std::nullopt;
        }
        preset = store.read(*record);
        if (!preset) {
            *error = "preset " + std::to_string(*record) + " is empty";
            return std::nullopt;
        }
    }
    RenderJob::Settings settings;
    settings.sourcePath = args.path;
    // Only the byte positions are read here; --from, --to, --marker, --region and --loop have no
    // effect until resolveRange has turned them into bytes.
    settings.start = args.range.start;
    settings.end = args.range.end;
    settings.loops = args.loops;
    settings.speed = args.speed;
    settings.pitch = args.pitch;
    settings.rpm = args.rpm;
    settings.trainer = trainerPlanOf(args.trainer);
    settings.preset = std::move(preset);
    settings.quality = args.stretch;
    std::optional<RenderJob::Metronome> metronome = metronomeOf(args, error);
    // Empty means failure, not "no metronome": without click and count-in metronomeOf returns a
    // filled value that has no beats.
    if (!metronome)
        return std::nullopt;
    settings.metronome = std::move(*metronome);
    return settings;
}

} // namespace loopdeck::cli
