#include "ui/Theme.h"

#include <QApplication>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QPixmapCache>

using namespace Qt::StringLiterals;

namespace loopdeck::theme {

namespace {

QPixmap tilePixmap(const Tile &tile)
{
    const QString key = u"loopdeck-tile-%1-%2"_s.arg(tile.base.rgb()).arg(tile.dot.rgb());
    QPixmap pixmap;
    if (QPixmapCache::find(key, &pixmap))
        return pixmap;
    // 80 x 60 logical pixels, like the textures the look was designed with.
    QImage image(80, 60, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixelColor(x, y, (x % 2 == 0 && y % 2 == 0) ? tile.dot : tile.base);
    pixmap = QPixmap::fromImage(image);
    QPixmapCache::insert(key, pixmap);
    return pixmap;
}

} // namespace

void paintTile(QPainter &painter, const QRect &rect, const Tile &tile)
{
    painter.save();
    // Whole logical pixels: at a fractional scale a smoothed tile would blur the dots.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.drawTiledPixmap(rect, tilePixmap(tile));
    painter.restore();
}

QFont titleFont()
{
    QFont font(u"Arial"_s);
    font.setPixelSize(13);
    font.setBold(true);
    font.setStyleHint(QFont::SansSerif);
    return font;
}

QFont labelFont(int pixelSize, bool bold)
{
    QFont font(u"Arial"_s);
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    font.setStyleHint(QFont::SansSerif);
    return font;
}

namespace {

// The highlighted item of menus and of the menu bar.
QString selectedItemRule(const char16_t *selector)
{
    return QString::fromUtf16(selector) + u"::item:selected { background: "_s + kAccentStrong.name()
           + u"; color: black; }"_s;
}

} // namespace

void apply(QApplication &app)
{
    app.setStyle(u"Fusion"_s);
    QPalette p;
    p.setColor(QPalette::Window, kPanel);
    p.setColor(QPalette::WindowText, kLightText);
    p.setColor(QPalette::Base, kBase);
    p.setColor(QPalette::AlternateBase, kAlternateBase);
    p.setColor(QPalette::Text, kBrightText);
    p.setColor(QPalette::Button, kButton);
    p.setColor(QPalette::ButtonText, kBrightText);
    p.setColor(QPalette::Highlight, kAccentStrong);
    p.setColor(QPalette::HighlightedText, Qt::black);
    p.setColor(QPalette::ToolTipBase, kSlate);
    p.setColor(QPalette::ToolTipText, kBrightText);
    p.setColor(QPalette::PlaceholderText, kFrame);
    p.setColor(QPalette::Disabled, QPalette::Text, kFrame);
    p.setColor(QPalette::Disabled, QPalette::ButtonText, kFrame);
    app.setPalette(p);
    app.setFont(labelFont(12));
    app.setStyleSheet(u"QToolTip { color: %1; background: %2; border: 1px solid %3; padding: 3px; }"
                      "QMenu { background: %4; color: %1; border: 1px solid %3; }"_s
                          .arg(kBrightText.name(), kSlate.name(), kFrame.name(), kPanel.name())
                      + selectedItemRule(u"QMenu"));
}

QString menuBarStyleSheet()
{
    return u"QMenuBar { background: %1; color: %2; border-bottom: 1px solid %3; }"_s.arg(
               kPanel.name(), kBrightText.name(), kPanelEdge.name())
           + selectedItemRule(u"QMenuBar");
}

} // namespace loopdeck::theme
