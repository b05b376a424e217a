#include "waveform/tools/LoopTools.h"

#include "audio/Player.h"
#include "markers/LoopOperations.h"
#include "markers/MarkerDocument.h"
#include "waveform/tools/MarkerEditor.h"
#include "ui/CaptionButton.h"
#include "ui/ColumnMenu.h"
#include "ui/GlyphButton.h"
#include "ui/Labels.h"
#include "ui/StepButton.h"
#include "ui/Theme.h"
#include "waveform/widgets/WaveformController.h"

#include <QHBoxLayout>
#include <QLabel>

using namespace Qt::StringLiterals;

namespace loopdeck {

namespace {

// The tools share the player section's row with the transport, the level
// display and the speed and pitch tools, at the window's designed width.
constexpr int kRowHeight = 22;
constexpr int kButtonWidth = 15;
constexpr int kStepWidth = 12;

template <typename W>
W *sized(W *widget, int w)
{
    widget->setFixedSize(w, kRowHeight);
    return widget;
}

ColumnMenu::Item heading(const QString &caption)
{
    return {caption, QString(), QVariant(), false, false};
}

QList<ColumnMenu::Item> moveMenuItems()
{
    QList<ColumnMenu::Item> items{heading(u"Move loop region by:"_s)};
    for (int i = 1; i <= 10; ++i) {
        const QString caption = i == 1 ? u"whole length"_s : u"1/"_s + QString::number(i) + u" length"_s;
        items.append({caption, LoopOperations::moveHint(caption), i, true, false});
    }
    return items;
}

QList<ColumnMenu::Item> splitMenuItems()
{
    QList<ColumnMenu::Item> items;
    for (int n = 2; n <= 10; ++n) {
        const QString caption = QString::number(n);
        items.append({caption, LoopOperations::splitHint(caption), n, true, false});
    }
    return items;
}

QList<ColumnMenu::Item> nudgeMenuItems()
{
    QList<ColumnMenu::Item> items{heading(u"Nudge selected markers by:"_s)};
    const QString hint = u"Nudge buttons will move selected markers by "_s;
    items.append({u"20 ms"_s, hint + u"20 milliseconds"_s, int(NudgeMode::Ms20), true, false});
    items.append({u"5 ms"_s, hint + u"5 milliseconds"_s, int(NudgeMode::Ms5), true, false});
    items.append({u"1 px"_s, hint + u"one pixel of the waveform at its present zoom"_s, int(NudgeMode::Pixel), true,
                  false});
    return items;
}

} // namespace

LoopTools::LoopTools(MarkerEditor &editor, MarkerDocument &doc, WaveformController &waveform, const Asker &ask,
                     QWidget *parent)
    : QWidget(parent)
    , m_editor(editor)
    , m_doc(doc)
    , m_waveform(waveform)
    , m_ask(ask)
    , m_halve(sized(new GlyphButton(GlyphButton::Glyph::Halve, this), kButtonWidth))
    , m_double(sized(new GlyphButton(GlyphButton::Glyph::Double, this), kButtonWidth))
    , m_moveLeft(sized(new StepButton(GlyphButton::Glyph::Left, this), kStepWidth))
    , m_moveCaption(new CaptionButton(this))
    , m_moveRight(sized(new StepButton(GlyphButton::Glyph::Right, this), kStepWidth))
    , m_split(sized(new GlyphButton(GlyphButton::Glyph::Split, this), kButtonWidth))
    , m_splitCaption(new CaptionButton(this))
    , m_divide(sized(new GlyphButton(GlyphButton::Glyph::Divide, this), kButtonWidth))
    , m_bounds(sized(new GlyphButton(GlyphButton::Glyph::Bounds, this), kButtonWidth))
    , m_clearLoop(sized(new GlyphButton(GlyphButton::Glyph::Clear, this), kButtonWidth))
    , m_marker(sized(new GlyphButton(GlyphButton::Glyph::MarkerAdd, this), kButtonWidth))
    , m_clearMarkers(sized(new GlyphButton(GlyphButton::Glyph::MarkerClear, this), kButtonWidth))
    , m_nudgeLeft(sized(new StepButton(GlyphButton::Glyph::Left, this), kStepWidth))
    , m_nudgeCaption(new CaptionButton(this))
    , m_nudgeRight(sized(new StepButton(GlyphButton::Glyph::Right, this), kStepWidth))
    , m_store(sized(new GlyphButton(GlyphButton::Glyph::Store, this), kButtonWidth))
    , m_moveMenu(new ColumnMenu(this))
    , m_splitMenu(new ColumnMenu(this))
    , m_nudgeMenu(new ColumnMenu(this))
{
    const QFont valueFont = theme::labelFont(10, true);
    m_moveCaption->fitTo(valueFont, {LoopOperations::moveCaption(1), LoopOperations::moveCaption(10)}, kRowHeight);
    m_splitCaption->fitTo(valueFont, {u"10"_s}, kRowHeight);
    m_nudgeCaption->fitTo(valueFont, {nudgeModeText(NudgeMode::Ms20), nudgeModeText(NudgeMode::Pixel)}, kRowHeight);

    m_halve->setHint(ui::hintText(u"Halve Loop length\r\n\r\nThe loop keeps its start and its first half\r\n\r\nKey: 'H'"));
    m_double->setHint(ui::hintText(u"Double Loop length\r\n\r\nThe loop keeps its start and grows by its length, "
                               u"if the file is long enough\r\n\r\nKey: 'D'"));
    m_moveLeft->setHint(ui::hintText(u"Move current Loop to the left by the chosen part of its length\r\n"
                                 u"Hold it down to keep moving\r\n\r\nKey: 'B' or '-' on the numeric keypad"));
    m_moveRight->setHint(ui::hintText(u"Move current Loop to the right by the chosen part of its length\r\n"
                                  u"Hold it down to keep moving\r\n\r\nKey: 'F' or '+' on the numeric keypad"));
    m_moveCaption->setHint(ui::hintText(u"How far the arrow buttons move the Loop\r\n\r\n"
                                    u"Click to choose a part of the Loop length from a popup menu"));
    m_split->setHint(ui::hintText(u"Split current Loop into regions of equal length by adding markers"));
    m_splitCaption->setHint(ui::hintText(u"Number of regions the Split button makes\r\n\r\nClick to choose from a popup menu"));
    m_divide->setHint(ui::hintText(u"Divide the whole waveform into regions of the current Loop length, "
                               u"lined up with the Loop"));
    m_bounds->setHint(ui::hintText(u"Put markers at both ends of current Loop, or remove them when both are there"));
    m_clearLoop->setHint(ui::hintText(u"Clear the Loop region: the whole file is looped"));
    m_marker->setHint(ui::hintText(u"Add a marker at the current play position\r\n\r\nKey: 'M'\r\n\r\n"
                               u"Right click on the waveform adds a marker there"));
    m_clearMarkers->setHint(ui::hintText(u"Clear all markers"));
    m_nudgeLeft->setHint(ui::hintText(u"Nudge selected markers to the left\r\nHold it down to keep moving"));
    m_nudgeRight->setHint(ui::hintText(u"Nudge selected markers to the right\r\nHold it down to keep moving"));
    m_nudgeCaption->setHint(ui::hintText(u"How far the nudge buttons move the selected markers\r\n\r\n"
                                     u"Click to choose from a popup menu"));
    m_store->setHint(ui::hintText(u"Store markers and the Loop of this file. They come back whenever the file "
                              u"is opened\r\n\r\nKey: 'Ctrl+S'"));

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(5);
    row->addWidget(ui::toolGroup(ui::toolLabel(u"Loop"_s, ui::hintText(u"Change, move or split the Loop region"), this),
                             {m_halve, m_double, m_moveLeft, m_moveCaption, m_moveRight, m_split, m_splitCaption,
                              m_divide, m_bounds, m_clearLoop},
                             this, 1));
    row->addWidget(ui::toolGroup(ui::toolLabel(u"Markers"_s, ui::hintText(u"Add, nudge and store markers"), this),
                             {m_marker, m_clearMarkers, m_nudgeLeft, m_nudgeCaption, m_nudgeRight, m_store}, this, 1));
    row->addStretch(1);

    m_moveMenu->setItems(moveMenuItems());
    m_splitMenu->setItems(splitMenuItems());
    m_nudgeMenu->setItems(nudgeMenuItems());

    LoopOperations &loops = m_editor.loops();
    // Double and halve act on press; from the buttons each is a history step.
    connect(m_double, &QAbstractButton::pressed, this, [this, &loops] {
        if (loops.doubleLoop())
            m_doc.commitMarkerSnapshot();
    });
    connect(m_halve, &QAbstractButton::pressed, this, [this, &loops] {
        if (loops.halveLoop())
            m_doc.commitMarkerSnapshot();
    });
    connect(m_moveLeft, &StepButton::step, this, [&loops] { loops.moveLoop(-loops.moveStep()); });
    connect(m_moveRight, &StepButton::step, this, [&loops] { loops.moveLoop(loops.moveStep()); });
    connect(m_split, &QAbstractButton::clicked, this, [this, &loops] { loops.splitLoop(loops.splitCount(), m_ask); });
    connect(m_divide, &QAbstractButton::clicked, this, [this, &loops] { loops.divideWaveformByLoop(m_ask); });
    connect(m_bounds, &QAbstractButton::clicked, this, [&loops] { loops.toggleLoopBoundaryMarkers(); });
    connect(m_clearLoop, &QAbstractButton::clicked, this, [&loops] { loops.clearLoop(); });
    connect(m_marker, &QAbstractButton::pressed, this, [this] { m_editor.insertMarkerAtPlayPosition(); });
    connect(m_clearMarkers, &QAbstractButton::clicked, this, [this] { m_doc.clearAllMarkers(m_ask); });
    connect(m_nudgeLeft, &StepButton::step, this, [this] { nudgeSelectedMarkers(m_doc, -nudgeAmountMs()); });
    connect(m_nudgeRight, &StepButton::step, this, [this] { nudgeSelectedMarkers(m_doc, nudgeAmountMs()); });
    connect(m_store, &QAbstractButton::clicked, this, [this] { m_doc.storeMarkers(m_ask); });

    connect(m_moveCaption, &QAbstractButton::clicked, this, [this] { m_moveMenu->popupBelow(m_moveCaption); });
    connect(m_splitCaption, &QAbstractButton::clicked, this, [this] { m_splitMenu->popupBelow(m_splitCaption); });
    connect(m_nudgeCaption, &QAbstractButton::clicked, this, [this] { m_nudgeMenu->popupBelow(m_nudgeCaption); });
    connect(m_moveMenu, &ColumnMenu::triggered, this, [this](const QVariant &v) { setMoveLoopDivisor(v.toInt()); });
    connect(m_splitMenu, &ColumnMenu::triggered, this, [this](const QVariant &v) { setSplitCount(v.toInt()); });
    connect(m_nudgeMenu, &ColumnMenu::triggered, this,
            [this](const QVariant &v) { setNudgeMode(NudgeMode(v.toInt())); });
    refreshCaptions();
}

void LoopTools::setNudgeMode(NudgeMode mode)
{
    m_nudgeMode = mode;
    refreshCaptions();
}

int LoopTools::nudgeAmountMs() const
{
    const audio::ChannelInfo info = m_doc.player().channelInfo();
    return loopdeck::nudgeAmountMs(m_nudgeMode, m_waveform.model().bytesPerPixel(), int(info.rate),
                                   int(info.channels));
}

void LoopTools::setMoveLoopDivisor(int divisor)
{
    m_editor.loops().setMoveLoopDivisor(divisor);
    refreshCaptions();
}

void LoopTools::setSplitCount(int count)
{
    m_editor.loops().setSplitCount(count);
    refreshCaptions();
}

void LoopTools::refreshCaptions()
{
    const LoopOperations &loops = m_editor.loops();
    m_moveCaption->setText(LoopOperations::moveCaption(loops.moveLoopDivisor()));
    m_splitCaption->setText(QString::number(loops.splitCount()));
    m_nudgeCaption->setText(nudgeModeText(m_nudgeMode));
}

} // namespace loopdeck
