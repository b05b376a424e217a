#include "waveform/widgets/TitleBar.h"

#include "ui/Theme.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cstring>

using namespace Qt::StringLiterals;

namespace loopdeck {

TitleBar::TitleBar(QWidget *parent)
    : QWidget(parent)
{
    setFixedHeight(kHeight);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
}

void TitleBar::mouseMoveEvent(QMouseEvent *event)
{
    Q_EMIT mouseMoved(int(event->position().x()));
}

void TitleBar::mouseReleaseEvent(QMouseEvent *event)
{
    Q_EMIT released(int(event->position().x()), event->button());
}

void TitleBar::leaveEvent(QEvent *)
{
    Q_EMIT mouseLeft();
}

void TitleBar::tick(const Content &content)
{
    m_blinkCounter += kTickMs;
    if (m_blinkCounter > 500)
        m_blinkCounter = 0;
    // 33 ticks a second, and while paused or stopped most change nothing here:
    // those cost neither the text's drawing nor a repaint.
    const bool sameContent = content == m_content;
    m_content = content;
    if (sameContent && pausedWordShown() == m_wordDrawn && !m_buffer.isNull()
        && m_buffer.devicePixelRatio() == devicePixelRatioF())
        return;
    update(render());
}

void TitleBar::resizeEvent(QResizeEvent *)
{
    render();
}

QRect TitleBar::render()
{
    const qreal dpr = devicePixelRatioF();
    const QSize pixels = (QSizeF(size()) * dpr).toSize();
    if (m_buffer.size() != pixels || m_buffer.devicePixelRatio() != dpr) {
        m_buffer = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        m_buffer.setDevicePixelRatio(dpr);
    }
    if (m_buffer.isNull())
        return {};
    m_wordDrawn = pausedWordShown();
    const QFontMetrics fm(theme::titleFont());
    // The position is given the room of the length (its widest form) so the name
    // does not flicker as the clock runs; the name gives way to both.
    const int clockRoom =
        std::max(fm.horizontalAdvance(m_content.positionText), fm.horizontalAdvance(m_content.lengthText));
    const BaseKey key{m_content.state, m_content.fileName, m_content.lengthText, m_wordDrawn, clockRoom,
                      m_buffer.size(), dpr};
    const bool newBase = key != m_baseKey || m_base.isNull();
    if (newBase) {
        m_baseKey = key;
        renderBase(fm, clockRoom);
        m_buffer = m_base.copy();
    } else {
        // Playing, only the clock moves: the base under it (and a little to its
        // left, for a glyph reaching back) is put back.
        const int from = std::clamp(int((m_clockX - kClockSlack) * dpr), 0, m_buffer.width());
        const auto bytes = std::size_t(m_buffer.width() - from) * sizeof(QRgb);
        for (int y = 0; y < m_buffer.height(); ++y)
            std::memcpy(m_buffer.scanLine(y) + std::size_t(from) * sizeof(QRgb),
                        m_base.constScanLine(y) + std::size_t(from) * sizeof(QRgb), bytes);
    }
    if (m_content.state != State::NoFile) {
        QPainter p(&m_buffer);
        p.setFont(theme::titleFont());
        p.setPen(theme::kAccent);
        p.drawText(m_clockX, 5 + fm.ascent(), m_content.positionText);
    }
    return newBase ? rect() : QRect(m_clockX - kClockSlack, 0, width() - m_clockX + kClockSlack, height()) & rect();
}

void TitleBar::renderBase(const QFontMetrics &fm, int clockRoom)
{
    if (m_base.size() != m_buffer.size() || m_base.devicePixelRatio() != m_buffer.devicePixelRatio()) {
        m_base = QImage(m_buffer.size(), QImage::Format_ARGB32_Premultiplied);
        m_base.setDevicePixelRatio(m_buffer.devicePixelRatio());
    }
    QPainter p(&m_base);
    theme::paintTile(p, rect(), theme::kTitleTile);
    m_clockX = width();

    if (m_content.state != State::NoFile) {
        p.setFont(theme::titleFont());
        const int baseline = 5 + fm.ascent();
        int x = 3;
        auto draw = [&](const QString &text, const QColor &colour) {
            p.setPen(colour);
            p.drawText(x, baseline, text);
            x += fm.horizontalAdvance(text);
        };
        switch (m_content.state) {
        case State::Playing: draw(u"Playing: "_s, theme::kLightText); break;
        case State::Stopped: draw(u"Loaded: "_s, theme::kLightText); break;
        case State::Stalled: draw(u"Stalled: "_s, theme::kLightText); break;
        case State::Loading: draw(u"Loading: "_s, theme::kLightText); break;
        case State::Paused: x += fm.horizontalAdvance(u"Playing: "_s); break;
        case State::NoFile: break;
        }
        // A long name gives way in its middle, so the length and the position
        // always show.
        const QString length = u"("_s + m_content.lengthText + u") "_s;
        const int tail = fm.horizontalAdvance(u"  "_s) + fm.horizontalAdvance(length) + clockRoom;
        const int room = std::max(0, width() - 4 - x - tail);
        draw(fm.elidedText(m_content.fileName, Qt::ElideMiddle, room) + u"  "_s, theme::kBrightText);
        draw(length, theme::kLightText);
        m_clockX = x;
        if (m_wordDrawn) {
            p.setPen(Qt::white);
            p.drawText(3, baseline, u"Paused:"_s);
        }
    }
    // Frame without the bottom edge: the waveform view continues below.
    p.setPen(theme::kFrame);
    p.drawLine(0, height() - 1, 0, 0);
    p.drawLine(0, 0, width() - 1, 0);
    p.drawLine(width() - 1, 0, width() - 1, height() - 1);
}

void TitleBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    if (m_buffer.isNull())
        render();
    p.drawImage(0, 0, m_buffer);
}

} // namespace loopdeck
