// A store that also keeps the corrections of the file's beat grid: the marker
// lines stay as they are, a store without a grid keeps its exact format, and a
// reader that knows nothing of the grid line still gets every marker.

#include "MarkerTestSupport.h"

#include "markers/SnapshotLine.h"

#include <QDir>
#include <QFile>

using namespace loopdeck;
using namespace loopdeck::test;
using namespace Qt::StringLiterals;

namespace {

class MarkerStoreGridTest : public MarkerFixture
{
protected:
    QString storePath() const { return doc->store().pathFor(player->currentFile(), player->streamLength()); }
    QByteArray storeBytes() const
    {
        QFile f(storePath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    bool saveGrid(const QByteArray &fields) const
    {
        return doc->store().saveGrid(player->currentFile(), player->streamLength(), fields);
    }
};

} // namespace

TEST_F(MarkerStoreGridTest, CorrectionsRoundTripBesideTheMarkersWhichKeepTheirLines)
{
    open(u"a.wav"_s, 10.0);
    doc->addMarker(at(2), false, true);
    const int named = doc->addMarker(at(6), true, true);
    doc->edit(MarkerDocument::Step::Commit)->at(named).markerName = u"Chorus ñ"_s;
    ASSERT_TRUE(doc->saveMarkers());
    const QByteArray markerLines = snapshotOf(doc->markers());
    ASSERT_EQ(storeBytes(), markerLines); // no grid: exactly the marker lines

    ASSERT_TRUE(saveGrid("tap=121.5 meter=3 bar=88200"));
    EXPECT_EQ(storeBytes(), markerLines + "grid tap=121.5 meter=3 bar=88200\r\n");
    const auto loaded = doc->store().load(storePath());
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->grid, "tap=121.5 meter=3 bar=88200");
    EXPECT_EQ(loaded->malformedLines, 0);
    EXPECT_EQ(loaded->markers, doc->markers().markers());

    // Reopened: every marker, nothing skipped, nothing to ask about.
    open(u"a.wav"_s, 10.0);
    EXPECT_EQ(doc->markers().markers(), loaded->markers);
    EXPECT_EQ(doc->skippedLines(), 0);

    // Storing markers keeps the stored grid; the grid's own write was no
    // change of the markers by someone else (no conflict question).
    doc->addMarker(at(8), false, true);
    ASSERT_TRUE(saveGrid("nudge=-12.5"));
    ASSERT_TRUE(doc->saveMarkers());
    EXPECT_TRUE(asked.isEmpty());
    EXPECT_EQ(storeBytes(), snapshotOf(doc->markers()) + "grid nudge=-12.5\r\n");

    // Corrections undone: the store is its old self again.
    ASSERT_TRUE(saveGrid({}));
    EXPECT_EQ(storeBytes(), snapshotOf(doc->markers()));
}

TEST_F(MarkerStoreGridTest, AGridOnlyStoreHoldsNoMarkersAndAsksNothing)
{
    open(u"b.wav"_s, 5.0);
    ASSERT_EQ(storeBytes(), "<missing>");
    ASSERT_TRUE(saveGrid("meter=7"));
    EXPECT_EQ(storeBytes(), "grid meter=7\r\n");
    open(u"b.wav"_s, 5.0);
    EXPECT_TRUE(doc->markers().isEmpty());
    EXPECT_EQ(doc->skippedLines(), 0);
    doc->addMarker(at(1), false, true);
    ASSERT_TRUE(doc->saveMarkers());
    EXPECT_TRUE(asked.isEmpty());
    EXPECT_EQ(storeBytes(), snapshotOf(doc->markers()) + "grid meter=7\r\n");
}

TEST_F(MarkerStoreGridTest, TodaysLineReaderKeepsEveryMarkerOfAStoreWithAGrid)
{
    // What a build that knows no grid line does with the store: it reads it
    // line by line, so the grid line (wherever it stands) is one malformed
    // line it skips, and every marker comes through.
    open(u"c.wav"_s, 10.0);
    doc->addMarker(at(1), false, true);
    doc->addMarker(at(3), false, true);
    doc->addMarker(at(5), false, true);
    ASSERT_TRUE(doc->saveMarkers());
    ASSERT_TRUE(saveGrid("tap=90 tempo=-1 nudge=3.25 meter=12 bar=1234567"));
    const QByteArray store = storeBytes();
    for (const QByteArray &text : {store, "grid meter=3\r\n" + snapshotOf(doc->markers())}) {
        int malformed = 0;
        const auto markers = parseSnapshot(text, &malformed);
        EXPECT_EQ(markers, doc->markers().markers());
        EXPECT_EQ(malformed, 1);
    }
    // An older store (marker lines only) still loads, with no grid.
    QFile f(storePath());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(snapshotOf(doc->markers()));
    f.close();
    const auto older = doc->store().load(storePath());
    ASSERT_TRUE(older);
    EXPECT_TRUE(older->grid.isEmpty());
    EXPECT_EQ(older->markers, doc->markers().markers());
}
