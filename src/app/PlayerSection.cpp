#include "app/PlayerSection.h"

#include "ui/Theme.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QLabel>
#include <QVBoxLayout>
#include <QPainter>

using namespace Qt::StringLiterals;

namespace loopdeck {

QString hintText(const char16_t *text)
{
    return QString::fromUtf16(text).replace(u"\r\n"_s, u"\n"_s);
}

QLabel *toolLabel(const QString &text, const QString &hint, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setFont(theme::labelFont(11, true));
    label->setStyleSheet(u"color: #C0C0C0;"_s);
    label->setToolTip(hint);
    label->setStatusTip(hint);
    return label;
}

QWidget *toolGroup(QLabel *label, std::initializer_list<QWidget *> row, QWidget *parent, int spacing)
{
    auto *box = new QWidget(parent);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    column->addWidget(label);
    auto *line = new QHBoxLayout;
    line->setSpacing(spacing);
    for (QWidget *w : row) {
        if (w)
            line->addWidget(w);
        else
            line->addSpacing(8);
    }
    line->addStretch(1);
    column->addLayout(line);
    return box;
}

PlayerSection::PlayerSection(QWidget *parent)
    : QWidget(parent)
    , m_open(new GlyphButton(GlyphButton::Glyph::Open, this))
    , m_play(new GlyphButton(GlyphButton::Glyph::Play, this))
    , m_pause(new GlyphButton(GlyphButton::Glyph::Pause, this))
    , m_stop(new GlyphButton(GlyphButton::Glyph::Stop, this))
    , m_loop(new GlyphButton(GlyphButton::Glyph::Loop, this))
    , m_trainer(new GlyphButton(GlyphButton::Glyph::Stairs, this))
    , m_overview(new GlyphButton(GlyphButton::Glyph::Overview, this))
    , m_effects(new GlyphButton(GlyphButton::Glyph::Sliders, this))
    , m_files(new GlyphButton(GlyphButton::Glyph::List, this))
    , m_tempoArea(new QWidget(this))
    , m_loopToolsArea(new QWidget(this))
{
    setFixedHeight(kHeight);
    setAttribute(Qt::WA_OpaquePaintEvent);

    m_open->setHint(hintText(u"Open a file"));
    m_play->setHint(hintText(u"Play the audio.\r\n\r\nIf paused will continue playing from the current position "
                             u"otherwise will restart from the beginning\r\n\r\nKey: 'Space' "));
    m_pause->setHint(hintText(u"Pause playing\r\n\r\nKey: 'Space'"));
    m_stop->setHint(hintText(u"Stop playing and go to the beginning\r\n\r\nKey: 'X'\r\n\r\nIf already playing "
                             u"keyboard shortcut will start again from the beginning"));
    m_loop->setHint(hintText(u"When down looping is enabled.\r\nIf there is a region selected for looping it will be "
                             u"repeated over and over, if not the whole audio will be repeated\r\n\r\nKey: 'L'"));
    m_loop->setCheckable(true);
    m_loop->setChecked(true);
    m_trainer->setHint(hintText(u"Show/hide Speed/Pitch trainer section"));
    m_trainer->setCheckable(true);
    m_overview->setHint(hintText(u"Show/hide waveform overview area used for zooming and navigating the main waveform"));
    m_effects->setHint(hintText(u"Show/hide various audio effects section"));
    m_files->setHint(hintText(u"Show/hide file list used to access recent files,recent folders or to navigate file "
                              u"system using built-in Explorer style file browser"));
    for (GlyphButton *b : {m_overview, m_effects, m_files})
        b->setCheckable(true);
    setMouseTracking(true);

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(8, 10, 8, 10);
    row->setSpacing(4);
    for (GlyphButton *b : {m_open, m_play, m_pause, m_stop}) {
        b->setFixedSize(36, 36);
        row->addWidget(b);
    }
    row->addSpacing(6);
    m_loop->setFixedSize(36, 36);
    row->addWidget(m_loop);
    row->addSpacing(6);
    m_tempoArea->setObjectName(u"tempoArea"_s);
    // The speed and pitch tools keep their full width; the loop tools take the rest.
    m_tempoArea->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Preferred);
    row->addWidget(m_tempoArea);
    row->addSpacing(6);
    m_loopToolsArea->setObjectName(u"loopToolsArea"_s);
    row->addWidget(m_loopToolsArea, 1);
    // The four view toggles share the place of one transport button.
    auto *toggles = new QGridLayout;
    toggles->setSpacing(0);
    toggles->addWidget(m_trainer, 0, 0);
    toggles->addWidget(m_overview, 0, 1);
    toggles->addWidget(m_effects, 1, 0);
    toggles->addWidget(m_files, 1, 1);
    for (GlyphButton *b : {m_trainer, m_overview, m_effects, m_files})
        b->setFixedSize(18, 18);
    row->addLayout(toggles);
}

void PlayerSection::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    QLinearGradient g(0, 0, 0, height());
    g.setColorAt(0, QColor(0x3A, 0x41, 0x4F));
    g.setColorAt(1, QColor(0x26, 0x2B, 0x35));
    p.fillRect(rect(), g);
    p.setPen(QColor(255, 255, 255, 30));
    p.drawLine(0, 0, width(), 0);
    p.setPen(theme::kPanelEdge);
    p.drawLine(0, height() - 1, width(), height() - 1);
}

void PlayerSection::setResizable(bool on)
{
    m_resizable = on;
    if (!on)
        unsetCursor();
}

void PlayerSection::mousePressEvent(QMouseEvent *event)
{
    const int y = int(event->position().y());
    if (!m_resizable || event->button() != Qt::LeftButton || y >= 5) {
        QWidget::mousePressEvent(event);
        return;
    }
    m_dragging = true;
    m_pressY = y;
    m_dragClock.start();
}

void PlayerSection::mouseMoveEvent(QMouseEvent *event)
{
    const int y = int(event->position().y());
    if (!m_dragging) {
        if (m_resizable && y < 4)
            setCursor(Qt::SizeVerCursor);
        else
            unsetCursor();
        return;
    }
    if (m_dragClock.elapsed() < 100)
        return;
    m_dragClock.restart();
    Q_EMIT resizeDragged(y - m_pressY);
}

void PlayerSection::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_dragging) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    m_dragging = false;
    Q_EMIT resizeDragged(int(event->position().y()) - m_pressY);
    Q_EMIT resizeFinished();
}

} // namespace loopdeck
