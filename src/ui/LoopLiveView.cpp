/*
 * Builds five selectable value labels and a trend; each Show takes a copy of the loop at index
 * from the supervisor, writes its output, error and three terms into the labels, then refills the
 * kept snapshot with the histories of the loop's w, y and u channels and hands the newest samples
 * of each to the trend.
 */
#include "ui/LoopLiveView.h"

#include "common/NumberText.h"
#include "supervisor/Supervisor.h"
#include "ui/LoopTrend.h"

#include <QFormLayout>
#include <QLabel>

#include <algorithm>
#include <cstdint>

namespace zelvanor {

namespace {

// The newest samples of a channel of the snapshot taken since its history was cleared; none
// for channel 0 or a channel the model does not know.
std::vector<double> recent(const HistorySnapshot &snapshot, std::size_t channel)
{
    // The count is capped at kTrendSamples and floored at zero, so 250 samples taken gives 180 and
    // a negative count gives an empty vector.
    const int taken = std::min(snapshot.taken[channel], LoopLiveView::kTrendSamples);
    const double *samples = snapshot.Channel(channel);
    return {samples, samples + std::max(taken, 0)};
}

} // namespace

LoopLiveView::LoopLiveView(const Supervisor &supervisor, QWidget *parent)
    : QGroupBox(QStringLiteral("Aktuální stav smyčky"), parent), supervisor_(supervisor)
{
    setObjectName(QStringLiteral("LoopLiveGroupBox"));
    auto *form = new QFormLayout(this);
    const char *const captions[5] = {"Výstup u", "Odchylka e", "Proporcionální", "Sumační", "Diferenční"};
    const char *const names[5] = {"LiveOutput", "LiveError", "LivePTerm", "LiveITerm", "LiveDTerm"};
    // Captions, names and values_ share one index, and that order must match the label accessors
    // in the header, where output is 0 and the D term is 4.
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
    // The loop is held by value, so every reading below comes from this one copy.
    const Regulator loop = supervisor_.Loop(index);
    const QChar separator = DefaultDecimalSeparator();
    const double values[5] = {loop.Output(), loop.Error(), loop.PTerm(), loop.ITerm(), loop.DTerm()};
    for (int i = 0; i < 5; ++i)
        // Six significant digits: a step's rounding noise (0.899999999999999) is no reading.
        values_[i]->setText(FormatReal(QString::number(values[i], 'g', 6).toDouble(), separator));
    supervisor_.CopyHistories({loop.WChannel(), loop.YChannel(), loop.UChannel()}, snapshot_);
    trend_->SetSamples(recent(snapshot_, 0), recent(snapshot_, 1), recent(snapshot_, 2));
}

} // namespace zelvanor
