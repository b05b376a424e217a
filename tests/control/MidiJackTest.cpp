// MIDI through real ports: a private JACK server, the player's inputs opened
// with RtMidi's JACK API, and a controller played from another RtMidi port.
#include "PrivateJack.h"

#include "control/MidiControl.h"
#include "control/MidiInput.h"
#include "control/MidiMessage.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

#include <RtMidi.h>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace Qt::StringLiterals;

namespace loopdeck::control {

namespace {

using K = MidiTrigger::Kind;
using G = MidiTrigger::Gesture;
using Bytes = std::vector<unsigned char>;

// A controller: a JACK client with one MIDI output port.
class Controller
{
public:
    explicit Controller(const char *client, const char *port = "out")
        : m_out(RtMidi::UNIX_JACK, client)
        , m_name(QString::fromLatin1(client) + u':' + QString::fromLatin1(port))
    {
        m_out.openVirtualPort(port);
    }
    void send(Bytes bytes) { m_out.sendMessage(&bytes); }
    const QString &name() const { return m_name; }

private:
    RtMidiOut m_out;
    QString m_name;
};

class MidiJack : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        jack = new testjack::PrivateJack;
        if (!jack->start(&whyNot)) {
            delete jack;
            jack = nullptr;
        }
    }
    static void TearDownTestSuite()
    {
        delete jack; // stops the server, whatever the tests did
        jack = nullptr;
    }

    void SetUp() override
    {
        if (!jack)
            GTEST_SKIP() << "no JACK server here: " << whyNot.toStdString();
        input = std::make_unique<MidiInput>(MidiInput::Api::Jack);
        ASSERT_TRUE(input->available());
        ASSERT_EQ(input->systemName(), u"JACK"_s);
        control.setClock([this] { return nowMs; });
        QObject::connect(input.get(), &MidiInput::edge, &control, &MidiControl::edge);
        QObject::connect(input.get(), &MidiInput::edge, &control, [this](const MidiEdge &e) {
            ++edges;
            last = e;
        });
        QObject::connect(&control, &MidiControl::actionGiven, &control, [this](const QString &id) { given << id; });
    }

    // The input opens the controller's port at its next look.
    bool connect(Controller &c)
    {
        input->rescan();
        return input->openPorts().contains(c.name()) && live(c);
    }
    // JACK makes a new connection good from one of its next cycles: what is
    // sent before is not carried. Probes (unbound notes on channel 16) until
    // one arrives; the edges count from zero after.
    bool live(Controller &c)
    {
        for (unsigned char probe = 0; probe < 40; ++probe) {
            c.send({0x9F, probe, 1});
            c.send({0x8F, probe, 0});
            if (QTest::qWaitFor([&] { return last.channel == 15 && last.number == probe && !last.down; }, 250)) {
                edges = 0;
                return true;
            }
        }
        return false;
    }
    // Sends, then waits until the input has handed on this many more edges.
    bool play(Controller &c, const std::vector<Bytes> &messages, int edgesExpected)
    {
        const int target = edges + edgesExpected;
        for (const Bytes &m : messages)
            c.send(m);
        return QTest::qWaitFor([&] { return edges >= target; }, 5000) && edges == target;
    }
    // Learns the next control pressed on `c` for `id`.
    bool learn(Controller &c, const QString &id, const Bytes &press, const Bytes &release, G gesture = G::Press)
    {
        bool learned = false;
        control.learn([&, id, gesture](const MidiEdge &e) {
            auto bindings = control.bindings();
            bindings.push_back({id, {e.kind, e.channel, e.number, gesture}});
            control.setBindings(bindings);
            learned = true;
        });
        c.send(press);
        if (!release.empty())
            c.send(release);
        return QTest::qWaitFor([&] { return learned; }, 5000);
    }

    static testjack::PrivateJack *jack;
    static QString whyNot;
    std::unique_ptr<MidiInput> input;
    MidiControl control;
    std::int64_t nowMs = 10'000;
    int edges = 0;
    MidiEdge last;
    QStringList given;
};

testjack::PrivateJack *MidiJack::jack = nullptr;
QString MidiJack::whyNot;

} // namespace

// Learn binds what was pressed: a note, the sustain pedal (CC 64) and a
// program change; each then gives its action once per press, however often
// the pedal repeats its value, and a learned press gave no action itself.
TEST_F(MidiJack, LearnedNotePedalAndProgramChangeFireOncePerPress)
{
    Controller keys("keyboard");
    ASSERT_TRUE(connect(keys));
    ASSERT_TRUE(learn(keys, u"transport.play-pause"_s, {0x91, 60, 100}, {0x81, 60, 0}));
    ASSERT_TRUE(learn(keys, u"loop.toggle"_s, {0xB0, 64, 127}, {0xB0, 64, 0}));
    ASSERT_TRUE(learn(keys, u"marker.next"_s, {0xC0, 5}, {}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return edges == 5; }, 5000)) << edges;
    EXPECT_TRUE(given.isEmpty()) << given.join(u',').toStdString();
    ASSERT_EQ(control.bindings().size(), 3u);
    EXPECT_EQ(control.bindings()[0].trigger, (MidiTrigger{K::Note, 1, 60, G::Press}));
    EXPECT_EQ(control.bindings()[1].trigger, (MidiTrigger{K::Controller, 0, 64, G::Press}));
    EXPECT_EQ(control.bindings()[2].trigger, (MidiTrigger{K::Program, 0, 5, G::Press}));

    for (int press = 0; press < 2; ++press) {
        ASSERT_TRUE(play(keys, {{0x91, 60, 90}, {0x81, 60, 0}}, 2));
        // A pedal sends its value over and over while held.
        ASSERT_TRUE(play(keys, {{0xB0, 64, 127}, {0xB0, 64, 120}, {0xB0, 64, 127}, {0xB0, 64, 100}, {0xB0, 64, 0},
                                {0xB0, 64, 3}},
                         2));
        ASSERT_TRUE(play(keys, {{0xC0, 5}}, 1));
    }
    EXPECT_EQ(given.join(u','), u"transport.play-pause,loop.toggle,marker.next,"
                                 "transport.play-pause,loop.toggle,marker.next"_s);
    // The same note on another channel is another control.
    given.clear();
    ASSERT_TRUE(play(keys, {{0x92, 60, 90}, {0x82, 60, 0}}, 2));
    EXPECT_TRUE(given.isEmpty());
}

// One footswitch, three actions: a long press while held, a double press on
// the second press, a single press once the wait for a second one ends. The
// clock is the test's.
TEST_F(MidiJack, LongAndDoublePressOnOneFootswitch)
{
    Controller pedal("footswitch");
    ASSERT_TRUE(connect(pedal));
    control.setBindings({{u"transport.play-pause"_s, {K::Controller, 0, 80, G::Press}},
                         {u"loop.toggle"_s, {K::Controller, 0, 80, G::LongPress}},
                         {u"marker.previous"_s, {K::Controller, 0, 80, G::DoublePress}}});
    const Bytes down{0xB0, 80, 127}, up{0xB0, 80, 0};

    ASSERT_TRUE(play(pedal, {down}, 1));
    nowMs += MidiGestures::kLongPressMs;
    control.advance();
    EXPECT_EQ(given.join(u','), u"loop.toggle"_s);
    nowMs += 700;
    ASSERT_TRUE(play(pedal, {up}, 1));
    EXPECT_EQ(given.join(u','), u"loop.toggle"_s);

    given.clear();
    nowMs += 1000;
    ASSERT_TRUE(play(pedal, {down, up}, 2));
    nowMs += 120;
    ASSERT_TRUE(play(pedal, {down, up}, 2));
    nowMs += 1000;
    control.advance();
    EXPECT_EQ(given.join(u','), u"marker.previous"_s);

    given.clear();
    ASSERT_TRUE(play(pedal, {down, up}, 2));
    EXPECT_TRUE(given.isEmpty()) << "waits for a second press";
    nowMs += MidiGestures::kDoublePressMs + 1;
    control.advance();
    EXPECT_EQ(given.join(u','), u"transport.play-pause"_s);
}

// A controller plugged in while the player runs is opened at the next look
// and plays; unplugged, it is let go quietly; a chosen input is the only
// one opened.
TEST_F(MidiJack, PortsAppearAndGoWhileRunning)
{
    control.setBindings({{u"transport.play-pause"_s, {K::Note, -1, 64, G::Press}}});
    input->setRescanInterval(50);
    QSignalSpy changes(input.get(), &MidiInput::portsChanged);
    auto late = std::make_unique<Controller>("late-pedal");
    ASSERT_TRUE(QTest::qWaitFor([&] { return input->openPorts().contains(late->name()); }, 5000))
        << "a port that appeared is opened by the timer's look";
    ASSERT_TRUE(live(*late));
    ASSERT_TRUE(play(*late, {{0x90, 64, 1}}, 1));
    EXPECT_EQ(given.join(u','), u"transport.play-pause"_s);

    late.reset();
    ASSERT_TRUE(QTest::qWaitFor([&] { return input->openPorts().isEmpty(); }, 5000));
    EXPECT_FALSE(input->ports().contains(u"late-pedal:out"_s));
    EXPECT_GE(changes.count(), 2);

    Controller one("chosen"), other("other");
    input->choose(false, {one.name()});
    EXPECT_EQ(input->openPorts(), QStringList{one.name()});
    EXPECT_TRUE(input->ports().contains(other.name()));
    input->choose(true, {});
    EXPECT_EQ(input->openPorts().size(), 2);
}

// Ten thousand events in a second, bad ones among them (SysEx, running
// status, messages cut short, undefined status bytes, real-time bytes, a
// controller sent over and over at one value): nothing is lost or dropped at
// this rate, the loop keeps handing edges on, and each bound control acts once
// per press.
TEST_F(MidiJack, AFloodOfTenThousandEventsFiresOncePerPress)
{
    Controller flood("flooder");
    ASSERT_TRUE(connect(flood));
    control.setBindings({{u"transport.play-pause"_s, {K::Note, 0, 36, G::Press}},
                         {u"loop.toggle"_s, {K::Controller, 0, 7, G::Press}}});
    const std::vector<Bytes> noise{
        {0xB0, 1, 0},          {0xB0, 7, 100},  {0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7}, {0x90, 50},
        {0xF4},                {0xFE},          {0xE0, 0, 64},                        {0x90, 51, 100},
        {51, 0},               {0xF8},
    };
    // What the player must hand on is what a parser makes of the stream sent.
    MidiParser reference;
    int sent = 0;
    int expectedEdges = 0;
    auto send = [&](Bytes m) {
        flood.send(m);
        ++sent;
        if (reference.feed(m.data(), m.size()))
            ++expectedEdges;
    };
    for (int batch = 0; batch < 100; ++batch) {
        QElapsedTimer pace;
        pace.start();
        for (int i = 0; i < 10; ++i) {
            for (Bytes m : noise) {
                if (m[0] == 0xB0 && m[1] == 1)
                    m[2] = (unsigned char)((batch * 10 + i) % 128); // a knob turned back and forth
                send(m);
            }
        }
        if (batch == 50)
            send({0x90, 36, 100});
        if (batch == 51)
            send({0x80, 36, 0});
        // The controller's pace: 100 events every 10 ms, and never ahead of
        // what JACK has carried (its own buffers would drop the excess).
        ASSERT_TRUE(QTest::qWaitFor([&] { return edges >= expectedEdges; }, 5000))
            << "batch " << batch << ": " << edges << " of " << expectedEdges;
        if (pace.elapsed() < 10)
            QTest::qWait(int(10 - pace.elapsed()));
    }
    EXPECT_EQ(sent, 10'002);
    // Note 51 pressed and let go (by running status) 1000 times, CC 7 down
    // once however often it came, CC 1 crossing the middle as it turned, note
    // 36 once down and up.
    EXPECT_GT(expectedEdges, 2003);
    EXPECT_TRUE(QTest::qWaitFor([&] { return edges >= expectedEdges; }, 10000)) << edges << " of " << expectedEdges;
    EXPECT_EQ(edges, expectedEdges);
    EXPECT_EQ(input->dropped(), 0u);
    EXPECT_EQ(given.join(u','), u"loop.toggle,transport.play-pause"_s);
}

} // namespace loopdeck::control
