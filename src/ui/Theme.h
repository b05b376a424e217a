#pragma once

#include <QColor>
#include <QFont>

class QApplication;
class QPainter;
class QRect;

// The player's dark look: its colours, its textured surfaces and its fonts.
namespace loopdeck::theme {

// Textured surfaces: a base colour with a lighter dot at every even x of every
// even y (logical pixels).
struct Tile
{
    QColor base;
    QColor dot;
};

inline const Tile kBackgroundTile{QColor(0x3D, 0x45, 0x57), QColor(0x48, 0x50, 0x60)};
inline const Tile kFillTile{QColor(0x9A, 0x9A, 0x9A), QColor(0xB5, 0xBC, 0xB9)};
inline const Tile kTitleTile{QColor(0x64, 0x6E, 0x7B), QColor(0x6D, 0x76, 0x82)};

inline const QColor kFrame(0x80, 0x80, 0x80);
inline const QColor kLightText(0xC0, 0xC0, 0xC0);
inline const QColor kBrightText(0xDB, 0xDB, 0xDB);
inline const QColor kAccent(0xFF, 0xB8, 0x71);      // positions, unselected markers
inline const QColor kAccentStrong(0xF8, 0x95, 0x3C); // selections
inline const QColor kSelected(0x00, 0x80, 0xFF);
inline const QColor kLoopLine(0x6A, 0x86, 0xAF);
inline const QColor kPanel(0x2B, 0x31, 0x3D);        // section panels
inline const QColor kPanelEdge(0x1C, 0x20, 0x28);
inline const QColor kWindow(0x00, 0x00, 0x00);

// Fills a rectangle with a dot-pattern tile, aligned to the rectangle's origin so
// that a redraw of part of it matches the rest.
void paintTile(QPainter &painter, const QRect &rect, const Tile &tile);

// Arial bold 13 px (or the metric-compatible font the system has).
QFont titleFont();
// The small bold font of labels and captions.
QFont labelFont(int pixelSize = 11, bool bold = false);

// Dark palette and style for the whole application.
void apply(QApplication &app);

} // namespace loopdeck::theme

// The file list and the recent folders grid.
namespace loopdeck::theme {
inline const QColor kListRowOdd(0x45, 0x4E, 0x5F);  // first, third, ... row
inline const QColor kListRowEven(0x42, 0x4A, 0x5A);
inline const QColor kListHover(0x40, 0x40, 0x50);
inline const QColor kListMarked(0xF8, 0x95, 0x3C);  // marked rows, the shown folder
inline const QColor kListMarkedText(0x00, 0x00, 0x00);
inline const QColor kListText(0xC0, 0xC0, 0xC0);
inline const QColor kListHeader(0xC0, 0xC0, 0xC0);  // black text on silver
} // namespace loopdeck::theme
