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

void apply(QApplication &app)
{
    app.setStyle(u"Fusion"_s);
    QPalette p;
    p.setColor(QPalette::Window, kPanel);
    p.setColor(QPalette::WindowText, kLightText);
    p.setColor(QPalette::Base, QColor(0x24, 0x29, 0x33));
    p.setColor(QPalette::AlternateBase, QColor(0x2E, 0x34, 0x40));
    p.setColor(QPalette::Text, kBrightText);
    p.setColor(QPalette::Button, QColor(0x3A, 0x41, 0x4F));
    p.setColor(QPalette::ButtonText, kBrightText);
    p.setColor(QPalette::Highlight, kAccentStrong);
    p.setColor(QPalette::HighlightedText, Qt::black);
    p.setColor(QPalette::ToolTipBase, QColor(0x42, 0x4A, 0x5A));
    p.setColor(QPalette::ToolTipText, kBrightText);
    p.setColor(QPalette::PlaceholderText, kFrame);
    p.setColor(QPalette::Disabled, QPalette::Text, kFrame);
    p.setColor(QPalette::Disabled, QPalette::ButtonText, kFrame);
    app.setPalette(p);
    app.setFont(labelFont(12));
    app.setStyleSheet(u"QToolTip { color: #DBDBDB; background: #424A5A; border: 1px solid #808080; padding: 3px; }"
                      "QMenu { background: #2B313D; color: #DBDBDB; border: 1px solid #808080; }"
                      "QMenu::item:selected { background: #F8953C; color: black; }"_s);
}

} // namespace loopdeck::theme
