#include "ui/AboutWindow.h"

#include "ui/Theme.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace loopdeck {

namespace {

QString versionText()
{
#ifdef LOOPDECK_VERSION
    return QStringLiteral(LOOPDECK_VERSION);
#else
    return QCoreApplication::applicationVersion();
#endif
}

// A made-up but steady envelope: the same picture on every paint.
double waveAmplitude(int x)
{
    const double t = x;
    const double body = 0.55 + 0.25 * std::sin(t * 0.021) + 0.15 * std::sin(t * 0.073 + 1.3);
    const double grain = 0.5 + 0.5 * std::abs(std::sin(t * 0.9) * std::cos(t * 0.37));
    return std::clamp(body * (0.6 + 0.4 * grain), 0.05, 1.0);
}

} // namespace

AboutWindow::AboutWindow(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setWindowTitle(u"About Loopdeck"_s);
    setWindowModality(Qt::ApplicationModal);
    setFixedSize(kClientSize);
}

void AboutWindow::showCentredOver(const QWidget *owner)
{
    if (owner) {
        // Our frame is not known before the window system has shown us; it is
        // taken to be as thick as the owner's.
        const QRect frame = owner->frameGeometry();
        const QSize ownFrame = size() + (frame.size() - owner->size());
        move(frame.x() + frame.width() / 2 - ownFrame.width() / 2, frame.y() + frame.height() / 2 - ownFrame.height() / 2);
    }
    show();
    raise();
    activateWindow();
}

void AboutWindow::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, height());
    sky.setColorAt(0.0, theme::kPanel);
    sky.setColorAt(1.0, theme::kNightSky);
    p.fillRect(rect(), sky);

    // A waveform across the lower half with a loop marked on it: what the player
    // is for, in one picture.
    const int mid = 172;
    const int reach = 38;
    const int loopLeft = 392;
    const int loopRight = 584;
    p.fillRect(QRect(loopLeft, mid - reach - 6, loopRight - loopLeft, 2 * reach + 12),
               theme::withAlpha(theme::kAccentStrong, 34));
    for (int x = 0; x < width(); x += 2) {
        const double fade = std::min(1.0, std::min(x, width() - x) / 120.0);
        const int half = int(std::lround(reach * waveAmplitude(x) * (0.25 + 0.75 * fade)));
        const bool inLoop = x >= loopLeft && x < loopRight;
        p.fillRect(x, mid - half, 1, 2 * half, inLoop ? theme::kLoopWave : theme::kLoopLine);
    }
    p.setPen(QPen(theme::kAccent, 1));
    p.drawLine(loopLeft, mid - reach - 10, loopLeft, mid + reach + 10);
    p.drawLine(loopRight, mid - reach - 10, loopRight, mid + reach + 10);

    QFont name = theme::labelFont(44, true);
    p.setFont(name);
    p.setPen(Qt::white);
    p.drawText(QRect(32, 18, 500, 56), Qt::AlignLeft | Qt::AlignVCenter, u"Loopdeck"_s);
    p.setFont(theme::labelFont(13));
    p.setPen(theme::kBrightText);
    p.drawText(QRect(34, 76, 600, 20), Qt::AlignLeft | Qt::AlignVCenter, u"Version "_s + versionText());
    p.setPen(theme::kLightText);
    p.drawText(QRect(34, 98, 640, 20), Qt::AlignLeft | Qt::AlignVCenter,
               u"Loop, slow down and transpose recordings to practise along with them."_s);
}

void AboutWindow::keyPressEvent(QKeyEvent *event)
{
    event->accept();
    accept();
}

} // namespace loopdeck
