/*
 * Exercises the marker list on its own, with no player or document behind it. List order is
 * z-order, with the front marker last, while time order comes from the positions, so the tests set
 * up the two independently. Small helpers fill a collection and read its selection back as sorted
 * positions, and tables drive range selection and region lookup. The last test applies seeded
 * random edits and compares position lookups with a plain linear search.
 */
#include "markers/MarkerCollection.h"

#include <gtest/gtest.h>

#include <random>

using namespace loopdeck;
using namespace Qt::StringLiterals;

namespace {

// Indices follow the order of the list as long as its positions differ. A repeated position would
// be refused without notice here and shift the later indices.
MarkerCollection withMarkersAt(std::initializer_list<std::int64_t> positions)
{
    MarkerCollection c;
    for (auto p : positions)
        c.addMarker(p, false);
    return c;
}

// Sorted, so that expectations do not depend on z-order, which bringToFront changes.
std::vector<std::int64_t> selectedPositions(const MarkerCollection &c)
{
    std::vector<std::int64_t> out;
    for (const auto &m : c.markers())
        if (m.selected)
            out.push_back(m.position);
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace

TEST(MarkerCollection, NamesComeFromTheCountAndPositionsAreUnique)
{
    MarkerCollection c;
    EXPECT_EQ(c.addMarker(100, false), 0);
    EXPECT_EQ(c.addMarker(200, false), 1);
    EXPECT_EQ(c.addMarker(300, true), 2);
    // A name is the count before the insert plus one, as text: the first marker finds 0 and
    // becomes "1".
    EXPECT_EQ(c.at(0).markerName, u"1"_s);
    EXPECT_EQ(c.at(1).markerName, u"2"_s);
    EXPECT_EQ(c.at(2).markerName, u"3"_s);
    EXPECT_TRUE(c.at(2).selected);
    EXPECT_FALSE(c.at(2).isLoopStart || c.at(2).isLoopEnd);

    // A second marker at an occupied position is refused and changes nothing.
    EXPECT_EQ(c.addMarker(200, true), -1);
    EXPECT_EQ(c.count(), 3);
    EXPECT_TRUE(c.at(2).selected);

    // Deleting "2" and adding one more gives a second "3".
    c.selectOnlyMarker(1);
    EXPECT_EQ(c.removeSelected(), 1);
    // Two markers are left, so the new one is named 2 + 1 = "3" although "3" is taken. Names are
    // therefore no unique key.
    const int added = c.addMarker(400, false);
    EXPECT_EQ(c.at(added).markerName, u"3"_s);
    EXPECT_EQ(c.at(1).markerName, u"3"_s);
}

TEST(MarkerCollection, BringToFrontKeepsTheOthersInOrder)
{
    MarkerCollection c = withMarkersAt({10, 20, 30, 40});
    // 20 moves from index 1 to the last index, 3, and 30 and 40 each slide down by one.
    EXPECT_EQ(c.bringToFront(1), 3);
    std::vector<std::int64_t> order;
    for (const auto &m : c.markers())
        order.push_back(m.position);
    EXPECT_EQ(order, (std::vector<std::int64_t>{10, 30, 40, 20}));
    // Time order is unaffected by z-order; duplicates (after a drag) collapse.
    c.at(0).position = 40;
    // The list now holds 40, 30, 40, 20 and the result lists 40 once. Writing through at() is not
    // checked for duplicates, unlike addMarker.
    EXPECT_EQ(c.sortedMarkerPositions(), (std::vector<std::int64_t>{20, 30, 40}));
}

TEST(MarkerCollection, RangeSelectTable)
{
    struct Case
    {
        const char *what;
        std::vector<std::int64_t> positions; // collection order
        std::vector<int> preselected;        // indices selected before the click
        int clicked;                         // index clicked (brought to the front)
        std::vector<std::int64_t> expected;  // selected positions afterwards
    };
    // First row: clicking index 2 gives the order 10, 50, 20, 70, 30. The marker just before the
    // clicked one, 70, is selected and acts as the anchor, so 30 to 70 is selected. Fourth row:
    // the order becomes 50, 10, 70, 30, and 70 is not selected, so the range runs from the
    // earliest marker, 10, to 30, while 50 keeps its earlier selection.
    const Case cases[] = {
        {"after a plain click on another: both and all between", {10, 50, 30, 20, 70}, {4}, 2, {30, 50, 70}},
        {"backwards works the same", {10, 20, 70, 30, 50}, {4}, 0, {10, 20, 30, 50}},
        {"previous not selected: from the earliest marker", {50, 30, 10, 70}, {}, 3, {10, 30, 50, 70}},
        {"previous not selected but others stay selected", {50, 30, 10, 70}, {0}, 1, {10, 30, 50}},
        {"clicking the earliest with no anchor selects nothing", {50, 10, 30}, {}, 1, {}},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        MarkerCollection c;
        for (auto p : k.positions)
            c.addMarker(p, false);
        // Preselected indices refer to the order before the click, so they must be applied before
        // bringToFront moves anything.
        for (int i : k.preselected)
            c.at(i).selected = true;
        c.bringToFront(k.clicked);
        // Takes no index: the clicked marker is the one at the end of the list, which is why
        // bringToFront has to come first.
        c.rangeSelectMarkers();
        EXPECT_EQ(selectedPositions(c), k.expected);
    }
}

TEST(MarkerCollection, RegionAroundTable)
{
    const std::int64_t length = 1000;
    // Deliberately out of time order, so the neighbours must be found by position and not by
    // index.
    const MarkerCollection three = withMarkersAt({600, 200, 400});
    const MarkerCollection none;
    struct Case
    {
        const MarkerCollection *markers;
        std::int64_t p;
        std::int64_t start, end;
    };
    // Ends are inclusive byte positions, so with a length of 1000 the file ends at 999. A missing
    // neighbour is replaced by 0 or 999. At p = 400 the search is strict on both sides and gives
    // 200 and 600.
    const Case cases[] = {
        {&three, 50, 0, 200},     // before the first marker
        {&three, 300, 200, 400},  // between two
        {&three, 400, 200, 600},  // a marker exactly at p is neither end
        {&three, 900, 600, 999},  // after the last
        {&three, 0, 0, 200},
        {&none, 500, 0, 999},     // no markers: the whole file
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.p);
        EXPECT_EQ(k.markers->regionAround(k.p, length), std::make_pair(k.start, k.end));
    }
}

TEST(MarkerCollection, SelectionOperationsAndLoopFlags)
{
    MarkerCollection c = withMarkersAt({10, 20, 30});
    c.toggleMarkerSelection(1);
    EXPECT_EQ(selectedPositions(c), (std::vector<std::int64_t>{20}));
    c.invertMarkerSelection();
    EXPECT_EQ(selectedPositions(c), (std::vector<std::int64_t>{10, 30}));
    c.selectAllMarkers();
    EXPECT_EQ(c.selectedCount(), 3);
    c.deselectAllMarkers();
    EXPECT_EQ(c.selectedCount(), 0);
    // An index of -1 stands for no marker and leaves the selection empty.
    c.selectOnlyMarker(-1);
    EXPECT_EQ(c.selectedCount(), 0);

    // Flags are matched by position: the marker at 10 gets the start, the one at 30 the end, and
    // the one between gets neither.
    c.setLoopFlagsFrom(10, 30);
    EXPECT_TRUE(c.at(0).isLoopStart);
    EXPECT_FALSE(c.at(0).isLoopEnd);
    EXPECT_TRUE(c.at(2).isLoopEnd);
    EXPECT_FALSE(c.at(1).isLoopStart || c.at(1).isLoopEnd);
    c.clearLoopFlags();
    EXPECT_FALSE(c.at(0).isLoopStart || c.at(2).isLoopEnd);
}

TEST(MarkerCollection, LookupsByPositionFollowEveryKindOfEdit)
{
    // Random edits over few positions, so that markers often meet; after each,
    // every lookup must agree with a walk through the markers.
    MarkerCollection c;
    // The fixed seed and the plain modulo below make a failing step repeatable; the standard fixes
    // the output of mt19937 but not that of its distributions.
    std::mt19937 random(5);
    auto pick = [&](int n) { return int(random() % unsigned(n)); };
    // The reference answer: the lowest index wins when several markers share a position, and -1
    // means none.
    auto firstAt = [&](std::int64_t p) {
        for (int i = 0; i < c.count(); ++i)
            if (c.markers()[std::size_t(i)].position == p)
                return i;
        return -1;
    };
    for (int step = 0; step < 600; ++step) {
        const std::int64_t p = pick(40);
        const int kind = pick(9);
        SCOPED_TRACE(testing::Message() << "step " << step << " kind " << kind);
        // An empty collection is forced into an insert whatever the kind, which also keeps
        // pick(c.count()) below from dividing by zero.
        if (c.isEmpty() || kind == 0) {
            // Worked out before the insert, since addMarker changes the count that a successful
            // insert must return as its index.
            const int expected = firstAt(p) >= 0 ? -1 : c.count();
            ASSERT_EQ(c.addMarker(p, pick(2) == 0), expected);
            continue;
        }
        const int i = pick(c.count());
        switch (kind) {
        case 1: // a drag or a nudge, possibly onto another marker
            c.at(i).position = p;
            break;
        case 2: { // a reference still written after a lookup
            // The reference is taken before the lookup and written after it. A lookup that
            // remembered positions at that moment would go stale here.
            MarkerRecord &m = c.at(i);
            (void)c.indexAt(pick(40));
            m.position = p;
            break;
        }
        case 3:
            ASSERT_EQ(c.bringToFront(i), c.count() - 1);
            break;
        case 4:
            c.removeAt(i);
            break;
        case 5:
            c.toggleMarkerSelection(i);
            // If both picks hit the same marker the toggles cancel out; markers selected by
            // earlier steps are removed as well.
            c.toggleMarkerSelection(pick(c.count()));
            c.removeSelected();
            break;
        case 6: // every marker moved through at(), as a nudge of all does
            // Shifting by 3 modulo 40 wraps 38 to 1 and keeps markers that share a position
            // together.
            for (int k = 0; k < c.count(); ++k)
                c.at(k).position = (c.at(k).position + 3) % 40;
            break;
        case 7:
            if (pick(8) == 0)
                c.clear();
            break;
        case 8: // an undo: cleared, then refilled one marker at a time
            if (pick(4) == 0) {
                // A copy, because clear() empties the collection being saved.
                const std::vector<MarkerRecord> before = c.markers();
                c.clear();
                for (const MarkerRecord &m : before) {
                    // Of several saved markers at one position only the first gets back in; the
                    // others return -1 and are skipped.
                    const int index = c.addMarker(m.position, false);
                    if (index >= 0)
                        c.at(index) = m;
                }
            }
            break;
        }
        // Positions stay within 0 to 39, so this covers occupied and free ones alike; a free one
        // must give -1.
        for (std::int64_t q = 0; q < 40; ++q)
            ASSERT_EQ(c.indexAt(q), firstAt(q)) << "position " << q;
    }
}
