#pragma once

#include <QFontMetrics>
#include <QImage>
#include <QString>
#include <QWidget>

namespace loopdeck {

// The strip above the waveform: playback state, file name, length and position,
// redrawn on a refresh tick that changes any of them. While paused the word
// "Paused:" blinks (shown for the first 250 ms of every 510 ms cycle) without
// moving the file name.
class TitleBar : public QWidget
{
    Q_OBJECT

public:
    // Loading: playing, but waiting for the sound to be made (a MIDI file's
    // soundfont loading, or its synthesizer not yet where the play position is).
    enum class State { NoFile, Stopped, Playing, Stalled, Loading, Paused };

    struct Content
    {
        State state = State::NoFile;
        QString fileName;     // without its folder
        QString lengthText;   // the file's length
        QString positionText; // the play position

        bool operator==(const Content &) const = default;
    };

    static constexpr int kHeight = 26;
    static constexpr int kTickMs = 30;

    explicit TitleBar(QWidget *parent = nullptr);

    // One refresh tick: advances the blink cycle, and redraws if the picture changes.
    void tick(const Content &content);
    // Play and Pause restart the blink so the word shows at once.
    void restartBlink() { m_blinkCounter = 0; }
    int blinkCounter() const { return m_blinkCounter; }
    // True when the paused word is drawn on this tick.
    bool pausedWordShown() const { return m_content.state == State::Paused && m_blinkCounter < 250; }

    const QImage &picture() const { return m_buffer; }
    QSize sizeHint() const override { return {400, kHeight}; }

Q_SIGNALS:
    // The mouse over the bar (x in the bar's logical pixels); the loop tools use it.
    void mouseMoved(int x);
    void mouseLeft();
    void released(int x, Qt::MouseButton button);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    // Draws the picture; returns the part that changed.
    QRect render();
    // Everything but the position, into m_base; sets m_clockX.
    void renderBase(const QFontMetrics &fm, int clockRoom);

    // What the base picture shows; the position alone changes while playing.
    struct BaseKey
    {
        State state = State::NoFile;
        QString fileName;
        QString lengthText;
        bool wordShown = false;
        int clockRoom = 0;
        QSize pixels;
        qreal devicePixelRatio = 0;
        bool operator==(const BaseKey &) const = default;
    };

    Content m_content;
    int m_blinkCounter = 0;
    bool m_wordDrawn = false; // the picture shows the paused word
    QImage m_buffer; // device pixels
    QImage m_base;   // the picture without the position
    BaseKey m_baseKey;
    int m_clockX = 0; // where the position starts
    static constexpr int kClockSlack = 2;
};

} // namespace loopdeck
