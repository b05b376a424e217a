#pragma once

#include <QImage>

#include <algorithm>
#include <cmath>

// Whole-device-pixel helpers of the waveform's drawing code: lines and frames are
// whole logical pixels, placed on the device grid the same way everywhere.
namespace loopdeck::devicepixels {

// Nearest integer, ties to even.
inline int nearestInt(double x)
{
    return int(std::nearbyint(x));
}

// Whole device pixels of a logical length (never thinner than one pixel).
inline int devicePx(double logical, qreal dpr)
{
    return std::max(1, nearestInt(logical * dpr));
}

// Sets a rectangle of device pixels, clipped to the image.
inline void fillDeviceRect(QImage &image, int x, int y, int w, int h, QRgb colour)
{
    const int x0 = std::max(0, x), y0 = std::max(0, y);
    const int x1 = std::min(image.width(), x + w), y1 = std::min(image.height(), y + h);
    for (int yy = y0; yy < y1; ++yy) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(yy));
        std::fill(line + x0, line + std::max(x0, x1), colour);
    }
}

// An image of a logical size at a device pixel ratio (contents undefined).
inline QImage makeImage(int width, int height, qreal dpr)
{
    QImage image(QSize(std::max(1, nearestInt(width * dpr)), std::max(1, nearestInt(height * dpr))),
                 QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    return image;
}

} // namespace loopdeck::devicepixels
