#pragma once

#include "practice/PracticeHistory.h"

#include <QWidget>

#include <functional>
#include <vector>

class QChart;
class QLabel;
class QPushButton;
class QTableWidget;

namespace loopdeck {

class PracticeRecorder;

// The practice window: for the open file, a table of its practised passages
// (name, last practised, best clean speed, time, misses per pass); for the
// chosen one a chart of its best clean speed and minutes per day; below, the
// minutes practised per day over all files. A row activated (double click,
// Enter) asks for its passage to be looped; the history exports as CSV.
//
// It only shows what the recorder holds: refresh() reads it again. UI thread.
class PracticeWindow : public QWidget
{
    Q_OBJECT

public:
    // currentPassage: the open file's loop as a passage (invalid with no file).
    PracticeWindow(const PracticeRecorder &recorder, std::function<Passage()> currentPassage,
                   QWidget *parent = nullptr);

    void refresh();
    // Writes the whole history as CSV; false (and errorText) when it could not.
    bool exportCsv(const QString &path, QString *errorText = nullptr) const;

    QTableWidget *table() const { return m_table; }
    QChart *passageChart() const { return m_passageChart; }
    QChart *allFilesChart() const { return m_allChart; }
    // The passages the table shows, in its row order.
    const std::vector<Passage> &passages() const { return m_rows; }

Q_SIGNALS:
    void passageChosen(const loopdeck::Passage &passage);

protected:
    // What was played since shows when the window is shown or comes to the front.
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void showPassageChart(int row);
    void askForCsvFile();

    const PracticeRecorder &m_recorder;
    std::function<Passage()> m_currentPassage;
    QLabel *m_fileLabel;
    QTableWidget *m_table;
    QChart *m_passageChart;
    QChart *m_allChart;
    QPushButton *m_export;
    std::vector<Passage> m_rows;
};

} // namespace loopdeck
