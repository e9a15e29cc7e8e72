#include "ui/LoopLiveView.h"

#include "common/NumberText.h"
#include "regulation/LoopTable.h"
#include "system/SystemModel.h"
#include "ui/LoopTrend.h"

#include <QFormLayout>
#include <QLabel>

#include <algorithm>
#include <cstdint>

namespace zelvanor {

namespace {

// The newest samples of a channel taken since its history was cleared; none for channel 0
// or a channel the model does not know.
std::vector<double> recent(const SystemModel &system, std::uint16_t channel)
{
    if (channel == 0)
        return {};
    std::vector<double> history(kHistoryLength);
    bool found = false;
    auto lock = system.ModelLock();
    if (!system.CopyChannelHistory(channel, history.data(), found) || !found)
        return {};
    const int taken = std::min(system.ChannelSampleCount(channel), LoopLiveView::kTrendSamples);
    history.resize(static_cast<std::size_t>(std::max(taken, 0)));
    return history;
}

} // namespace

LoopLiveView::LoopLiveView(const LoopTable &loops, const SystemModel &system, QWidget *parent)
    : QGroupBox(QStringLiteral("Aktuální stav smyčky"), parent), loops_(loops), system_(system)
{
    setObjectName(QStringLiteral("LoopLiveGroupBox"));
    auto *form = new QFormLayout(this);
    const char *const captions[5] = {"Výstup u", "Odchylka e", "Proporcionální", "Sumační", "Diferenční"};
    const char *const names[5] = {"LiveOutput", "LiveError", "LivePTerm", "LiveITerm", "LiveDTerm"};
    for (int i = 0; i < 5; ++i) {
        values_[i] = new QLabel(this);
        values_[i]->setObjectName(QLatin1String(names[i]));
        values_[i]->setTextInteractionFlags(Qt::TextSelectableByMouse);
        form->addRow(QString::fromUtf8(captions[i]), values_[i]);
    }
    trend_ = new LoopTrend(this);
    trend_->setToolTip(QStringLiteral("w, y and u of the loop's channels over the last %1 cycles").arg(kTrendSamples));
    form->addRow(trend_);
}

void LoopLiveView::Show(int index)
{
    const Regulator loop = loops_.Copy(index);
    const QChar separator = DefaultDecimalSeparator();
    const double values[5] = {loop.Output(), loop.Error(), loop.PTerm(), loop.ITerm(), loop.DTerm()};
    for (int i = 0; i < 5; ++i)
        values_[i]->setText(FormatReal(values[i], separator));
    trend_->SetSamples(recent(system_, loop.WChannel()), recent(system_, loop.YChannel()),
                       recent(system_, loop.UChannel()));
}

} // namespace zelvanor
