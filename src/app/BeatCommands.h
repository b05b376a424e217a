#pragma once

#include "common/SteadyClock.h"

#include <QList>
#include <QObject>
#include <QString>

#include <cstdint>

class QAction;
class QLabel;
class QMenu;
class QMenuBar;
class QBoxLayout;

namespace loopdeck {

class ActionRegistry;
class Session;
class WaveformController;

// The window's side of the beat grid: the tempo and key in the player row, the
// grid drawn on the waveform with its View toggle, and the Beats menu. Every
// command is an action of the registry (ids "beats.…" and "view.beat-grid")
// with its default key; the menus trigger the actions.
//
// UI thread only.
class BeatCommands : public QObject
{
    Q_OBJECT

public:
    // Declares its actions in `actions` and binds their default keys; adds its
    // items to `viewMenu` and a Beats menu to `bar`, its label to `row`.
    BeatCommands(Session &session, WaveformController &waveform, ActionRegistry &actions, QMenuBar *bar,
                 QMenu *viewMenu, QBoxLayout *row, QObject *parent = nullptr);
    ~BeatCommands() override;

    bool gridShown() const { return m_gridShown; }
    void setGridShown(bool shown);
    QLabel *label() const { return m_label; }
    // The player row's text now (the tempo at the current speed, the key
    // through the pitch shift; empty without a file).
    QString caption() const;
    QAction *gridAction() const { return m_gridAction; }
    QMenu *menu() const { return m_menu; }
    // Tap tempo reads this clock (tests give their own).
    void setClock(SteadyClock clock) { m_clock = std::move(clock); }

private:
    QAction *addItem(QMenu *menu, const QString &id, const QString &text);
    void declareActions();
    // The Metronome menu's checks and the click's volume follow the click control.
    void updateMetronomeItems();
    void updateLabel();
    // The frame now leaving the output.
    std::int64_t playFrame() const;

    Session &m_session;
    WaveformController &m_waveform;
    ActionRegistry &m_actions;
    QLabel *m_label = nullptr;
    QAction *m_gridAction = nullptr;
    QMenu *m_menu = nullptr;
    QList<QAction *> m_meterItems; // 2 … 12 beats per bar
    QAction *m_clickItem = nullptr;
    QList<QAction *> m_countInItems; // none, 1, 2, 4 bars
    QAction *m_eachPassItem = nullptr;
    SteadyClock m_clock;
    bool m_gridShown = true;
};

} // namespace loopdeck
