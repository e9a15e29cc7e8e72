// LoopTrend: a small chart of a loop's w, y and u over the last samples, newest at the
// right, each line scaled into one shared value range. GUI thread only.
#pragma once

#include <QWidget>

#include <vector>

namespace zelvanor {

class LoopTrend : public QWidget {
    Q_OBJECT
public:
    explicit LoopTrend(QWidget *parent = nullptr);

    // Samples newest first; an empty line is not drawn.
    void SetSamples(std::vector<double> w, std::vector<double> y, std::vector<double> u);
    const std::vector<double> &Line(int index) const { return lines_[index]; }

    QSize sizeHint() const override { return {220, 120}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::vector<double> lines_[3];
};

} // namespace zelvanor
