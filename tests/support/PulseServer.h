#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <memory>
#include <optional>
#include <vector>

// A real PulseAudio server for the tests, started in a private runtime folder
// (its own XDG_RUNTIME_DIR, HOME and PULSE_RUNTIME_PATH under a temporary
// folder) with one null sink, as a desktop's sound server with no sound card
// behind it. The test process is pointed at it the way a desktop points every
// program: ALSA's "default" device goes to the pulse plugin (an .asoundrc in
// the private HOME), and libpulse finds the server through the runtime folder.
//
// The server is a child of the test: stop() (and the destructor, so also a
// failed test) kills it and waits for it; if the test process itself dies, the
// kernel kills the server with it (the parent-death signal). Nothing is left
// behind either way.
//
// Threads: everything on the test's thread.
namespace loopdeck::test {

class PulseServer
{
public:
    static constexpr int kRate = 44100;
    static constexpr const char *kSink = "loopdeck_test_out";

    PulseServer();
    ~PulseServer();
    PulseServer(const PulseServer &) = delete;
    PulseServer &operator=(const PulseServer &) = delete;

    // Why the tests cannot run here (pulseaudio, pactl or parec is not
    // installed); empty when they can.
    static QString missingTools();

    // Starts the server with its null sink (float32, kRate Hz, stereo, so a
    // float stream at that rate reaches the monitor unchanged) and points this
    // process's environment at it; waits until it answers. False, with
    // error(), when it did not come up.
    bool start();
    // Kills the server and waits for it to go. Safe to call twice.
    void stop();
    bool running() const;
    QString error() const { return m_error; }

    // The sink comes and goes as a USB headset would (module-null-sink).
    bool unloadSink();
    bool loadSink();

    // Runs pactl against this server; its standard output, or nothing when it
    // failed.
    std::optional<QString> pactl(const QStringList &arguments) const;

    // Records the sink's monitor as raw float32 stereo at kRate into a file
    // until stopRecording(); returns the samples recorded (interleaved).

    bool startRecording();
    std::vector<float> stopRecording();

    // The environment a child program needs to reach this server.
    QProcessEnvironment environment() const;
    QString runtimeFolder() const;

private:
    std::optional<QString> run(const QString &program, const QStringList &arguments, int timeoutMs = 10000) const;
    static void killAndWait(QProcess &process);

    QTemporaryDir m_root;
    QProcess m_server;
    QProcess m_recorder;
    QProcess m_keeper; // keeps the sink running as a card's would
    QString m_error;
    int m_sinkModule = -1;
};

} // namespace loopdeck::test
