// LoopLiveView: what a loop did in the last cycle (its output, error and the three terms)
// and a small trend of its w, y and u channels over the last hours, for the operator who
// watches a loop work. GUI thread only.
#pragma once

#include "supervisor/ChannelViews.h"

#include <QGroupBox>

class QLabel;

namespace zelvanor {

class LoopTrend;
class Supervisor;

class LoopLiveView : public QGroupBox {
    Q_OBJECT
public:
    // Samples of the trend: three hours of one-minute cycles.
    static constexpr int kTrendSamples = 180;

    explicit LoopLiveView(const Supervisor &supervisor, QWidget *parent = nullptr);

    // Shows the loop at index as it stands now.
    void Show(int index);

    QLabel *OutputLabel() const { return values_[0]; }
    QLabel *ErrorLabel() const { return values_[1]; }
    QLabel *PTermLabel() const { return values_[2]; }
    QLabel *ITermLabel() const { return values_[3]; }
    QLabel *DTermLabel() const { return values_[4]; }
    LoopTrend *Trend() const { return trend_; }

private:
    const Supervisor &supervisor_;
    HistorySnapshot snapshot_; // the trend's channels, kept from one showing to the next
    QLabel *values_[5] = {};
    LoopTrend *trend_ = nullptr;
};

} // namespace zelvanor
