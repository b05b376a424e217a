#include "audio/widgets/OutputDisplaySection.h"

#include "audio/widgets/LevelMeter.h"
#include "audio/widgets/OutputDisplayView.h"
#include "ui/Labels.h"

#include <QHBoxLayout>

namespace loopdeck {

OutputDisplaySection::OutputDisplaySection(OutputDisplay::StreamSource source, OutputDisplay::Drive drive,
                                           QWidget *parent)
    : QWidget(parent)
    , m_display(std::move(source), drive)
    , m_left(new LevelMeter(OutputDisplay::kMeterMax, this))
    , m_view(new OutputDisplayView(m_display, this))
    , m_right(new LevelMeter(OutputDisplay::kMeterMax, this))
{
    ui::setHint(*m_left, ui::hintText(u"Output level, left"));
    ui::setHint(*m_right, ui::hintText(u"Output level, right"));
    for (LevelMeter *m : {m_left, m_right})
        m->setFixedSize(m->sizeHint().width(), OutputDisplay::kHeight);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(3);
    row->addWidget(m_left);
    row->addWidget(m_view);
    row->addWidget(m_right);
    connect(&m_display, &OutputDisplay::levelsChanged, this, [this](int left, int right) {
        m_left->setLevel(left);
        m_right->setLevel(right);
    });
}

} // namespace loopdeck
