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

inline const QColor kSlate(0x42, 0x4A, 0x5A);        // tool tips, dialog bodies, dark text on light panels
inline const QColor kMutedText(0x80, 0x80, 0x80);    // dark text of something switched off
inline const QColor kDisabledItem(0x9A, 0x9A, 0x9A); // menu items that cannot be chosen
inline const QColor kBase(0x24, 0x29, 0x33);         // edit fields
inline const QColor kAlternateBase(0x2E, 0x34, 0x40);
inline const QColor kButton(0x3A, 0x41, 0x4F);       // buttons, raised toggles
inline const QColor kSunken(0x1A, 0x1E, 0x26);       // pressed captions and toggles
inline const QColor kStrip(0x26, 0x2B, 0x35);        // the trainer strip, the player section's foot
inline const QColor kLightPanel(0xD8, 0xDC, 0xE3);   // the trainer's section and status boxes
inline const QColor kNameTip(0xFF, 0xFF, 0xE1);      // the marker name tip over the waveform

// Vertical gradients of raised faces, top to bottom.
struct Gradient
{
    QColor top;
    QColor bottom;
};

inline const Gradient kFacePressed{QColor(0x1E, 0x23, 0x2C), QColor(0x2C, 0x32, 0x3D)};
inline const Gradient kFaceRaised{QColor(0x4A, 0x53, 0x63), QColor(0x30, 0x37, 0x43)};
inline const Gradient kFaceHovered{QColor(0x56, 0x60, 0x72), QColor(0x3A, 0x42, 0x51)};
inline const Gradient kSlotRaised{QColor(0x42, 0x4A, 0x58), QColor(0x2E, 0x34, 0x40)};
inline const Gradient kSlotHovered{QColor(0x50, 0x5A, 0x6B), QColor(0x38, 0x40, 0x4D)};
inline const Gradient kSlotCurrent{QColor(0x6B, 0x4A, 0x2A), QColor(0x4A, 0x33, 0x1E)};
inline const Gradient kPlayerSection{kButton, kStrip};
inline const Gradient kFaderFace{QColor(0x8A, 0x93, 0xA3), QColor(0x4A, 0x53, 0x63)};
inline const Gradient kKnobBody{QColor(0x6A, 0x74, 0x86), QColor(0x2E, 0x34, 0x40)};
inline const QColor kFaderGroove(0x16, 0x1A, 0x21);

// The waveform's tags and frame.
inline const QColor kTagSelected(0x1C, 0x4E, 0x8C);
inline const QColor kTagSelectedFrame(0x00, 0x80, 0xFF);
inline const QColor kTagNormal(0x7A, 0x43, 0x1C);
inline const QColor kTagNormalFrame(0xBC, 0x65, 0x28);
inline const QColor kWaveFrame(0x00, 0x00, 0x01);

// The about window's picture.
inline const QColor kNightSky(0x10, 0x12, 0x17);
inline const QColor kLoopWave(0x8C, 0xA6, 0xCC);

inline QColor withAlpha(QColor colour, int alpha)
{
    colour.setAlpha(alpha);
    return colour;
}
// White at `alpha`: the light edge of raised surfaces and hover washes.
inline QColor sheen(int alpha) { return withAlpha(Qt::white, alpha); }

// Fills a rectangle with a dot-pattern tile, aligned to the rectangle's origin so
// that a redraw of part of it matches the rest.
void paintTile(QPainter &painter, const QRect &rect, const Tile &tile);

// Arial bold 13 px (or the metric-compatible font the system has).
QFont titleFont();
// The small bold font of labels and captions.
QFont labelFont(int pixelSize = 11, bool bold = false);

// Dark palette and style for the whole application.
void apply(QApplication &app);
// The window's menu bar, in the look of the menus that apply() sets.
QString menuBarStyleSheet();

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
inline const Gradient kListHeaderFace{QColor(0xE4, 0xE4, 0xE4), QColor(0xA8, 0xA8, 0xA8)}; // through kListHeader
inline const QColor kListButton(0x4A, 0x52, 0x63);  // the section buttons and the shuffle button
} // namespace loopdeck::theme
