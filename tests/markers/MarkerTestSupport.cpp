/*
 * Sets up the object chain that marker tests run on and gives them a scripted user. The engine has
 * a null output and a manual clock, so no sound device is involved. SetUp has to run before open,
 * which creates a missing file, opens it and only then loads its markers.
 */
#include "MarkerTestSupport.h"

#include <QFile>

using namespace Qt::StringLiterals;

namespace loopdeck::test {

void MarkerFixture::SetUp()
{
    audio::AudioEngine::Options o;
    o.output = audio::AudioEngine::Output::Null;
    o.clock = audio::AudioEngine::Clock::Manual;
    engine = audio::AudioEngine::create(o);
    ASSERT_TRUE(engine);
    player = std::make_unique<Player>(engine.get());
    loop = std::make_unique<LoopControl>(*player);
    doc = std::make_unique<MarkerDocument>(*player, *loop, dir.filePath(u"data/markers"_s));
    opener = std::make_unique<OpenPipeline>(*player);
}

void MarkerFixture::open(const QString &name, double seconds)
{
    const QString path = dir.filePath(name);
    if (!QFile::exists(path))
        writeSilentWav(path, seconds);
    opener->open(path, false);
    ASSERT_NE(player->playStream(), nullptr);
    doc->loadMarkers();
}

Asker MarkerFixture::asker()
{
    // The callback captures the fixture, so it must not outlive the test.
    return [this](const QString &question, Choices) {
        asked.append(question);
        if (answers.empty()) {
            // A fatal assertion cannot be used in a function that returns a value, so this records
            // the failure and cancels.
            ADD_FAILURE() << "unexpected question: " << question.toStdString();
            return Answer::Cancel;
        }
        const Answer a = answers.front();
        answers.erase(answers.begin());
        return a;
    };
}

std::vector<std::int64_t> MarkerFixture::positions() const
{
    std::vector<std::int64_t> out;
    for (const auto &m : doc->markers().markers())
        out.push_back(m.position);
    return out;
}

QStringList MarkerFixture::names() const
{
    QStringList out;
    for (const auto &m : doc->markers().markers())
        out.append(m.markerName);
    return out;
}

} // namespace loopdeck::test
