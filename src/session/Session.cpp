#include "session/Session.h"

#include "audio/EffectsControl.h"
#include "audio/LoopControl.h"
#include "audio/Player.h"
#include "audio/TempoControl.h"
#include "audio/engine/AudioEngine.h"
#include "session/BeatGridControl.h"
#include "beats/ClickControl.h"
#include "common/PathCodec.h"
#include "markers/MarkerDocument.h"
#include "practice/PracticeRecorder.h"
#include "presets/PresetStore.h"
#include "session/MarkerIdentity.h"
#include "session/PracticeFileOffer.h"
#include "trainer/Trainer.h"
#include "waveform/WaveformScan.h"

#include "common/FileKey.h"

#include <cmath>

using namespace Qt::StringLiterals;

namespace loopdeck {

std::unique_ptr<audio::AudioEngine> Session::startEngine(bool nullOutput, std::string *error)
{
    audio::AudioEngine::Options options;
    options.output = nullOutput ? audio::AudioEngine::Output::Null : audio::AudioEngine::Output::Device;
    return audio::AudioEngine::create(options, error);
}

Session::Session(std::unique_ptr<audio::AudioEngine> engine, const DataFolder &folder, QObject *parent)
    : QObject(parent)
    , m_engine(std::move(engine))
    , m_player(std::make_unique<Player>(m_engine.get()))
    , m_opener(std::make_unique<OpenPipeline>(*m_player))
    , m_loop(std::make_unique<LoopControl>(*m_player))
    , m_recent(folder.path())
{
    Player *player = m_player.get();
    const auto stream = [player] { return player->playStream(); };
    m_tempo = std::make_unique<TempoControl>(stream);
    m_effects = std::make_unique<EffectsControl>(stream);
    m_trainer = std::make_unique<Trainer>(stream, *m_tempo);
    m_click = std::make_unique<beats::ClickControl>(stream);
    m_player->setLoopRestartHandler(&Session::loopRestarted, this);
    m_player->setBeforePlay([this] { m_click->beforePlay(); });
    m_markers = std::make_unique<MarkerDocument>(*m_player, *m_loop, folder.markersFolder());
    m_practice = std::make_unique<PracticeRecorder>(folder.filePath(u"practice.txt"_s));
    // "Resume where I left off": the latest clean speed on this loop, one
    // warm-up step lower (the trainer's step; 5 % when it only alters).
    m_trainer->setSpeedResume([this](const Trainer &t) -> std::optional<int> {
        const std::optional<int> best = m_practice->lastCleanSpeed(currentPassage());
        if (!best)
            return std::nullopt;
        const int step = Trainer::fittedStep(t.speedStart.load(), t.speedEnd.load(), t.speedStep.load());
        return *best - 100 - (step > 0 ? step : 5);
    });
    m_scan = std::make_unique<WaveformScan>(folder);
    m_identity = std::make_unique<MarkerIdentity>(*m_player, *m_markers, folder.markersFolder());
    m_identity->setAsker([this](const QString &question, Choices choices) {
        return m_asker ? m_asker(question, choices) : Answer::No;
    });
    m_identity->setNotifier([this](const QString &message) {
        if (m_markers->notifier())
            m_markers->notifier()(message);
    });
    m_practiceFile = std::make_unique<PracticeFileOffer>(*m_player, *m_markers);
    m_practiceFile->setAsker([this](const QString &question, Choices choices) {
        return m_asker ? m_asker(question, choices) : Answer::No;
    });
    m_practiceFile->setNotifier([this](const QString &message) {
        if (m_markers->notifier())
            m_markers->notifier()(message);
    });
    connect(m_scan.get(), &WaveformScan::fingerprinted, this,
            [this](const QString &path, const AudioFingerprint &print) { m_identity->fingerprintFound(path, print); });
    connect(m_markers.get(), &MarkerDocument::stored, this, [this](const QString &audioPath, const QString &store) {
        m_identity->storeWritten(audioPath, store);
    });
    m_beats = std::make_unique<BeatGridControl>(folder.cacheFolder(), folder.markersFolder());
    connect(m_beats.get(), &BeatGridControl::gridChanged, this, &Session::beatGridChanged);
    // The click and the count-in follow the grid the window shows, corrections
    // included (an empty grid while it is found: silent until then).
    connect(m_beats.get(), &BeatGridControl::gridChanged, this, [this] { m_click->setGrid(m_beats->grid()); });
    m_refresh.setInterval(kRefreshMs);
    connect(&m_refresh, &QTimer::timeout, this, &Session::recordPasses);
    connect(&m_refresh, &QTimer::timeout, this, &Session::refreshDue);
    addOwnSteps();
}

Session::~Session()
{
    // Streams go before the controls that point into them, and before the engine.
    m_refresh.stop();
    if (m_player->playStream()) {
        recordPasses();
        m_practice->endSitting();
    }
    m_scan.reset(); // waits for a scanner still decoding (one block at most)
    m_identity.reset();
    m_beats.reset();
    m_practiceFile.reset();
    m_markers.reset();
    m_player->closeStreams();
    m_click.reset();
    m_trainer.reset();
    m_effects.reset();
    m_tempo.reset();
    m_loop.reset();
    m_opener.reset();
    m_player.reset();
    m_engine.reset();
}

void Session::loopRestarted(audio::TempoStream &stream, void *user)
{
    // The trainer's step first, so a count-in before the pass runs at its speed.
    auto *self = static_cast<Session *>(user);
    Trainer::stepThunk(stream, self->m_trainer.get());
    beats::ClickControl::passThunk(stream, self->m_click.get());
}

void Session::addOwnSteps()
{
    // The file still open may have unsaved markers: Cancel (or a save that
    // failed) keeps that file, its markers and its playback as they are.
    m_opener->addConfirmStep([this](const OpenRequest &) {
        return m_markers->offerToSave(m_asker) != Answer::Cancel;
    });
    m_opener->addBeforeStep([this](const OpenRequest &request) {
        // The passes heard so far belong to the file still open.
        recordPasses();
        m_practice->endSitting();
        m_scan->cancel();
        m_trainer->putOnButtonsUp();
        m_loop->setHighlight(false);
        m_recent.fileOpened(request.path);
    });
    // The effects first, then speed, pitch and RPM.
    m_opener->addInstalledStep([this](const OpenRequest &) {
        m_effects->reapply();
        m_tempo->setBaseSampleRate(m_player->baseSampleRate());
        m_tempo->reapply();
        // A new file: no grid until its own is found.
        m_click->setGrid({});
    });
    m_opener->addAfterStep([this](const OpenRequest &) {
        m_refresh.start();
        const bool keptMarkers = m_player->keepMarkersOnReopen();
        m_markers->loadMarkers();
        m_practiceFile->fileOpened(keptMarkers);
        m_identity->fileOpened();
        m_scan->start({m_player->currentFile(), m_player->streamLength(), m_player->frameCount(),
                       m_player->channelInfo()});
        m_beats->fileOpened(m_player->currentFile(), m_player->streamLength());
    });
}

OpenResult Session::open(const QString &path, bool autoPlay, OpenFrom from)
{
    return m_opener->open(path, autoPlay, from);
}

Session::CloseStep Session::prepareClose(bool mayAsk)
{
    if (m_opener->isOpening()) {
        m_opener->abandon();
        return CloseStep::WaitForOpen;
    }
    if (mayAsk && m_player->playStream() && m_markers->offerToSave(m_asker) == Answer::Cancel)
        return CloseStep::Refused;
    return CloseStep::Ready;
}

const beats::BeatGrid &Session::beatGrid() const
{
    return m_beats->grid();
}

void Session::shutDown()
{
    m_refresh.stop();
    recordPasses();
    m_practice->endSitting();
    m_scan->setClosing();
    m_beats->fileClosed();
    m_player->closeStreams();
}

Passage Session::currentPassage() const
{
    Passage p;
    if (!m_player->playStream())
        return p;
    const auto info = m_player->channelInfo();
    p.fileName = fileNameOf(m_player->currentFile());
    p.streamLength = m_player->streamLength();
    p.rate = info.rate;
    p.channels = info.channels;
    p.start = m_player->loopStart();
    // The whole-file loop ends at the last byte and plays to the end.
    const std::int64_t end = m_player->loopEnd();
    p.end = end >= p.streamLength - 1 ? p.streamLength : end;
    for (const MarkerRecord &m : m_markers->markers().markers())
        if (m.position == p.start)
            p.name = m.markerName;
    return p;
}

void Session::recordPasses()
{
    const std::vector<Trainer::Pass> passes = m_trainer->takePasses();
    if (passes.empty())
        return;
    const Passage passage = currentPassage();
    for (const Trainer::Pass &pass : passes) {
        // The trainer's speed, else the manual one.
        int speed = 100 + int(std::lround(pass.tempo));
        if (pass.tempo == 0 && m_tempo->speedProcessing())
            speed = 100 + m_tempo->speedOffset();
        m_practice->passEnded(passage, speed, pass.missed);
    }
}

bool Session::playPassage(const Passage &passage)
{
    const Passage current = currentPassage();
    if (!current.sameFile(passage) || !passage.valid() || passage.end > current.streamLength)
        return false;
    // The whole-file loop ends at the last byte.
    m_loop->setRegion(passage.start, std::min(passage.end, current.streamLength - 1));
    m_loop->setLooping(true);
    m_player->seek(passage.start);
    if (!m_player->isPlaying())
        m_player->play();
    return true;
}

ExportSource Session::exportSource() const
{
    ExportSource s;
    Player *player = m_player.get();
    s.currentFile = [player] { return player->playStream() ? player->currentFile() : QString(); };
    s.format = [player] { return player->channelInfo(); };
    s.streamLength = [player] { return player->streamLength(); };
    // The player loops from loopStart up to loopEnd: one pass is end - start
    // bytes. The whole-file loop ends at the last byte and plays to the end.
    s.loop = [player] {
        const std::int64_t end = player->loopEnd();
        return std::pair{player->loopStart(), end >= player->streamLength() - 1 ? player->streamLength() : end};
    };
    MarkerDocument *markers = m_markers.get();
    s.markerPositions = [markers] { return markers->markers().sortedMarkerPositions(); };
    EffectsControl *effects = m_effects.get();
    TempoControl *tempo = m_tempo.get();
    const beats::ClickControl *click = m_click.get();
    s.sound = [player, effects, tempo, click] {
        RenderJob::Settings settings;
        // The metronome as the player has it: the click when on, the count-in
        // when chosen; neither leaves the export as it always was.
        const beats::BeatGrid &grid = click->grid();
        if (grid.hasBeats() && (click->clickOn() || click->countInBars() > 0)) {
            RenderJob::Metronome &m = settings.metronome;
            for (const beats::Beat &b : grid.beats)
                m.beats.push_back({b.frame, b.startsBar()});
            m.beatsPerBar = grid.beatsPerBar;
            m.bpm = grid.bpm;
            m.click = click->clickOn();
            m.countInBars = click->countInBars();
        }
        settings.sourcePath = encodePath(player->currentFile()).toStdString();
        // Every sound setting as a preset would keep it; the fine tune also
        // rides on a pitch trainer's steps.
        settings.preset = PresetStore::capture(*effects, *tempo);
        settings.pitch = tempo->fineTune();
        return settings;
    };
    s.speedRatio = [tempo] { return tempo->speedProcessing() ? (100.0 + tempo->speedOffset()) / 100.0 : 1.0; };
    s.rpmRatio = [player, tempo] {
        const audio::TempoStream *stream = player->playStream();
        const int rate = player->channelInfo().rate;
        if (!stream || rate <= 0 || !tempo->rpmActive())
            return 1.0;
        return double(stream->attribute(audio::Attribute::TempoFreq)) / rate;
    };
    s.looping = [player] { return player->looping(); };
    Trainer *trainer = m_trainer.get();
    s.trainer = [trainer]() -> std::optional<RenderJob::TrainerPlan> {
        Trainer &t = *trainer;
        RenderJob::TrainerPlan plan;
        plan.kind = t.section();
        if (plan.kind == Trainer::Section::Speed && t.speedOn()) {
            plan.start = 100 + t.speedStart.load();
            plan.end = 100 + t.speedEnd.load();
            plan.step = t.speedStep.load();
            plan.count = t.speedCount.load();
            plan.mode = t.speedAtEnd.load();
            return plan;
        }
        if (plan.kind == Trainer::Section::Pitch && t.pitchOn()) {
            plan.start = t.pitchStart.load();
            plan.end = t.pitchEnd.load();
            plan.step = t.pitchStep.load();
            plan.count = t.pitchCount.load();
            plan.mode = t.pitchAtEnd.load();
            return plan;
        }
        return std::nullopt;
    };
    s.loopName = [player, markers] {
        for (const MarkerRecord &m : markers->markers().markers())
            if (m.position == player->loopStart() && !m.markerName.isEmpty())
                return m.markerName;
        return QString();
    };
    return s;
}

} // namespace loopdeck
