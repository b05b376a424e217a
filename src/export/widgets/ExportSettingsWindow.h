#pragma once

#include "export/ExportFormat.h"
#include "export/ExportSettings.h"

#include <QDialog>

#include <array>

class QComboBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QSlider;

namespace loopdeck {

// "Loopdeck-export settings": the rate and channels of each export format, the
// MP3 and WMA bitrates and the Ogg quality. The controls edit a draft of the
// settings; "Apply" puts the draft into the settings model and closes the
// window, and settingsChanged() tells the owner to keep them. "Cancel", Esc
// and the close button leave the model as it was. "Reset all" puts the
// defaults into the draft (the Ogg rate and channels excepted).
//
// UI thread only.
class ExportSettingsWindow : public QDialog
{
    Q_OBJECT

public:
    ExportSettingsWindow(ExportSettings &settings, QWidget *parent = nullptr);

    // The draft starts over from the model, and the controls show it.
    void showSettings();
    // What the controls show and Apply would keep.
    const ExportSettings &draft() const { return m_draft; }

    QComboBox *rateBox(ExportFormat format) const { return m_rate[std::size_t(format)]; }
    QRadioButton *stereoButton(ExportFormat format) const { return m_stereo[std::size_t(format)]; }
    QRadioButton *monoButton(ExportFormat format) const { return m_mono[std::size_t(format)]; }
    QComboBox *mp3BitrateBox() const { return m_mp3Bitrate; }
    QComboBox *wmaBitrateBox() const { return m_wmaBitrate; }
    QSlider *oggQualitySlider() const { return m_quality; }
    QLabel *oggQualityLabel() const { return m_qualityLabel; }
    QPushButton *applyButton() const { return m_apply; }
    QPushButton *resetButton() const { return m_reset; }
    QPushButton *cancelButton() const { return m_cancel; }

Q_SIGNALS:
    void settingsChanged();

private:
    QWidget *makeGroup(ExportFormat format, const QString &caption);
    // A control changed the draft: a rate may have changed the bitrates
    // offered or the channels allowed.
    void showDraft();

    ExportSettings &m_settings;
    ExportSettings m_draft;
    std::array<QComboBox *, 4> m_rate{};
    std::array<QRadioButton *, 4> m_stereo{};
    std::array<QRadioButton *, 4> m_mono{};
    QComboBox *m_mp3Bitrate = nullptr;
    QComboBox *m_wmaBitrate = nullptr;
    QSlider *m_quality = nullptr;
    QLabel *m_qualityLabel = nullptr;
    QPushButton *m_apply;
    QPushButton *m_reset;
    QPushButton *m_cancel;
    bool m_showing = false; // filling the controls: their signals change nothing
};

} // namespace loopdeck
