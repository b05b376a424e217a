#pragma once

#include <QWidget>

namespace loopdeck {

// The main waveform view: the textured surface the waveform, the play line and
// the markers are drawn on. Takes the keyboard focus so the player's keys reach
// the window.
class WaveformView : public QWidget
{
    Q_OBJECT

public:
    explicit WaveformView(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace loopdeck
