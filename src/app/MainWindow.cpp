#include "app/MainWindow.h"

#include <QGuiApplication>
#include <QScreen>
#include <QStyle>

using namespace Qt::StringLiterals;

namespace loopdeck {

QString windowCaption() { return u"Loopdeck 2"_s; }
QString applicationTitle() { return u"Loopdeck  2"_s; }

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

} // namespace loopdeck
