#pragma once

#include <QString>

namespace loopdeck {

// What the window and the practice tools remember between runs: one record in
// settings.dat, written whole when the window closes and read at start-up. The
// effects live in the presets, the markers in their stores.
struct AppSettings
{
    bool browserHidden = false;
    bool fxHidden = false;
    int top = 0;
    int left = 0;
    int width = 1074;
    int height = 898;
    bool maximized = false;
    bool alwaysOnTop = false;
    bool plainWaveform = false;
    bool oneClick = true;
    bool zoomInfo = true;
    bool overview = false;
    bool showHints = false;
    bool invert = false;
    int hintTop = 1;
    int hintLeft = 1;
    int helpLeft = 0;
    int helpTop = 0;
    int hintWidth = 296;
    int hintHeight = 295;
    int waveformHeight = 240;
    QString nudgeMode = QStringLiteral("20 ms");
    QString moveMode = QStringLiteral("length");
    int moveTag = 1;
    int split = 2;
    double startPitch = -2;
    double endPitch = 2;
    int stepPitch = 1;
    int repeatPitch = 4;
    int startTempo = 75;
    QString pitchTrainerMode = QStringLiteral("continue");
    int endTempo = 100;
    int stepTempo = 5;
    int repeatTempo = 4;
    bool speedTrainer = true;
    bool pitchTrainer = false;
    bool showTrainer = false;
    QString tempoTrainerMode = QStringLiteral("continue");
    // The export settings: rate (Hz) and channels per format, the bitrate each
    // MP3 family remembers (32000 Hz and up, below), the WMA bitrate (0: the
    // encoder's first), the Ogg quality.
    int wavRate = 44100;
    int wavChannels = 2;
    int mp3Rate = 44100;
    int mp3Channels = 2;
    int mp3HighBitrate = 128;
    int mp3LowBitrate = 128;
    int wmaRate = 44100;
    int wmaChannels = 2;
    int wmaBitrate = 0;
    int oggRate = 44100;
    int oggChannels = 2;
    int oggQuality = 3;

    bool operator==(const AppSettings &) const = default;
};

// Reads the record field by field by name into `settings`; a field the file lacks,
// or holds with another type, keeps the value it had. False (and nothing changed)
// when there is no readable file with a record.
bool readSettings(const QString &path, AppSettings &settings);
// The same, telling a file that is missing from one that is there but damaged
// (not a settings table, or one without a record).
enum class SettingsFile { Read, Missing, Damaged };
SettingsFile readSettingsFile(const QString &path, AppSettings &settings);
// Writes the record with every field, replacing the file atomically. Texts are
// kept to 100 characters. On failure the old file stays and errorText says why.
bool writeSettings(const QString &path, const AppSettings &settings, QString *errorText = nullptr);
// The file's content for these settings (what writeSettings writes).
QByteArray settingsBytes(const AppSettings &settings);

} // namespace loopdeck
