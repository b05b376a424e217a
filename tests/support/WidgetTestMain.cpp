// main() for test programs with widgets: a QApplication on an offscreen screen.
#include <QApplication>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Widget tests run on an offscreen screen of a known size, so that what fits
// where does not depend on the platform plugin's default. The size is
// LOOPDECK_TEST_SCREEN ("1366x768"), else a common desktop's.
QByteArray offscreenPlatform(const QString &configFolder)
{
    QString size = qEnvironmentVariable("LOOPDECK_TEST_SCREEN", QStringLiteral("1920x1080"));
    const auto match = QRegularExpression(QStringLiteral("^(\\d+)x(\\d+)$")).match(size);
    const QString width = match.hasMatch() ? match.captured(1) : QStringLiteral("1920");
    const QString height = match.hasMatch() ? match.captured(2) : QStringLiteral("1080");
    const QString path = configFolder + QStringLiteral("/screens.json");
    QFile config(path);
    if (!config.open(QIODevice::WriteOnly))
        return "offscreen";
    config.write(QStringLiteral(R"({"screens": [{"name": "test", "x": 0, "y": 0, "width": %1, "height": %2,
                                   "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})")
                     .arg(width, height)
                     .toUtf8());
    config.close();
    return "offscreen:configfile=" + QFile::encodeName(path);
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir config;
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (platform.isEmpty() || platform == "offscreen")
        qputenv("QT_QPA_PLATFORM", offscreenPlatform(config.path()));
    QApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
