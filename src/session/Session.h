#pragma once

#include "audio/OpenPipeline.h"
#include "common/DataFolder.h"
#include "export/ExportSource.h"
#include "files/RecentLists.h"
#include "markers/Asker.h"

#include <QObject>
#include <QTimer>

#include <memory>
#include <string>

namespace loopdeck {

namespace beats {
struct BeatGrid;
} // namespace beats

namespace audio {
class AudioEngine;
class TempoStream;
} // namespace audio
class BeatGridControl;
class EffectsControl;
class LoopControl;
class MarkerDocument;
class MarkerIdentity;
class PracticeFileOffer;
class Player;
class PracticeRecorder;
struct Passage;
class TempoControl;
class Trainer;
class WaveformScan;
namespace beats {
class ClickControl;
} // namespace beats

// One practice session without widgets: the sound output, the player and what
// it plays, the loop, the markers of the open file, the speed, pitch and effects
// controls, the trainer, the recent lists and the waveform scan. It opens files
// through its one open pipeline, whose own steps keep these parts in step (the
// scan cancelled, the trainers off and the file at the top of the recent list
// before; the sound settings on the new stream; the stored markers loaded, the
// refresh running and the scan started after, and a practice file beside a
// file without markers offered; once the scan has the file's
// sound, a store of the same recording under another name is offered);
// a window adds its steps for what it shows and routes the outcomes.
//
// UI thread only (the player's render-thread callbacks excepted, see Player).
class Session : public QObject
{
    Q_OBJECT

public:
    // How often the screen follows the playing file (title bar, meters, waveform).
    static constexpr int kRefreshMs = 30;

    // The sound device, or the silent output clocked by a steady timer; null
    // when it cannot start.
    static std::unique_ptr<audio::AudioEngine> startEngine(bool nullOutput, std::string *error = nullptr);

    // Takes the engine (not null) over; markers and recent lists live in `folder`.
    Session(std::unique_ptr<audio::AudioEngine> engine, const DataFolder &folder, QObject *parent = nullptr);
    ~Session() override;

    audio::AudioEngine &engine() const { return *m_engine; }
    Player &player() const { return *m_player; }
    OpenPipeline &opener() const { return *m_opener; }
    LoopControl &loop() const { return *m_loop; }
    MarkerDocument &markers() const { return *m_markers; }
    TempoControl &tempo() const { return *m_tempo; }
    EffectsControl &effects() const { return *m_effects; }
    Trainer &trainer() const { return *m_trainer; }
    // The practice history of every file (practice.txt in the data folder).
    PracticeRecorder &practice() const { return *m_practice; }
    // The loop now playing as a passage of the open file (invalid with no file).
    Passage currentPassage() const;
    // Hands the loop passes that ended since the last call to the practice
    // record (the refresh does this; tests call it).
    void recordPasses();
    WaveformScan &scan() const { return *m_scan; }
    BeatGridControl &beats() const { return *m_beats; }
    // The open file's beat grid (no beats while it is being found, and when the
    // file has no steady beat); beatGridChanged() tells each change.
    const beats::BeatGrid &beatGrid() const;
    // The metronome: click and count-in on the open file's beat grid (its
    // setGrid takes the grid once the analysis has it).
    beats::ClickControl &click() const { return *m_click; }
    // Loops a passage of the open file and plays it from its start; false (and
    // nothing changes) when it is not of the open file.
    bool playPassage(const Passage &passage);
    RecentLists &recent() { return m_recent; }
    const RecentLists &recent() const { return m_recent; }

    OpenResult open(const QString &path, bool autoPlay, OpenFrom from = OpenFrom::Elsewhere);

    // Who answers the markers' questions (unset: every question is answered No).
    void setAsker(Asker asker) { m_asker = std::move(asker); }
    const Asker &asker() const { return m_asker; }

    // The refresh runs from each open until stopRefresh() (an export that takes
    // the file away, the close).
    void stopRefresh() { m_refresh.stop(); }
    bool refreshing() const { return m_refresh.isActive(); }

    // The first part of closing: an open still waiting for a slow file is
    // given up (ask again once it has returned); unsaved markers are offered
    // for saving unless `mayAsk` is false, and Cancel (or a failed save)
    // refuses the close.
    enum class CloseStep { WaitForOpen, Refused, Ready };
    CloseStep prepareClose(bool mayAsk);
    // The last part: the refresh and the scan stop and the streams go.
    void shutDown();

    // What an export reads of this session (the loop, the sound, the trainer).
    ExportSource exportSource() const;

Q_SIGNALS:
    void refreshDue();
    void beatGridChanged();

private:
    void addOwnSteps();
    // The loop restart on the render thread: the trainer's step, then the count-in.
    static void loopRestarted(audio::TempoStream &stream, void *user);

    std::unique_ptr<audio::AudioEngine> m_engine;
    std::unique_ptr<Player> m_player; // after the engine, before what uses it
    std::unique_ptr<OpenPipeline> m_opener;
    std::unique_ptr<LoopControl> m_loop;
    std::unique_ptr<TempoControl> m_tempo;
    std::unique_ptr<EffectsControl> m_effects;
    std::unique_ptr<Trainer> m_trainer;
    std::unique_ptr<beats::ClickControl> m_click;
    std::unique_ptr<MarkerDocument> m_markers;
    std::unique_ptr<PracticeRecorder> m_practice;
    std::unique_ptr<WaveformScan> m_scan;
    std::unique_ptr<MarkerIdentity> m_identity;
    std::unique_ptr<BeatGridControl> m_beats;
    std::unique_ptr<PracticeFileOffer> m_practiceFile;
    RecentLists m_recent;
    Asker m_asker;
    QTimer m_refresh;
};

} // namespace loopdeck
