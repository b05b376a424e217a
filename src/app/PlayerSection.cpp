/*
 * Builds the strip that holds the transport buttons, the view toggles and three empty areas which
 * other code fills through the accessors. No button is connected to an action here, so a click has
 * an effect only where the owner connects one. The mouse handlers turn the top edge into a resize
 * handle: a press there starts a drag, moves report the distance at intervals, and the release
 * reports the last distance and then the end. That path is open only after setResizable(true), and
 * the section never resizes anything itself.
 */
#include "app/PlayerSection.h"

#include "ui/Labels.h"
#include "ui/Theme.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QLabel>
#include <QVBoxLayout>
#include <QPainter>

using namespace Qt::StringLiterals;

namespace loopdeck {

namespace {

// Keep this even: the toggles take half of it by integer division, so 30 gives 15 and two of them
// fill one button's side, while 31 would leave them a pixel short.
constexpr int kTransportButton = 30; // square; the view toggles are a quarter of one

} // namespace

// Every child gets this widget as its parent, so Qt deletes them with it and the accessors hand
// out pointers that the section still owns.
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
    , m_displayArea(new QWidget(this))
    , m_tempoArea(new QWidget(this))
    , m_loopToolsArea(new QWidget(this))
{
    setFixedHeight(kHeight);
    // Qt no longer clears the background before painting, so paintEvent has to cover the whole
    // widget or old pixels stay visible.
    setAttribute(Qt::WA_OpaquePaintEvent);

    m_open->setHint(ui::hintText(u"Open a file"));
    m_play->setHint(ui::hintText(u"Play the audio.\r\n\r\nIf paused will continue playing from the current position "
                             u"otherwise will restart from the beginning\r\n\r\nKey: 'Space' "));
    m_pause->setHint(ui::hintText(u"Pause playing\r\n\r\nKey: 'Space'"));
    m_stop->setHint(ui::hintText(u"Stop playing and go to the beginning\r\n\r\nKey: 'X'\r\n\r\nIf already playing "
                             u"keyboard shortcut will start again from the beginning"));
    m_loop->setHint(ui::hintText(u"When down looping is enabled.\r\nIf there is a region selected for looping it will be "
                             u"repeated over and over, if not the whole audio will be repeated\r\n\r\nKey: 'L'"));
    m_loop->setCheckable(true);
    // The toggled signal sent here comes before the owner can connect to the button, so the
    // looping state behind it has to start as on without being told.
    m_loop->setChecked(true);
    m_trainer->setHint(ui::hintText(u"Show/hide Speed/Pitch trainer section"));
    m_trainer->setCheckable(true);
    m_overview->setHint(ui::hintText(u"Show/hide waveform overview area used for zooming and navigating the main waveform"));
    m_effects->setHint(ui::hintText(u"Show/hide various audio effects section"));
    m_files->setHint(ui::hintText(u"Show/hide file list used to access recent files, recent folders or to navigate the file "
                              u"system using the built-in folder browser"));
    for (GlyphButton *b : {m_overview, m_effects, m_files})
        b->setCheckable(true);
    // Without tracking, moves arrive only while a button is held, and the resize cursor could not
    // appear on mere hovering.
    setMouseTracking(true);

    // One row at the designed window width: the transport, the level display
    // (48 pixels high; the rest of the row keeps 36), the looping switch, the
    // speed and pitch tools, the loop tools and the view toggles.
    auto *row = new QHBoxLayout(this);
    // The 56 pixels of kHeight less 4 above and 4 below leave the 48 of the display. The upper
    // margin also keeps the top edge free of children, which would otherwise take the presses
    // meant for resizing.
    row->setContentsMargins(4, 4, 4, 4);
    row->setSpacing(2);
    for (GlyphButton *b : {m_open, m_play, m_pause, m_stop}) {
        b->setFixedSize(kTransportButton, kTransportButton);
        row->addWidget(b);
    }
    row->addSpacing(2);
    m_displayArea->setObjectName(u"displayArea"_s);
    row->addWidget(m_displayArea);
    row->addSpacing(2);
    m_loop->setFixedSize(kTransportButton, kTransportButton);
    row->addWidget(m_loop);
    row->addSpacing(3);
    m_tempoArea->setObjectName(u"tempoArea"_s);
    // The speed and pitch tools keep their full width; the loop tools take the rest.
    m_tempoArea->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Preferred);
    m_tempoArea->setMaximumHeight(36);
    row->addWidget(m_tempoArea);
    row->addSpacing(3);
    m_loopToolsArea->setObjectName(u"loopToolsArea"_s);
    m_loopToolsArea->setMaximumHeight(36);
    // The only stretch factor in the row, so a wider window gives its extra width to this area.
    row->addWidget(m_loopToolsArea, 1);
    // The four view toggles share the place of one transport button.
    auto *toggles = new QGridLayout;
    toggles->setSpacing(0);
    toggles->addWidget(m_trainer, 0, 0);
    toggles->addWidget(m_overview, 0, 1);
    toggles->addWidget(m_effects, 1, 0);
    toggles->addWidget(m_files, 1, 1);
    for (GlyphButton *b : {m_trainer, m_overview, m_effects, m_files})
        b->setFixedSize(kTransportButton / 2, kTransportButton / 2);
    toggles->setAlignment(Qt::AlignVCenter);
    row->addLayout(toggles);
}

// The gradient must come first, as it fills the whole rectangle; the two lines then go over its
// first and last pixel rows, 0 and height() - 1.
void PlayerSection::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    QLinearGradient g(0, 0, 0, height());
    g.setColorAt(0, theme::kPlayerSection.top);
    g.setColorAt(1, theme::kPlayerSection.bottom);
    p.fillRect(rect(), g);
    p.setPen(theme::sheen(30));
    p.drawLine(0, 0, width(), 0);
    p.setPen(theme::kPanelEdge);
    p.drawLine(0, height() - 1, width(), height() - 1);
}

// Switching off also removes a resize cursor that may be showing, since no further move need
// arrive to do it. Switching on leaves the cursor to the next move.
void PlayerSection::setResizable(bool on)
{
    m_resizable = on;
    if (!on)
        unsetCursor();
}

// A drag starts with the left button in the rows 0 to 4. Other presses get QWidget's default
// handling, which ignores them so that they pass on to the parent.
void PlayerSection::mousePressEvent(QMouseEvent *event)
{
    const int y = int(event->position().y());
    if (!m_resizable || event->button() != Qt::LeftButton || y >= 5) {
        QWidget::mousePressEvent(event);
        return;
    }
    // The position is relative to this widget, not to the screen. If the listener moves the
    // section down by 20 during a drag, a pointer that was 20 below the press is at distance 0
    // again.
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
    // Moves within 100 ms of the last report are dropped: after a press at 0 ms, moves at 40 and
    // 80 send nothing and one at 110 does. The release makes up for a dropped last move.
    if (m_dragClock.elapsed() < 100)
        return;
    m_dragClock.restart();
    Q_EMIT resizeDragged(y - m_pressY);
}

// The final distance is sent whatever the clock says, and before resizeFinished, so a listener can
// store the size at that signal. The drag flag is cleared first, so slots already find the drag
// over.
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
