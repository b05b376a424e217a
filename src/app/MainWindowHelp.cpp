// The Help menu and its windows: the hints window, the shortcuts card and the
// about window.
#include "app/MainWindow.h"

#include "app/KeyCommands.h"

#include "ui/AboutWindow.h"
#include "ui/HintsWindow.h"
#include "ui/ScreenFit.h"
#include "ui/ShortcutsWindow.h"
#include "waveform/widgets/WaveformView.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

using namespace Qt::StringLiterals;

namespace loopdeck {

void MainWindow::buildHelpMenu()
{
    m_hints = new HintsWindow(this);
    m_hints->setKeyTarget(m_waveformView);
    // The card names the keys the registry binds now.
    m_shortcuts = new ShortcutsWindow(shortcutsCardText(m_actions), this);
    m_shortcuts->setFocusTarget(m_waveformView);
    m_about = new AboutWindow(this);

    QMenu *help = menuBar()->addMenu(u"&Help"_s);
    m_hintsAction = addMenuItem(help, ActionRegistry::idOf(KeyCommand::HintsWindow),
                                menuCaption(m_actions, KeyCommand::HintsWindow));
    m_hintsAction->setCheckable(true);
    // The check follows the window, whoever shows or hides it.
    connect(m_hints, &HintsWindow::visibilityChanged, m_hintsAction, &QAction::setChecked);
    connect(m_hints, &HintsWindow::closeClicked, this, &MainWindow::toggleHintsWindow);

    m_shortcutsAction = addMenuItem(help, ActionRegistry::idOf(KeyCommand::ShortcutsWindow),
                                    menuCaption(m_actions, KeyCommand::ShortcutsWindow));
    m_shortcutsAction->setCheckable(true);
    // Closed by its own close button: the next click (or F3) opens it again.
    connect(m_shortcuts, &ShortcutsWindow::closed, m_shortcutsAction, [this] { m_shortcutsAction->setChecked(false); });

    m_aboutAction = addMenuItem(help, u"help.about"_s, u"About"_s);
    m_aboutAction->setStatusTip(u"Info about the application"_s);
}

void MainWindow::toggleHintsWindow()
{
    setHintsWindowShown(!m_hints->isVisible());
    m_waveformView->setFocus();
}

void MainWindow::setHintsWindowShown(bool shown)
{
    if (shown) {
        m_hints->show();
        m_hints->raise();
    } else {
        m_hints->hide();
    }
    m_hintsAction->setChecked(shown);
}

void MainWindow::setShortcutsShown(bool shown)
{
    if (!shown) {
        m_shortcuts->close();
        return;
    }
    m_shortcuts->fitHeightTo(screenfit::availableAreaFor(frameGeometry()).height()
                             - screenfit::frameMarginsOf(*m_shortcuts).top()
                             - screenfit::frameMarginsOf(*m_shortcuts).bottom());
    if (m_centreShortcuts) {
        m_shortcuts->move(centredShortcutsPos());
        m_centreShortcuts = false;
    }
    screenfit::keepOnScreen(*m_shortcuts);
    m_shortcuts->show();
    m_shortcuts->raise();
    // The card only shows; the keys stay with the waveform.
    activateWindow();
    m_waveformView->setFocus();
}

QRect MainWindow::hintsHome() const
{
    constexpr int kGap = 8;
    const QSize size = HintsWindow::kDefaultGeometry.size();
    const QRect main = screenfit::outerRectOf(*this);
    const QRect area = screenfit::availableAreaFor(main);
    // Beside the main window where the screen leaves room, level with its top.
    if (main.right() + kGap + size.width() <= area.right())
        return screenfit::keptInside(QRect(QPoint(main.right() + 1 + kGap, main.top()), size), area);
    if (main.left() - kGap - size.width() >= area.left())
        return screenfit::keptInside(QRect(QPoint(main.left() - kGap - size.width(), main.top()), size), area);
    // No room beside it: over the corner of the file section, away from the
    // menu, the title bar and the transport.
    return screenfit::keptInside(QRect(main.bottomRight() - QPoint(size.width() - 1, size.height() - 1), size), area);
}

QPoint MainWindow::centredShortcutsPos() const
{
    // The card's frame is not known before it has been shown; it is taken to be
    // as thick as ours.
    const QRect frame = frameGeometry();
    const QSize card = m_shortcuts->size() + (frame.size() - size());
    return {frame.x() + frame.width() / 2 - card.width() / 2, frame.y() + frame.height() / 2 - card.height() / 2};
}

void MainWindow::keepHelpWindowsAbove()
{
    // Never over a dialog that shows.
    if (m_hints->isVisible() && m_hints->staysAbove())
        m_hints->raise();
    if (m_shortcuts->isVisible())
        m_shortcuts->raise();
}

} // namespace loopdeck
