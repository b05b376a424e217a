// A stand-in for the player's start-up, so the hand-off can be tested between
// two real processes.
//
//   single_instance_probe listen NAME
//       Becomes the primary at NAME, prints "ready", then one line per message
//       received (UTF-8, flushed at once). Exits with 1 when it cannot listen.
//   single_instance_probe listen-for-other NAME
//       As listen, but trusting only another user than the one it runs as: every
//       connection then comes from a stranger, as far as it can tell.
//   single_instance_probe slow NAME RELEASE
//       A primary whose receiver takes its time, as the player does while a
//       question is up: for each message it prints "handling PATH", then spins
//       a nested event loop until the file RELEASE exists, then prints PATH.
//   single_instance_probe send NAME [PATH]
//       Does what a second start of the player does: exits with 1 when a
//       running instance took PATH (none: an empty message), with 0 when it
//       became the primary itself, with 2 when nobody listened and with 3 when
//       a listener did not acknowledge.
#include "app/SingleInstance.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QTimer>
#include <QStringList>

#include "common/PathCodec.h"

#include <cstdio>

#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

void printLine(const QString &text)
{
    const QByteArray line = loopdeck::encodePath(text) + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3) {
        std::fputs("usage: single_instance_probe listen|send NAME [PATH]\n", stderr);
        return 64;
    }
    loopdeck::SingleInstance instance(args.at(2));

    if (args.at(1) == u"listen"_s || args.at(1) == u"listen-for-other"_s) {
        if (args.at(1) == u"listen-for-other"_s)
            instance.setTrustedUser(unsigned(::geteuid()) + 1);
        if (!instance.listen())
            return 1;
        QObject::connect(&instance, &loopdeck::SingleInstance::messageReceived, &printLine);
        printLine(u"ready"_s);
        return app.exec();
    }
    if (args.at(1) == u"slow"_s && args.size() >= 4) {
        if (!instance.listen())
            return 1;
        const QString release = args.at(3);
        QObject::connect(&instance, &loopdeck::SingleInstance::messageReceived, [release](const QString &path) {
            printLine(u"handling "_s + path);
            QEventLoop loop;
            QTimer poll;
            QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
                if (QFileInfo::exists(release))
                    loop.quit();
            });
            poll.start(10);
            loop.exec();
            printLine(path);
        });
        printLine(u"ready"_s);
        return app.exec();
    }
    if (args.at(1) == u"send"_s) {
        if (instance.listen())
            return 0;
        switch (instance.sendToRunning(args.value(3), 5000)) {
        case loopdeck::SingleInstance::HandOff::Delivered: return 1;
        case loopdeck::SingleInstance::HandOff::NoPrimary: return 2;
        case loopdeck::SingleInstance::HandOff::NoAnswer: return 3;
        }
        return 64;
    }
    return 64;
}
