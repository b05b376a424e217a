/*
 * Checks which folder is chosen for the program's data and how the paths inside it are formed.
 */
#include "common/DataFolder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace loopdeck;
using namespace Qt::StringLiterals;

TEST(DataFolder, ExplicitFolderWinsThenPortableThenPerUser)
{
    QTemporaryDir app;
    ASSERT_TRUE(app.isValid());
    const QString perUser = u"/home/u/.local/share/Loopdeck"_s;

    EXPECT_EQ(DataFolder::resolve(u"/tmp/x"_s, app.path(), perUser), u"/tmp/x"_s);
    EXPECT_EQ(DataFolder::resolve(QString(), app.path(), perUser), perUser);

    // An empty file named "portable" beside the program is enough to choose the program's own
    // folder; an explicit folder still goes first.
    QFile marker(QDir(app.path()).filePath(u"portable"_s));
    ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
    marker.close();
    EXPECT_EQ(DataFolder::resolve(QString(), app.path(), perUser), app.path());
    EXPECT_EQ(DataFolder::resolve(u"/tmp/x"_s, app.path(), perUser), u"/tmp/x"_s);
}

TEST(DataFolder, SubfoldersEndInASeparatorAndAreNotCreatedEarly)
{
    QTemporaryDir root;
    const QString base = root.path() + u"/data"_s;
    // The base folder does not exist yet, so the last check proves that building the object and
    // asking for its paths creates nothing.
    const DataFolder folder(base);
    EXPECT_EQ(folder.path(), base + u'/');
    EXPECT_EQ(folder.cacheFolder(), base + u"/cache/"_s);
    EXPECT_EQ(folder.markersFolder(), base + u"/markers/"_s);
    EXPECT_FALSE(QFileInfo::exists(base));
}
