#include "app/CommandLine.h"
#include "app/MainWindow.h"
#include "common/DataFolder.h"

#include <QApplication>
#include <QStandardPaths>

#include <cstdio>

using namespace Qt::StringLiterals;

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(u"Loopdeck"_s);
    QCoreApplication::setApplicationVersion(QStringLiteral(LOOPDECK_VERSION));

    const auto cl = loopdeck::CommandLine::parse(app.arguments().mid(1));
    if (!cl.error.isEmpty()) {
        std::fprintf(stderr, "loopdeck: %s\n", qPrintable(cl.error));
        return 2;
    }

    const QString folder = loopdeck::DataFolder::resolve(
        cl.dataDir, QCoreApplication::applicationDirPath(),
        QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));

    loopdeck::MainWindow window{loopdeck::DataFolder(folder)};
    window.show();
    return app.exec();
}
