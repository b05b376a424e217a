#pragma once

#include "audio/LoopControl.h"
#include "audio/OpenPipeline.h"
#include "audio/Player.h"
#include "audio/engine/AudioEngine.h"
#include "markers/MarkerDocument.h"

#include "SilentWav.h"

#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace loopdeck::test {

// A real player on the silent output with a file open, and the markers of that
// file stored under the test's own data folder. Questions are answered from
// `answers` in order and recorded in `asked`.
class MarkerFixture : public testing::Test
{
protected:
    static constexpr std::int64_t kBytesPerSecond = 44100 * 4;

    void SetUp() override;
    void open(const QString &name, double seconds);
    std::int64_t at(double seconds) const { return std::int64_t(seconds * 44100) * 4; }
    Asker asker();
    // Positions of the markers in collection order.
    std::vector<std::int64_t> positions() const;
    QStringList names() const;

    QTemporaryDir dir;
    std::unique_ptr<audio::AudioEngine> engine;
    std::unique_ptr<Player> player;
    std::unique_ptr<OpenPipeline> opener;
    std::unique_ptr<LoopControl> loop;
    std::unique_ptr<MarkerDocument> doc;
    std::vector<Answer> answers;
    QStringList asked;
};

} // namespace loopdeck::test
