/*
 * Edits a draft copy of the export settings, with a group of controls for each format. A control's
 * handler writes its value to m_draft and calls showDraft(), which reloads the groups, so choices
 * that depend on another value stay in step. m_showing is set during that reload to keep the
 * handlers from answering it. Apply copies the draft to m_settings and announces it; Cancel closes
 * without doing so, and showSettings() starts the next visit from the stored values.
 */
#include "export/widgets/ExportSettingsWindow.h"

#include "export/ExportSettings.h"
#include "ui/Labels.h"
#include "ui/Theme.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace loopdeck {

namespace {

void fillKbps(QComboBox *box, const std::vector<int> &choices, int current)
{
    // clear() and addItem() move the current index; with signals blocked, those moves do not reach
    // the bitrate handler.
    const QSignalBlocker blocker(box);
    box->clear();
    for (int kbps : choices)
        box->addItem(u"%1 kbps"_s.arg(kbps), kbps);
    // Matched by the number stored with each item, not by its text; a value missing from the
    // choices selects nothing.
    box->setCurrentIndex(box->findData(current));
}

QPushButton *linkButton(const QString &text, const QString &hint, QWidget *parent)
{
    auto *b = new QPushButton(text, parent);
    b->setFlat(true);
    b->setCursor(Qt::PointingHandCursor);
    // Keeps Enter from pressing one of these buttons by default.
    b->setAutoDefault(false);
    b->setFont(theme::labelFont(12, true));
    b->setStyleSheet(u"QPushButton { color: %1; border: none; padding: 2px 8px; }"_s.arg(theme::kAccent.name()));
    ui::setHint(*b, hint);
    return b;
}

} // namespace

ExportSettingsWindow::ExportSettingsWindow(ExportSettings &settings, QWidget *parent)
    : QDialog(parent)
    , m_settings(settings)
    , m_draft(settings)
    , m_apply(linkButton(u"Apply"_s, u"Keep these settings for every export and close the window"_s, this))
    , m_reset(linkButton(u"Reset all"_s, u"Back to the defaults: WAV at the source's rate, the others at 44100 Hz, stereo, 128 kbps and quality 3"_s, this))
    , m_cancel(linkButton(u"Cancel"_s, u"Close the window without changing the settings"_s, this))
{
    setWindowTitle(u"Loopdeck-export settings"_s);
    setModal(true);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(10, 8, 10, 8);
    auto *heading = new QLabel(u"Set new format parameters:"_s, this);
    heading->setFont(theme::labelFont(12, true));
    column->addWidget(heading);
    auto *groups = new QGridLayout;
    groups->addWidget(makeGroup(ExportFormat::Wav, u"Wav settings"_s), 0, 0);
    groups->addWidget(makeGroup(ExportFormat::Mp3, u"Mp3 settings"_s), 0, 1);
    groups->addWidget(makeGroup(ExportFormat::Wma, u"Wma settings"_s), 1, 0);
    groups->addWidget(makeGroup(ExportFormat::Ogg, u"Ogg settings"_s), 1, 1);
    column->addLayout(groups);
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(m_apply);
    row->addWidget(m_reset);
    row->addWidget(m_cancel);
    column->addLayout(row);

    connect(m_apply, &QPushButton::clicked, this, [this] {
        // Stored before the signal, so a listener that saves the settings on settingsChanged()
        // finds the new values.
        m_settings = m_draft;
        Q_EMIT settingsChanged();
        accept();
    });
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_reset, &QPushButton::clicked, this, [this] {
        // Changes the draft alone: the defaults take effect with Apply, and Cancel still drops
        // them.
        m_draft.resetAll();
        showDraft();
    });
    // Has to follow the four makeGroup() calls, since showDraft() reaches into the controls of
    // every group.
    showSettings();
}

QWidget *ExportSettingsWindow::makeGroup(ExportFormat format, const QString &caption)
{
    // The enum value is the index into m_rate, m_stereo and m_mono, here and in showDraft(), so a
    // format's value must stay within those arrays.
    const std::size_t i = std::size_t(format);
    auto *group = new QGroupBox(caption, this);
    auto *grid = new QGridLayout(group);
    int line = 0;

    auto *rate = new QComboBox(group);
    // Filled before the signal is connected, so the first item becoming current does not write to
    // the draft.
    for (int hz : ExportSettings::rateChoices(format))
        rate->addItem(hz == ExportSettings::kSameAsSource ? u"Same as the source"_s : u"%1 Hz"_s.arg(hz), hz);
    m_rate[i] = rate;
    grid->addWidget(new QLabel(u"Sample rate:"_s, group), line, 0);
    grid->addWidget(rate, line++, 1);
    connect(rate, &QComboBox::currentIndexChanged, this, [this, format, rate] {
        if (m_showing)
            return;
        m_draft.setRate(format, rate->currentData().toInt());
        showDraft();
    });

    auto *stereo = new QRadioButton(u"Stereo"_s, group);
    auto *mono = new QRadioButton(u"Mono"_s, group);
    auto *pair = new QButtonGroup(group);
    // The ids are the channel counts, so idClicked hands setChannels() 2 or 1 directly.
    pair->addButton(stereo, 2);
    pair->addButton(mono, 1);
    m_stereo[i] = stereo;
    m_mono[i] = mono;
    auto *channels = new QHBoxLayout;
    channels->addWidget(stereo);
    channels->addWidget(mono);
    channels->addStretch(1);
    grid->addWidget(new QLabel(u"Channels:"_s, group), line, 0);
    grid->addLayout(channels, line++, 1);
    connect(pair, &QButtonGroup::idClicked, this, [this, format](int id) {
        if (m_showing)
            return;
        m_draft.setChannels(format, id);
        showDraft();
    });

    if (format == ExportFormat::Mp3 || format == ExportFormat::Wma) {
        auto *bitrate = new QComboBox(group);
        (format == ExportFormat::Mp3 ? m_mp3Bitrate : m_wmaBitrate) = bitrate;
        grid->addWidget(new QLabel(u"Bitrate:"_s, group), line, 0);
        grid->addWidget(bitrate, line++, 1);
        connect(bitrate, &QComboBox::currentIndexChanged, this, [this, format, bitrate] {
            // Index -1 means that no item is selected; its empty data would convert to a bitrate
            // of 0.
            if (m_showing || bitrate->currentIndex() < 0)
                return;
            const int kbps = bitrate->currentData().toInt();
            if (format == ExportFormat::Mp3)
                m_draft.setMp3Bitrate(kbps);
            else
                m_draft.setWmaBitrate(kbps);
            showDraft();
        });
    }

    if (format == ExportFormat::Ogg) {
        auto *note = new QLabel(u"Specify quality, between -1 (very low) and 10 (very high) instead of specifying a "
                                "particular bitrate. The default quality level is 3."_s,
                                group);
        note->setWordWrap(true);
        note->setMaximumWidth(260);
        grid->addWidget(note, line++, 0, 1, 2);
        m_quality = new QSlider(Qt::Horizontal, group);
        m_quality->setRange(-1, 10);
        m_quality->setPageStep(1);
        m_quality->setTickPosition(QSlider::TicksBelow);
        m_qualityLabel = new QLabel(group);
        m_qualityLabel->setMinimumWidth(20);
        auto *quality = new QHBoxLayout;
        quality->addWidget(m_quality, 1);
        quality->addWidget(m_qualityLabel);
        grid->addLayout(quality, line++, 0, 1, 2);
        connect(m_quality, &QSlider::valueChanged, this, [this](int value) {
            // Set before the m_showing test, so the number follows the slider for a drag and a
            // reload alike.
            m_qualityLabel->setText(QString::number(value));
            if (m_showing)
                return;
            m_draft.setOggQuality(value);
            showDraft();
        });
    }
    // The row below the last control takes the spare height, which keeps the controls at the top
    // when a neighbouring group is taller.
    grid->setRowStretch(line, 1);
    return group;
}

void ExportSettingsWindow::showSettings()
{
    m_draft = m_settings;
    showDraft();
}

void ExportSettingsWindow::showDraft()
{
    const ExportSettings &d = m_draft;
    // Without the flag, setCurrentIndex() and setValue() would run the handlers, which write to
    // the draft and call showDraft() again.
    m_showing = true;
    for (ExportFormat f : {ExportFormat::Wav, ExportFormat::Mp3, ExportFormat::Ogg, ExportFormat::Wma}) {
        const std::size_t i = std::size_t(f);
        m_rate[i]->setCurrentIndex(m_rate[i]->findData(d.rate(f)));
        m_stereo[i]->setEnabled(d.channelsAllowed(f, 2));
        m_mono[i]->setEnabled(d.channelsAllowed(f, 1));
        (d.channels(f) == 1 ? m_mono[i] : m_stereo[i])->setChecked(true);
    }
    fillKbps(m_mp3Bitrate, d.mp3BitrateChoices(), d.mp3Bitrate());
    fillKbps(m_wmaBitrate, d.wmaBitrateChoices(), d.wmaBitrate());
    m_quality->setValue(d.oggQuality());
    // valueChanged is silent when the value stays the same: a new slider stands at 0, so a quality
    // of 0 would otherwise leave the label blank.
    m_qualityLabel->setText(QString::number(d.oggQuality()));
    m_showing = false;
}

} // namespace loopdeck
