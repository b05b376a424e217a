// The choice of a row and the playlist run, without a window: the view is two
// lambdas over a row number.
#include "files/FileList.h"
#include "files/ListChoice.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace loopdeck;
using namespace Qt::StringLiterals;

namespace {

struct ListRun
{
    explicit ListRun(const QStringList &paths)
    {
        list.fill(paths);
        list.rebuild();
        choice.setView({[this] { return current; }, [this](int r) { current = r; }, {}});
        QObject::connect(&choice, &ListChoice::openRequested, [this](const QString &path) { opened.append(path); });
    }

    FileList list;
    ListChoice choice{list};
    int current = -1;
    QStringList opened;
};

} // namespace

// The end of a file chooses the next row; rows whose files have gone are passed
// over with a note that stays when the next file opens; a file the player
// cannot open moves the run on too; the end of the list ends it, and the
// highlight goes back to the file that plays on.
TEST(ListChoice, APlaylistRunPassesOverRowsThatCannotOpen)
{
    QTemporaryDir dir;
    const auto file = [&dir](const QString &name, bool exists) {
        const QString path = dir.filePath(name);
        if (exists) {
            QFile f(path);
            EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        }
        return path;
    };
    const QString a = file(u"a.wav"_s, true), gone = file(u"gone.wav"_s, false), b = file(u"b.wav"_s, true),
                  c = file(u"c.wav"_s, true), last = file(u"last.wav"_s, false);
    ListRun run({a, gone, b, c, last});

    run.choice.chooseByUser(0, false);
    EXPECT_TRUE(run.choice.openPending());
    run.choice.runDelayedOpen();
    ASSERT_EQ(run.opened, QStringList{a});
    run.choice.setCurrentFile(a);

    run.choice.advance();
    EXPECT_EQ(run.current, 2);
    EXPECT_EQ(run.choice.pendingOpen(), b);
    EXPECT_EQ(run.choice.status(), u"Can't open gone.wav: the file is not there. Skipped to the next file."_s);
    run.choice.runDelayedOpen();
    run.choice.setCurrentFile(b);
    EXPECT_FALSE(run.choice.status().isEmpty()) << "the note of the skip stays as the next file opens";

    run.choice.advance();
    run.choice.runDelayedOpen();
    ASSERT_EQ(run.opened, (QStringList{a, b, c}));
    run.choice.openFailed(u"c.wav is damaged."_s);
    EXPECT_FALSE(run.choice.openPending());
    EXPECT_EQ(run.choice.status(),
              u"Can't open last.wav: the file is not there. Skipped; no more files in the list."_s);
    EXPECT_EQ(run.current, 4) << "the run stays at its last row";
    EXPECT_TRUE(run.list.isMarked(2)) << "the highlight is back on the file that plays";
    EXPECT_FALSE(run.list.isMarked(4));

    // Outside a run a failure is told and nothing else is tried.
    run.choice.chooseByUser(3, false);
    run.choice.runDelayedOpen();
    run.choice.openFailed(u"c.wav is damaged."_s);
    EXPECT_EQ(run.choice.status(), u"c.wav is damaged."_s);
    EXPECT_EQ(run.opened.size(), 4);
    EXPECT_FALSE(run.choice.openPending());
}

// Ctrl or Shift make a row current without opening it; a new fill drops a
// choice still waiting, whose row has gone.
TEST(ListChoice, OnlyAPlainChoiceOpensAndAFillDropsAWaitingOne)
{
    QTemporaryDir dir;
    const QString a = dir.filePath(u"a.wav"_s);
    QFile f(a);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ListRun run({a});
    run.choice.chooseByUser(0, true);
    EXPECT_EQ(run.current, 0);
    EXPECT_FALSE(run.choice.openPending());
    run.choice.chooseByUser(0, false);
    EXPECT_TRUE(run.choice.openPending());
    run.choice.cancelPending();
    run.choice.runDelayedOpen();
    EXPECT_TRUE(run.opened.isEmpty());
}
