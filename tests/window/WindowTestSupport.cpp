/*
 * Lets tests drive a main window with nobody at the screen: callbacks stand in for dialogs, and
 * clicks and close requests run before the helper returns.
 */
#include "WindowTestSupport.h"

#include "app/MainWindow.h"
#include "ui/ColumnMenu.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QPushButton>

#include <gtest/gtest.h>


namespace loopdeck {

bool chooseMenuItem(ColumnMenu *menu, const QString &caption)
{
    // The search covers nested children too; a disabled button with the caption counts as not
    // found.
    for (QPushButton *b : menu->findChildren<QPushButton *>()) {
        if (b->text() == caption && b->isEnabled()) {
            b->click();
            return true;
        }
    }
    return false;
}

std::unique_ptr<MainWindow> openQuietWindow(const QString &data, bool show)
{
    CommandLine cl;
    cl.nullAudio = true;
    auto window = std::make_unique<MainWindow>(DataFolder(data), cl);
    window->setMarkerAsker([](const QString &, Choices) { return Answer::No; });
    // A message box would wait for a click that never comes.
    window->setNotifier([](const QString &message) { ADD_FAILURE() << "unexpected notice: " << message.toStdString(); });
    // Shown last, so anything raised while showing already meets the callbacks above.
    if (show)
        window->show();
    return window;
}

bool closeWindow(MainWindow &window)
{
    // The event starts out accepted, so false means a handler called ignore().
    QCloseEvent close;
    QCoreApplication::sendEvent(&window, &close);
    return close.isAccepted();
}

} // namespace loopdeck
