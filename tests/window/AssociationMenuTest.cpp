// The File menu's "Set file association": each command says what it set.
#include "desktop/widgets/AssociationMenu.h"

#include <QAction>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace loopdeck;
using namespace Qt::StringLiterals;

// Drives the menu through its actions with recording callbacks in place of message boxes: told
// collects failures, confirmed collects successes. Each command must land in exactly one of the
// two lists.
TEST(AssociationMenu, EachCommandConfirmsWhatItSetOrSaysWhyNot)
{
    QTemporaryDir dir;
    QStringList told, confirmed;
    desktop::AssociationPaths paths{dir.filePath(u"data"_s), dir.filePath(u"config"_s), QString()};
    // Both lambdas capture by reference, so the menu asks for the paths again when a command runs.
    // That lets the test change paths.configHome later without building a new menu.
    desktop::AssociationMenu menu([&](const QString &m) { told.append(m); }, [&] { return paths; },
                                  u"/usr/bin/loopdeck"_s);
    menu.setConfirmation([&](const QString &m) { confirmed.append(m); });
    const struct
    {
        QString item;
        QString confirmation;
    } cases[] = {
        {u".mp3"_s, u"Loopdeck now opens .mp3 files for you."_s},
        {u".mp4 .m4a .m4b .aac"_s, u"Loopdeck now opens .mp4 .m4a .m4b .aac files for you."_s},
    };
    for (const auto &c : cases) {
        // Emptied for each case, so the comparison below sees only this command's message.
        confirmed.clear();
        QAction *item = nullptr;
        for (QAction *a : menu.actions())
            if (a->text() == c.item)
                item = a;
        ASSERT_NE(item, nullptr) << c.item.toStdString();
        item->trigger();
        EXPECT_EQ(confirmed, QStringList{c.confirmation});
    }
    // This list is not cleared in the loop, so it covers both commands.
    EXPECT_EQ(told, QStringList());

    // A configuration folder that cannot be made: told why, nothing confirmed.
    confirmed.clear();
    // A plain file named "blocked" makes "blocked/config" impossible to create, whatever the
    // user's rights.
    QFile blocker(dir.filePath(u"blocked"_s));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    paths.configHome = dir.filePath(u"blocked/config"_s);
    menu.actions().first()->trigger();
    EXPECT_EQ(confirmed, QStringList());
    ASSERT_EQ(told.size(), 1);
    EXPECT_TRUE(told[0].startsWith(u"The file association could not be set."_s));
}
