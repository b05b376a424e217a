#include "app/CommandLine.h"
#include "app/DesktopBridge.h"
#include "app/MainWindow.h"
#include "app/SingleInstance.h"
#include "app/TerminationSignals.h"
#include "common/AtomicFile.h"
#include "common/DataFolder.h"
#include "common/DataFolderLock.h"
#include "common/StagedFile.h"
#include "ui/Theme.h"

#include <QApplication>
#include <QStandardPaths>

#include <cstdio>

using namespace Qt::StringLiterals;

int main(int argc, char *argv[])
{
    loopdeck::ignoreFileSizeSignal();
    // --help and --version need no display: they are answered before the
    // application exists (which would also take Qt's own options out).
    {
        const auto early = loopdeck::CommandLine::parse(loopdeck::argumentsOf(argc, argv));
        if (early.help) {
            std::fputs(qPrintable(loopdeck::CommandLine::usage()), stdout);
            return loopdeck::kExitClosed;
        }
        if (early.version) {
            std::printf("loopdeck %s\n", LOOPDECK_VERSION);
            return loopdeck::kExitClosed;
        }
    }

    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(u"Loopdeck"_s);
    QCoreApplication::setApplicationVersion(QStringLiteral(LOOPDECK_VERSION));

    // Qt has taken its own options out of argv; a file name that is not text
    // keeps its bytes, where QCoreApplication::arguments() would not.
    const auto cl = loopdeck::CommandLine::parse(loopdeck::argumentsOf(argc, argv));
    if (!cl.error.isEmpty()) {
        std::fprintf(stderr, "loopdeck: %s\n", qPrintable(cl.error));
        return loopdeck::kExitUsage;
    }

    const QString folder = loopdeck::DataFolder::resolve(
        cl.dataDir, QCoreApplication::applicationDirPath(),
        QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
    // Exports to file systems without unnamed temporary files are written down
    // there, so that the next start removes what a kill left behind.
    loopdeck::setStagingJournalFolder(folder);

    // One player per user and data folder: a second start hands its target to
    // the running one and leaves as soon as that one has acknowledged it,
    // whatever it then asks its user. Only when nobody listens at all does this
    // start become a player (without the guarantee when it cannot listen either).
    using loopdeck::SingleInstance;
    const QString baseName = SingleInstance::defaultServerName();
    // No private place for the socket (see defaultServerName()): no single
    // instance rather than a name another user could take.
    SingleInstance instance(baseName.isEmpty() ? QString() : SingleInstance::serverNameFor(baseName, folder));
    const bool single = cl.singleInstance && !instance.serverName().isEmpty();
    if (cl.singleInstance && !single)
        std::fprintf(stderr, "loopdeck: no private folder for the instance socket; starting on its own\n");
    // A stopped or hung player whose socket queue has filled up looks like
    // nobody at all; its data folder's lock says it still lives.
    instance.setPrimaryAliveCheck([folder] { return loopdeck::DataFolderLock::isHeldElsewhere(folder); });
    if (single && !instance.listen()) {
        // sendToRunning() makes a relative target absolute against our own folder.
        switch (instance.sendToRunning(cl.target, 5000)) {
        case SingleInstance::HandOff::Delivered:
            return loopdeck::kExitHandedOff;
        case SingleInstance::HandOff::NoAnswer:
            std::fprintf(stderr, "loopdeck: the running player did not answer\n");
            return loopdeck::kExitHandedOff;
        case SingleInstance::HandOff::NoPrimary:
            if (loopdeck::DataFolderLock::isHeldElsewhere(folder)) {
                std::fprintf(stderr,
                             "loopdeck: another player holds the data folder %s but does not answer "
                             "(--no-single-instance starts a second one)\n",
                             qPrintable(folder));
                return loopdeck::kExitHandedOff;
            }
            break;
        }
    }

    // From here on this start is the player: a logout, a shutdown or kill waits
    // in a pipe until the window can end the session properly. (Before, a
    // start that only hands over has nothing to lose.)
    loopdeck::TerminationSignals terminationSignals;
    loopdeck::theme::apply(app);
    loopdeck::MainWindow window(loopdeck::DataFolder(folder), cl);
    if (window.audioFailed()) {
        std::fprintf(stderr, "loopdeck: no sound device could be opened (--audio null plays without one)\n");
        return loopdeck::kExitNoSound;
    }
    QObject::connect(&instance, &loopdeck::SingleInstance::messageReceived, &window,
                     &loopdeck::MainWindow::handOff);
    QObject::connect(&terminationSignals, &loopdeck::TerminationSignals::received, &window,
                     &loopdeck::MainWindow::endBySignal);
    // Out of every event loop, also a question's that was up: the window has
    // saved what it had.
    QObject::connect(&window, &loopdeck::MainWindow::endedBySignal, &app, [] { QCoreApplication::exit(0); });
    // File associations and the media keys; no session bus is no error.
    auto *desktopBridge = new loopdeck::DesktopBridge(window);
    desktopBridge->connectToSessionBus();
    window.show();
    return app.exec();
}
