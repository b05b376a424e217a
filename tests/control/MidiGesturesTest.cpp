// MIDI messages to edges, and edges to actions by gesture, on a clock the
// test steps.
#include "control/MidiGestures.h"
#include "control/MidiMessage.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Qt::StringLiterals;

namespace loopdeck::control {

namespace {

using K = MidiTrigger::Kind;
using G = MidiTrigger::Gesture;

QString text(const std::optional<MidiEdge> &e)
{
    if (!e)
        return u"-"_s;
    const char *kinds[] = {"note", "cc", "program"};
    return u"%1 %2 %3 %4"_s.arg(QString::fromLatin1(kinds[int(e->kind)])).arg(e->channel).arg(e->number).arg(e->down ? u"down"_s : u"up"_s);
}

} // namespace

// Each message as an input sends it, and the edge it gives (or none), in order:
// one parser sees them all, so running status and the controller's state carry over.
TEST(MidiParser, MessagesGiveEdgesOnlyForPressesAndReleases)
{
    MidiParser p;
    const struct
    {
        std::vector<std::uint8_t> bytes;
        const char16_t *edge;
    } cases[] = {
        {{0x90, 60, 100}, u"note 0 60 down"},
        {{60, 0}, u"note 0 60 up"},                  // running status, velocity 0
        {{0x80 | 3, 61, 64}, u"note 3 61 up"},
        {{0xB0, 64, 127}, u"cc 0 64 down"},
        {{0xB0, 64, 127}, u"-"},                       // the same side again: no edge
        {{64, 100}, u"-"},                             // running status, still down
        {{0xF8}, u"-"},                                // clock: keeps the running status
        {{64, 63}, u"cc 0 64 up"},
        {{0xB0, 64, 10}, u"-"},
        {{0xC5, 7}, u"program 5 7 down"},
        {{0x90, 60}, u"-"},                            // cut short
        {{0xF0, 1, 2, 3, 0xF7}, u"-"},                 // SysEx
        {{60, 100}, u"-"},                             // running status ended by SysEx
        {{0xF4}, u"-"},                                // undefined
        {{0xE0, 0, 64}, u"-"},                         // pitch bend
        {{0x90, 0x90, 100}, u"-"},                     // a status byte where data belongs
        {{}, u"-"},
        {{0x9F, 127, 1}, u"note 15 127 down"},
    };
    for (const auto &c : cases) {
        std::vector<std::uint8_t> bytes = c.bytes;
        EXPECT_EQ(text(p.feed(bytes.data(), bytes.size())), QString::fromUtf16(c.edge));
    }
}

class MidiGesturesTest : public testing::Test
{
protected:
    void SetUp() override
    {
        gestures.setBindings({
            {u"a.press"_s, {K::Note, -1, 60, G::Press}},
            {u"pedal.press"_s, {K::Controller, 0, 64, G::Press}},
            {u"pedal.long"_s, {K::Controller, 0, 64, G::LongPress}},
            {u"pedal.double"_s, {K::Controller, 0, 64, G::DoublePress}},
            {u"program.press"_s, {K::Program, -1, 3, G::Press}},
            {u"program.double"_s, {K::Program, -1, 3, G::DoublePress}},
        });
    }
    QString edge(K kind, int number, bool down, int channel = 0)
    {
        return gestures.edge({kind, channel, number, down}, now).join(u',');
    }
    QString advance() { return gestures.advance(now).join(u','); }

    MidiGestures gestures;
    std::int64_t now = 1000;
};

TEST_F(MidiGesturesTest, APressOnlyControlActsOnTheWayDownOncePerPress)
{
    EXPECT_EQ(edge(K::Note, 60, true, 9), u"a.press"_s);
    EXPECT_EQ(edge(K::Note, 60, false, 9), QString());
    EXPECT_EQ(edge(K::Note, 61, true), QString()) << "unbound";
    EXPECT_FALSE(gestures.nextDeadline());
}

TEST_F(MidiGesturesTest, OneFootswitchDoesThreeThings)
{
    // A short press: given once the wait for a second one is over.
    EXPECT_EQ(edge(K::Controller, 64, true), QString());
    now += 100;
    EXPECT_EQ(edge(K::Controller, 64, false), QString());
    ASSERT_TRUE(gestures.nextDeadline());
    now += MidiGestures::kDoublePressMs;
    EXPECT_EQ(advance(), QString());
    now += 1;
    EXPECT_EQ(advance(), u"pedal.press"_s);
    EXPECT_FALSE(gestures.nextDeadline());

    // Held: the long press while still down, nothing more at the release.
    now += 1000;
    EXPECT_EQ(edge(K::Controller, 64, true), QString());
    now += MidiGestures::kLongPressMs - 1;
    EXPECT_EQ(advance(), QString());
    now += 1;
    EXPECT_EQ(advance(), u"pedal.long"_s);
    now += 2000;
    EXPECT_EQ(advance(), QString());
    EXPECT_EQ(edge(K::Controller, 64, false), QString());

    // Two quick presses: the double press on the second, and nothing after.
    now += 1000;
    edge(K::Controller, 64, true);
    now += 80;
    edge(K::Controller, 64, false);
    now += 150;
    EXPECT_EQ(edge(K::Controller, 64, true), u"pedal.double"_s);
    now += 80;
    EXPECT_EQ(edge(K::Controller, 64, false), QString());
    now += 1000;
    EXPECT_EQ(advance(), QString());
    // Another channel is another control: unbound there.
    EXPECT_EQ(edge(K::Controller, 64, true, 1), QString());
}

TEST_F(MidiGesturesTest, ProgramChangesAreQuickPresses)
{
    EXPECT_EQ(edge(K::Program, 3, true, 4), QString());
    now += 200;
    EXPECT_EQ(edge(K::Program, 3, true, 4), u"program.double"_s);
    now += 1000;
    EXPECT_EQ(advance(), QString());
    EXPECT_EQ(edge(K::Program, 3, true, 4), QString());
    now += 400;
    EXPECT_EQ(advance(), u"program.press"_s);
}

} // namespace loopdeck::control
