#pragma once

#include "export/ExportFormat.h"

#include <QDialog>

#include <array>

class QComboBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QSlider;

namespace loopdeck {

class ExportSettings;

// "Loopdeck-export settings": the rate and channels of each export format, the
// MP3 and WMA bitrates and the Ogg quality. The controls edit the settings
// model directly, so a change holds at once; "Apply" closes the window and
// "Reset all" puts the defaults back (the Ogg rate and channels excepted).
// settingsChanged() tells the owner to keep them.
//
// UI thread only.
class ExportSettingsWindow : public QDialog
{
    Q_OBJECT

public:
    ExportSettingsWindow(ExportSettings &settings, QWidget *parent = nullptr);

    // The controls show the model as it is now.
    void showSettings();

    QComboBox *rateBox(ExportFormat format) const { return m_rate[std::size_t(format)]; }
    QRadioButton *stereoButton(ExportFormat format) const { return m_stereo[std::size_t(format)]; }
    QRadioButton *monoButton(ExportFormat format) const { return m_mono[std::size_t(format)]; }
    QComboBox *mp3BitrateBox() const { return m_mp3Bitrate; }
    QComboBox *wmaBitrateBox() const { return m_wmaBitrate; }
    QSlider *oggQualitySlider() const { return m_quality; }
    QLabel *oggQualityLabel() const { return m_qualityLabel; }
    QPushButton *applyButton() const { return m_apply; }
    QPushButton *resetButton() const { return m_reset; }

Q_SIGNALS:
    void settingsChanged();

private:
    QWidget *makeGroup(ExportFormat format, const QString &caption);
    void changed();

    ExportSettings &m_settings;
    std::array<QComboBox *, 4> m_rate{};
    std::array<QRadioButton *, 4> m_stereo{};
    std::array<QRadioButton *, 4> m_mono{};
    QComboBox *m_mp3Bitrate = nullptr;
    QComboBox *m_wmaBitrate = nullptr;
    QSlider *m_quality = nullptr;
    QLabel *m_qualityLabel = nullptr;
    QPushButton *m_apply;
    QPushButton *m_reset;
    bool m_showing = false; // filling the controls: their signals change nothing
};

} // namespace loopdeck
