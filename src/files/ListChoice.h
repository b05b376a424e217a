#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <optional>

namespace loopdeck {

class FileList;

// The choice of a row of the file list to open, and the playlist run.
//
// A chosen row opens kOpenDelayMs later, so a held arrow key opens only the
// row where it stops. In a playlist run the end of a file chooses the next
// row; a row that cannot be opened is passed over to the one after it (the
// status says so), and the end of the list ends the run. The open file itself
// is the player's: this learns of it (setCurrentFile) once an open succeeded.
//
// Holds no widget: the view says which row is current, and is told to show
// another row current, to repaint its marks and to show a status line.
//
// The window's thread only.
class ListChoice : public QObject
{
    Q_OBJECT

public:
    static constexpr int kOpenDelayMs = 50;

    struct View
    {
        std::function<int()> currentRow;        // -1 when none
        std::function<void(int)> setCurrentRow; // also scrolls it into view
        std::function<void()> repaint;          // the marks changed
    };

    explicit ListChoice(FileList &list, QObject *parent = nullptr);

    void setView(View view) { m_view = std::move(view); }

    // Row r becomes current; unless onlyMakeCurrent, its file opens after the
    // wait. False (and the reason in the status) when its file cannot be opened.
    bool choose(int r, bool onlyMakeCurrent);
    // The user chose a row (a click, an arrow key): any run of skips ends.
    void chooseByUser(int r, bool onlyMakeCurrent);

    bool openPending() const { return m_openTimer.isActive(); }
    const QString &pendingOpen() const { return m_pendingOpen; }
    // The wait's end: asks for the chosen file to be opened.
    void runDelayedOpen();
    // A new fill: a choice still waiting names a row that has gone.
    void cancelPending();

    // The player opened path: its row is marked and made current.
    void setCurrentFile(const QString &path);
    const QString &currentFile() const { return m_currentFile; }
    // Marks the open file's row and makes it current, when it is listed.
    void selectCurrentFileRow();
    // An open this asked for did not happen: the highlight goes back to the
    // open file's row, or off when it is not listed.
    void openDropped();

    // The end of a file in a playlist run: the next row that can be opened.
    void advance();
    // The player could not open the chosen file (message says why): told, and
    // in a playlist run the next row is tried.
    void openFailed(const QString &message);

    // The status line below the list; empty hides it.
    void setStatus(const QString &text);
    const QString &status() const { return m_status; }
    // The status just set stays when the next file opens (a note of a skip,
    // of playlist entries not found).
    void keepStatusOverNextOpen() { m_keepStatus = true; }

Q_SIGNALS:
    void openRequested(const QString &path);
    void statusChanged(const QString &text);

private:
    // Why row r's file cannot be opened, or nothing when it can.
    std::optional<QString> refusal(int r) const;
    // From the row after the current one, the first that can be chosen is;
    // none: the run ends. failure is why the run moved on.
    void skipToNextRow(const QString &failure);
    int currentRow() const { return m_view.currentRow ? m_view.currentRow() : -1; }
    void makeCurrent(int r);
    void repaint();

    FileList &m_list;
    View m_view;
    QString m_currentFile; // the player's open file
    QString m_pendingOpen; // chosen, waiting for the timer
    QTimer m_openTimer;
    QString m_status;
    // A playlist run passes over rows that cannot be opened until one opens,
    // the user chooses a row, or the list ends.
    bool m_skipping = false;
    bool m_keepStatus = false;
};

} // namespace loopdeck
