#include "app/CommandLine.h"
#include "app/MainWindow.h"
#include "app/SingleInstance.h"
#include "common/AtomicFile.h"
#include "common/DataFolder.h"
#include "ui/Theme.h"

#include <QApplication>
#include <QStandardPaths>

#include <cstdio>

using namespace Qt::StringLiterals;

int main(int argc, char *argv[])
{
    loopdeck::ignoreFileSizeSignal();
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

    // One player per user: a second start hands its target to the running one
    // and leaves. When neither listening nor handing over works, the player
    // still starts, only without that guarantee.
    loopdeck::SingleInstance instance;
    // No private place for the socket (see defaultServerName()): no single
    // instance rather than a name another user could take.
    const bool single = cl.singleInstance && !instance.serverName().isEmpty();
    if (cl.singleInstance && !single)
        std::fprintf(stderr, "loopdeck: no private folder for the instance socket; starting on its own\n");
    // sendToRunning() makes a relative target absolute against our own folder.
    if (single && !instance.listen() && instance.sendToRunning(cl.target, 5000))
        return 1;

    loopdeck::theme::apply(app);
    loopdeck::MainWindow window(loopdeck::DataFolder(folder), cl);
    if (window.audioFailed())
        return 1;
    QObject::connect(&instance, &loopdeck::SingleInstance::messageReceived, &window,
                     &loopdeck::MainWindow::handOff);
    window.show();
    return app.exec();
}
