#include "ui/ShortcutsWindow.h"

#include <QCloseEvent>
#include <QFontDatabase>
#include <QFontInfo>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QStringList>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <span>

using namespace Qt::StringLiterals;

namespace loopdeck {

namespace {

struct Row
{
    const char16_t *text;
    const char16_t *key;
};

struct Section
{
    const char16_t *title;
    std::span<const Row> rows;
};

constexpr int kTitleIndent = 17;
constexpr int kKeyGap = 2; // blanks between a section's longest text and its keys

constexpr std::array kHelp{
    Row{u"Show hints window", u"F1"},
    Row{u"Show keyboad shortcuts", u"F3"},
};
constexpr std::array kPlayer{
    Row{u"Play/Pause", u"Space"},
    Row{u"Go to the beginning (restart)", u"X"},
    Row{u"Jump forward (3sec)", u"Right arrow"},
    Row{u"Jump backward(3sec)", u"Left arrow"},
    Row{u"Jump to next marker", u"Tab"},
    Row{u"Jump to previous marker", u"Backspace"},
    Row{u"Loop region at current position", u"Enter"},
};
constexpr std::array kWaveform{
    Row{u"Zoom out full", u"Esc"},
    Row{u"Rebuild waveform", u"F5"},
    Row{u"Invert selection color", u"I"},
    Row{u"Simple waveform", u"S"},
    Row{u"Hide markers (while key is down)", u"Q"},
    Row{u"Show waveform overview (zoom area)", u"Z"},
};
constexpr std::array kMarkers{
    Row{u"Insert marker at current position", u"M"},
    Row{u"Rename selected marker", u"F2"},
    Row{u"Delete selected marker", u"Del"},
    Row{u"Select all markers", u"Ctrl A"},
    Row{u"Deselect all markers", u"Ctrl D"},
    Row{u"Invert selection", u"Ctrl I"},
    Row{u"Undo marker change", u"Ctrl Z"},
    Row{u"Redo marker change", u"Ctrl Y"},
    Row{u"Store markers", u"Ctrl S"},
};
constexpr std::array kSpeedPitch{
    Row{u"Enable/Disable Speed (tempo) processing", u"T"},
    Row{u"Enable/Disable Pitch processing", u"P"},
    Row{u"Increase pitch", u"Page Up"},
    Row{u"Decrease pitch", u"Page down"},
    Row{u"Increase speed", u"Home"},
    Row{u"Decrease speed", u"End"},
    Row{u"Restart Speed/Pitch trainer", u"R"},
};
constexpr std::array kLooping{
    Row{u"Enable/Disable Looping", u"L"},
    Row{u"Move Loop forward", u"+ or F"},
    Row{u"Move Loop backward", u"- or B"},
    Row{u"Double Loop length", u"D"},
    Row{u"Halve Loop length", u"H"},
};
constexpr std::array kFileList{
    Row{u"Next song", u"Down arrow"},
    Row{u"Previous song", u"Up arrow"},
    Row{u"Remove from Recent list", u"Del"},
    Row{u"Select all files", u"Ctrl A"},
    Row{u"Deselect all files", u"Ctrl D"},
    Row{u"Invert selection", u"Ctrl I"},
};

const std::array<Section, 7> kCard{{
    {u"Help:", kHelp},
    {u"Player:", kPlayer},
    {u"Waveform:", kWaveform},
    {u"Markers:", kMarkers},
    {u"Speed/Pitch:", kSpeedPitch},
    {u"Looping:", kLooping},
    {u"File list:", kFileList},
}};

// Courier New where it exists (or the font the system maps to it); otherwise the
// system's fixed-pitch font, so the key columns stay straight.
QFont cardFont()
{
    QFont font(u"Courier New"_s);
    font.setStyleHint(QFont::TypeWriter);
    font.setPixelSize(12);
    if (!QFontInfo(font).fixedPitch()) {
        font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        font.setPixelSize(12);
    }
    return font;
}

} // namespace

QString ShortcutsWindow::cardText()
{
    QStringList lines;
    for (const Section &section : kCard) {
        if (!lines.isEmpty())
            lines.append(QString());
        lines.append(QString(kTitleIndent, u' ') + QString::fromUtf16(section.title));
        qsizetype keyColumn = 0;
        for (const Row &row : section.rows)
            keyColumn = std::max(keyColumn, QString::fromUtf16(row.text).size() + kKeyGap);
        for (const Row &row : section.rows)
            lines.append(QString::fromUtf16(row.text).leftJustified(keyColumn) + QString::fromUtf16(row.key));
    }
    return lines.join(u'\n');
}

void ShortcutsWindow::fitHeightTo(int height)
{
    const int fitted = std::clamp(height, 100, kClientSize.height());
    setFixedSize(kClientSize.width(), fitted);
    // A box cut short must scroll, so it stays enabled then, still without
    // focus or selection.
    const bool cut = fitted < kClientSize.height();
    m_text->setEnabled(cut);
    m_text->setFocusPolicy(Qt::NoFocus);
    m_text->setTextInteractionFlags(Qt::NoTextInteraction);
    m_text->setVerticalScrollBarPolicy(cut ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
}

ShortcutsWindow::ShortcutsWindow(QWidget *parent)
    : QWidget(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint
                          | Qt::WindowStaysOnTopHint)
{
    setWindowTitle(u"Loopdeck - Shortcuts"_s);
    setStatusTip(u"Loopdeck keyboard shortcuts"_s);
    // Shown beside the main window, which keeps the keyboard.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFixedSize(kClientSize);

    m_text = new QPlainTextEdit(this);
    m_text->setReadOnly(true);
    m_text->setEnabled(false);
    m_text->setFrameShape(QFrame::NoFrame);
    m_text->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_text->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_text->setFont(cardFont());
    m_text->setStatusTip(statusTip());
    // The box is disabled (nothing to select or type), yet reads as bright text.
    QPalette palette = m_text->palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setColor(group, QPalette::Base, QColor(0x42, 0x4A, 0x5A));
        palette.setColor(group, QPalette::Text, Qt::white);
    }
    m_text->setPalette(palette);
    m_text->setPlainText(cardText());

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_text);
}

void ShortcutsWindow::giveFocusBack()
{
    QWidget *target = m_focusTarget;
    if (!target)
        return;
    target->window()->activateWindow();
    target->setFocus(Qt::OtherFocusReason);
}

void ShortcutsWindow::closeEvent(QCloseEvent *event)
{
    QWidget::closeEvent(event);
    Q_EMIT closed();
}

// A key is not passed on: it only sends the focus home. That happens on its
// release, so the release does not reach the main window either (Space and X act
// on release there).
void ShortcutsWindow::keyPressEvent(QKeyEvent *event) { event->accept(); }

void ShortcutsWindow::keyReleaseEvent(QKeyEvent *event)
{
    event->accept();
    giveFocusBack();
}

// Releases over the disabled text box arrive here too.
void ShortcutsWindow::mouseReleaseEvent(QMouseEvent *)
{
    giveFocusBack();
}

} // namespace loopdeck
