#pragma once

#include "ui/GlyphButton.h"

#include <QWidget>

#include <initializer_list>

class QLabel;

namespace loopdeck {

// The player section under the waveform: the transport, the looping switch, and
// the places of the speed, pitch and loop tools.
class PlayerSection : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kHeight = 56;

    explicit PlayerSection(QWidget *parent = nullptr);

    GlyphButton *openButton() const { return m_open; }
    GlyphButton *playButton() const { return m_play; }
    GlyphButton *pauseButton() const { return m_pause; }
    GlyphButton *stopButton() const { return m_stop; }
    GlyphButton *loopButton() const { return m_loop; }
    GlyphButton *trainerButton() const { return m_trainer; }

    // Where the speed and pitch tools and the loop tools go.
    QWidget *tempoArea() const { return m_tempoArea; }
    QWidget *loopToolsArea() const { return m_loopToolsArea; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    GlyphButton *m_open;
    GlyphButton *m_play;
    GlyphButton *m_pause;
    GlyphButton *m_stop;
    GlyphButton *m_loop;
    GlyphButton *m_trainer;
    QWidget *m_tempoArea;
    QWidget *m_loopToolsArea;
};

// Hint texts as written for the player; line breaks are shown as such.
QString hintText(const char16_t *text);

// A tool group of the player section: a caption with its hint over a row of
// controls (a null entry in the row is a gap).
QLabel *toolLabel(const QString &text, const QString &hint, QWidget *parent);
QWidget *toolGroup(QLabel *label, std::initializer_list<QWidget *> row, QWidget *parent, int spacing = 2);

} // namespace loopdeck
