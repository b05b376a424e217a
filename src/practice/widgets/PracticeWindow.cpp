#include "practice/widgets/PracticeWindow.h"

#include "common/AtomicFile.h"
#include "common/Notifier.h"
#include "common/TimeFormat.h"
#include "practice/PracticeCsv.h"
#include "practice/PracticeRecorder.h"
#include "practice/PracticeSummary.h"

#include <QChart>
#include <QChartView>
#include <QDateTimeAxis>
#include <QEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineSeries>
#include <QMessageBox>
#include <QPushButton>
#include <QScatterSeries>
#include <QTableWidget>
#include <QValueAxis>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace loopdeck {

namespace {

enum Column { Name, Last, Best, Time, MissesPerPass, ColumnCount };

// A passage's name as the table shows it: its marker's name, else its bounds.
QString passageTitle(const Passage &p)
{
    if (!p.name.isEmpty())
        return p.name;
    if (p.start == 0 && p.end >= p.streamLength)
        return u"Whole file"_s;
    const auto at = [&](std::int64_t bytes) { return timeText(bytes, p.rate, p.channels); };
    return at(p.start) + u" \u2013 "_s + at(p.end);
}

QString durationText(double seconds)
{
    const int minutes = int(std::lround(seconds / 60));
    if (minutes < 1)
        return u"%1 s"_s.arg(int(std::lround(seconds)));
    return minutes < 60 ? u"%1 min"_s.arg(minutes) : u"%1 h %2 min"_s.arg(minutes / 60).arg(minutes % 60, 2, 10, QChar(u'0'));
}

QTableWidgetItem *cell(const QString &text, Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter)
{
    auto *item = new QTableWidgetItem(text);
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    item->setTextAlignment(align);
    return item;
}

// A day on the charts' time axis: its local noon.
qreal dayX(const QDate &day)
{
    return qreal(QDateTime(day, QTime(12, 0)).toMSecsSinceEpoch());
}

QDateTimeAxis *dayAxis(const std::vector<DayPoint> &days)
{
    auto *axis = new QDateTimeAxis;
    axis->setFormat(u"d MMM"_s);
    QDate first = QDate::currentDate(), last = first;
    if (!days.empty()) {
        first = days.front().day;
        last = std::max(days.back().day, first.addDays(6));
    }
    axis->setRange(QDateTime(first.addDays(-1), QTime(12, 0)), QDateTime(last.addDays(1), QTime(12, 0)));
    axis->setTickCount(std::clamp(int(first.daysTo(last)) / 4 + 2, 2, 9));
    return axis;
}

// A line with its points marked, so a single day still shows.
QLineSeries *lineOf(const QString &name, const QColor &colour)
{
    auto *line = new QLineSeries;
    line->setName(name);
    line->setPointsVisible(true);
    line->setColor(colour);
    return line;
}

void setUpChart(QChart *chart, const QString &title)
{
    chart->setTitle(title);
    chart->legend()->setAlignment(Qt::AlignBottom);
    chart->setMargins(QMargins(4, 4, 4, 4));
    chart->setBackgroundRoundness(0);
}

} // namespace

PracticeWindow::PracticeWindow(const PracticeRecorder &recorder, std::function<Passage()> currentPassage,
                               QWidget *parent)
    : QWidget(parent, Qt::Window)
    , m_recorder(recorder)
    , m_currentPassage(std::move(currentPassage))
    , m_fileLabel(new QLabel(this))
    , m_table(new QTableWidget(0, ColumnCount, this))
    , m_passageChart(new QChart)
    , m_allChart(new QChart)
    , m_export(new QPushButton(u"Export history as CSV\u2026"_s, this))
{
    setWindowTitle(u"Practice history"_s);
    resize(760, 720);

    m_table->setHorizontalHeaderLabels(
        {u"Passage"_s, u"Last practised"_s, u"Best clean speed"_s, u"Time practised"_s, u"Misses per pass"_s});
    m_table->verticalHeader()->hide();
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->horizontalHeader()->setSectionResizeMode(Name, QHeaderView::Stretch);
    for (int c = Last; c < ColumnCount; ++c)
        m_table->horizontalHeader()->setSectionResizeMode(c, QHeaderView::ResizeToContents);
    m_table->setToolTip(u"Double-click a passage (or press Enter) to loop it"_s);
    connect(m_table, &QTableWidget::currentCellChanged, this, [this](int row) { showPassageChart(row); });
    connect(m_table, &QTableWidget::cellActivated, this, [this](int row) {
        if (row >= 0 && std::size_t(row) < m_rows.size())
            Q_EMIT passageChosen(m_rows[std::size_t(row)]);
    });
    connect(m_export, &QPushButton::clicked, this, &PracticeWindow::askForCsvFile);

    setUpChart(m_passageChart, u"Chosen passage"_s);
    setUpChart(m_allChart, u"Minutes practised per day, all files"_s);
    auto *passageView = new QChartView(m_passageChart, this);
    auto *allView = new QChartView(m_allChart, this);
    for (QChartView *v : {passageView, allView}) {
        v->setRenderHint(QPainter::Antialiasing);
        v->setMinimumHeight(220);
    }

    auto *bottom = new QHBoxLayout;
    bottom->addStretch();
    bottom->addWidget(m_export);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_fileLabel);
    layout->addWidget(m_table, 2);
    layout->addWidget(passageView, 3);
    layout->addWidget(allView, 3);
    layout->addLayout(bottom);
    refresh();
}

void PracticeWindow::refresh()
{
    const Passage current = m_currentPassage ? m_currentPassage() : Passage();
    const auto &sessions = m_recorder.history().sessions();
    std::vector<PassageSummary> passages;
    if (!current.fileName.isEmpty())
        passages = summarizePassages(sessions, current.fileName, current.streamLength);
    m_fileLabel->setText(current.fileName.isEmpty() ? u"No file is open."_s
                         : passages.empty()         ? u"%1: no practice recorded yet."_s.arg(current.fileName)
                                                    : current.fileName);

    const int keepRow = m_table->currentRow();
    m_rows.clear();
    m_table->setRowCount(int(passages.size()));
    int currentRow = -1;
    for (std::size_t i = 0; i < passages.size(); ++i) {
        const PassageSummary &s = passages[i];
        const int row = int(i);
        m_rows.push_back(s.passage);
        m_table->setItem(row, Name, cell(passageTitle(s.passage)));
        m_table->setItem(row, Last, cell(QLocale().toString(s.lastPractised.toLocalTime(), u"d MMM yyyy  HH:mm"_s)));
        m_table->setItem(row, Best, cell(s.bestClean > 0 ? u"%1 %"_s.arg(s.bestClean) : u"\u2013"_s,
                                         Qt::AlignRight | Qt::AlignVCenter));
        m_table->setItem(row, Time, cell(durationText(s.seconds), Qt::AlignRight | Qt::AlignVCenter));
        m_table->setItem(row, MissesPerPass,
                         cell(QString::number(s.missesPerPass(), 'f', 2), Qt::AlignRight | Qt::AlignVCenter));
        if (s.passage.samePassage(current))
            currentRow = row;
    }
    const int row = keepRow >= 0 && keepRow < m_table->rowCount() ? keepRow : currentRow;
    m_table->setCurrentCell(row < 0 && m_table->rowCount() > 0 ? 0 : row, 0);
    showPassageChart(m_table->currentRow());

    m_allChart->removeAllSeries();
    for (QAbstractAxis *axis : m_allChart->axes())
        m_allChart->removeAxis(axis);
    const std::vector<DayPoint> days = practiceByDay(sessions);
    auto *minutes = lineOf(u"Minutes"_s, QColor(0x2e, 0x7d, 0x32));
    double most = 10;
    for (const DayPoint &d : days) {
        minutes->append(dayX(d.day), d.minutes);
        most = std::max(most, d.minutes);
    }
    m_allChart->addSeries(minutes);
    QDateTimeAxis *x = dayAxis(days);
    auto *y = new QValueAxis;
    y->setRange(0, most);
    y->applyNiceNumbers();
    y->setLabelFormat(u"%g"_s);
    y->setTitleText(u"minutes"_s);
    m_allChart->addAxis(x, Qt::AlignBottom);
    m_allChart->addAxis(y, Qt::AlignLeft);
    minutes->attachAxis(x);
    minutes->attachAxis(y);
    m_allChart->legend()->hide();
}

void PracticeWindow::showPassageChart(int row)
{
    m_passageChart->removeAllSeries();
    for (QAbstractAxis *axis : m_passageChart->axes())
        m_passageChart->removeAxis(axis);
    if (row < 0 || std::size_t(row) >= m_rows.size()) {
        m_passageChart->setTitle(u"Chosen passage"_s);
        return;
    }
    const Passage passage = m_rows[std::size_t(row)];
    m_passageChart->setTitle(passageTitle(passage) + u": best clean speed and minutes per day"_s);
    const std::vector<DayPoint> days = practiceByDay(
        m_recorder.history().sessions(), [&](const PracticeSession &s) { return s.passage.samePassage(passage); });
    auto *speed = lineOf(u"Best clean speed (%)"_s, QColor(0x15, 0x65, 0xc0));
    auto *minutes = lineOf(u"Minutes"_s, QColor(0xef, 0x6c, 0x00));
    int lowest = 100, highest = 100;
    double most = 5;
    for (const DayPoint &d : days) {
        if (d.bestClean > 0) {
            speed->append(dayX(d.day), d.bestClean);
            lowest = std::min(lowest, d.bestClean);
            highest = std::max(highest, d.bestClean);
        }
        minutes->append(dayX(d.day), d.minutes);
        most = std::max(most, d.minutes);
    }
    m_passageChart->addSeries(speed);
    m_passageChart->addSeries(minutes);
    QDateTimeAxis *x = dayAxis(days);
    auto *speedAxis = new QValueAxis;
    // Whole tens of percent, a tick at each.
    const double bottom = std::floor((lowest - 5) / 10.0) * 10, top = std::ceil((highest + 5) / 10.0) * 10;
    speedAxis->setRange(bottom, top);
    speedAxis->setTickCount(int((top - bottom) / 10) + 1);
    speedAxis->setLabelFormat(u"%d %%"_s);
    speedAxis->setTitleText(u"best clean speed"_s);
    auto *minuteAxis = new QValueAxis;
    minuteAxis->setRange(0, most);
    minuteAxis->applyNiceNumbers();
    minuteAxis->setLabelFormat(u"%g"_s);
    minuteAxis->setTitleText(u"minutes"_s);
    m_passageChart->addAxis(x, Qt::AlignBottom);
    m_passageChart->addAxis(speedAxis, Qt::AlignLeft);
    m_passageChart->addAxis(minuteAxis, Qt::AlignRight);
    speed->attachAxis(x);
    speed->attachAxis(speedAxis);
    minutes->attachAxis(x);
    minutes->attachAxis(minuteAxis);
}

void PracticeWindow::showEvent(QShowEvent *event)
{
    refresh();
    QWidget::showEvent(event);
}

void PracticeWindow::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        refresh();
    QWidget::changeEvent(event);
}

bool PracticeWindow::exportCsv(const QString &path, QString *errorText) const
{
    return writeFileAtomically(path, practicecsv::write(m_recorder.history().sessions()), errorText);
}

void PracticeWindow::askForCsvFile()
{
    const QString path = QFileDialog::getSaveFileName(this, u"Export practice history"_s, u"practice-history.csv"_s,
                                                      u"CSV files (*.csv)"_s);
    if (path.isEmpty())
        return;
    QString why;
    if (!exportCsv(path, &why))
        QMessageBox::warning(this, windowTitle(), saveFailedMessage(u"The practice history"_s, path, why));
}

} // namespace loopdeck
