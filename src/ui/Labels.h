#pragma once

#include <QColor>
#include <QString>
#include <QStringView>

#include <initializer_list>

class QLabel;
class QWidget;

// The small pieces every section builds its controls from: hint texts, labels
// and labelled groups of controls.
namespace loopdeck::ui {

// Hint texts are written with CR LF line breaks; tool tips and the hints window
// want plain line breaks.
QString hintText(QStringView text);

// A hint shows as the tool tip and in the hints window (through the status tip).
void setHint(QWidget &widget, const QString &hint);

// "color: #rrggbb;": a style sheet that sets only the text colour.
QString textColourStyle(const QColor &colour);

// A label in the look of the sections: the label font at `pixelSize`, the text
// in `colour`, and the hint when there is one.
struct LabelStyle
{
    int pixelSize = 11;
    bool bold = true;
    QColor colour;
};
QLabel *makeLabel(const QString &text, const LabelStyle &style, QWidget *parent, const QString &hint = QString());

// A tool group of the player section: a caption with its hint over a row of
// controls (a null entry in the row is a gap).
QLabel *toolLabel(const QString &text, const QString &hint, QWidget *parent);
QWidget *toolGroup(QLabel *label, std::initializer_list<QWidget *> row, QWidget *parent, int spacing = 2);

} // namespace loopdeck::ui
