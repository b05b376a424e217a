#pragma once

#include "common/DataFolder.h"

#include <QMainWindow>

namespace loopdeck {

// The one window of the player. It owns the application state and wires the
// controls to the operations of the subsystems.
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    static constexpr int kDefaultWidth = 1074;
    static constexpr int kDefaultHeight = 898;

    explicit MainWindow(DataFolder dataFolder, QWidget *parent = nullptr);

    const DataFolder &dataFolder() const { return m_dataFolder; }

    // A path handed over by a second start of the player (empty: only come
    // forward). Raises the window, then asks for the path to be opened when it
    // names an audio file or a playlist; any other path is ignored.
    void handOff(const QString &path);

Q_SIGNALS:
    void openRequested(const QString &path);
    void playlistRequested(const QString &path);

private:
    DataFolder m_dataFolder;
};

// The caption of the main window, and the application title used for the
// player's message boxes.
QString windowCaption();
QString applicationTitle();

} // namespace loopdeck
