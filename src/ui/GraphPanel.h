// GraphPanel: one history graph: the chart with its five lines, the caption, the value,
// time and date of a clicked point, and the popup menu that selects, enables and marks the
// lines. It draws samples its owner hands it and writes the enabled flags straight into
// the owner's line bindings. GUI thread only.
#pragma once

#include "system/DisplaySettings.h"
#include "system/History.h"

#include <QWidget>

#include <array>
#include <span>

class QAction;
class QCPGraph;
class QCPRange;
class QCustomPlot;
class QLabel;
class QLineEdit;
class QMenu;

namespace zelvanor {

class GraphPanel : public QWidget {
    Q_OBJECT
public:
    static constexpr int kLines = DisplaySettings::kLines;
    static constexpr int kChartX = 104;
    static constexpr int kChartWidth = 745;
    static constexpr int kChartHeight = 125;
    static constexpr int kDefaultLineWidth = 2;

    // Samples of one line, newest first, at most kHistoryLength: only those taken since
    // the history was cleared. Empty when the line is not drawn; a NaN sample is left out.
    using LineSamples = std::span<const double>;

    // number 1..5 names the graph ("Graph 1"); labelTop is the caption's offset from the
    // chart's top. lines are the bindings the menu edits; they outlive the panel.
    GraphPanel(int number, int labelTop, DisplaySettings::Graph &lines, QWidget *parent = nullptr);
    ~GraphPanel() override;

    // Replaces every line by its samples (oldest left, newest right; the sample at history
    // position p has key 3499 - p) and, when any line was drawn, sets the value axis to
    // min - 10 % .. max + 10 % of the span and the hidden key axis to the longest line, so
    // that a history taken since a recent clear fills the width. A graph with no drawn line
    // keeps its previous ranges; a flat drawing (min = max = v) gets v - 1 .. v + 1 so
    // that the line runs through the middle. Returns whether any line was drawn.
    bool Draw(const std::array<LineSamples, kLines> &lines);
    // Tool tip of a line's points: the channel's name and address.
    void SetLineToolTip(int line, const QString &text);
    // The check marks of the "Enabled" items follow the bindings (after loading them).
    void SyncEnabledMarks();
    void SetLineWidth(int width);
    bool MarksVisible(int line) const;
    void ShowPoint(const QString &value, const QString &time, const QString &date, const QString &caption);

    int Number() const { return number_; }
    double AxisLower() const;
    double AxisUpper() const;
    QCustomPlot *Chart() const { return chart_; }
    QCPGraph *Line(int line) const;
    QLabel *Caption() const { return caption_; }
    QLineEdit *ValueEdit() const { return value_; }
    QLineEdit *TimeEdit() const { return time_; }
    QLineEdit *DateEdit() const { return date_; }
    QMenu *PopupMenu() const { return menu_; }
    QAction *SelectAction(int line) const { return items_[line].select; }
    QAction *EnabledAction(int line) const { return items_[line].enabled; }
    QAction *MarksAction(int line) const { return items_[line].marks; }

signals:
    // "Select" of line 0..4; the owner opens the channel picker for it.
    void selectRequested(int line);
    // A click on a point of line 0..4; position 0 is the newest sample.
    void pointClicked(int line, int position);
    // Any mouse button pressed in the chart, x within the chart.
    void chartPressed(int x);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct LineItems {
        QAction *select = nullptr;
        QAction *enabled = nullptr;
        QAction *marks = nullptr;
    };
    void buildChart();
    void buildMenu();
    void onPlottableClick(QCPGraph *graph, int dataIndex);
    bool showToolTip(const QPoint &pos, const QPoint &globalPos);

    int number_;
    DisplaySettings::Graph &lines_;
    QCustomPlot *chart_ = nullptr;
    std::array<QCPGraph *, kLines> graphs_{};
    std::array<QString, kLines> toolTips_;
    std::array<LineItems, kLines> items_{};
    QLabel *caption_ = nullptr;
    QLineEdit *value_ = nullptr;
    QLineEdit *time_ = nullptr;
    QLineEdit *date_ = nullptr;
    QMenu *menu_ = nullptr;
};

} // namespace zelvanor
