#include "app/MainWindow.h"

#include "common/AudioFileTypes.h"

#include <QGuiApplication>
#include <QScreen>
#include <QStyle>

using namespace Qt::StringLiterals;

namespace loopdeck {

QString windowCaption() { return u"Loopdeck 2"_s; }
QString applicationTitle() { return u"Loopdeck  2"_s; }

namespace {

bool isPlaylistExtension(const QString &extension)
{
    const QString lower = extension.toLower();
    return lower == u".m3u"_s || lower == u".m3u8"_s || lower == u".pls"_s;
}

} // namespace

MainWindow::MainWindow(DataFolder dataFolder, QWidget *parent)
    : QMainWindow(parent)
    , m_dataFolder(std::move(dataFolder))
{
    setWindowTitle(windowCaption());
    resize(kDefaultWidth, kDefaultHeight);
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size(), screen->availableGeometry()));
    }
}

void MainWindow::handOff(const QString &path)
{
    show();
    if (isMinimized())
        setWindowState(windowState() & ~Qt::WindowMinimized);
    raise();
    activateWindow();

    const QString extension = extensionOf(path);
    if (isSupportedAudioFile(extension))
        Q_EMIT openRequested(path);
    else if (isPlaylistExtension(extension))
        Q_EMIT playlistRequested(path);
}

} // namespace loopdeck
