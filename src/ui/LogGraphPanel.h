// LogGraphPanel: one graph of the logged-data interpreter: the group "Graf N" with the value,
// time and date of a clicked point, the legend of its five lines, the chart and the popup
// menu that selects, enables and marks the lines. It draws what LogView computed and tells
// its owner what the operator did. GUI thread only.
#pragma once

#include "system/LogView.h"

#include <QGroupBox>

#include <array>

class QAction;
class QCPGraph;
class QCustomPlot;
class QLabel;
class QLineEdit;
class QMenu;

namespace zelvanor {

class LogGraphPanel : public QGroupBox {
    Q_OBJECT
public:
    static constexpr int kLines = LogView::kLines;
    static constexpr int kWidth = 1022;
    static constexpr int kHeight = 216;
    static constexpr int kChartWidth = 905;
    static constexpr int kChartHeight = 199;

    // number 1..3 names the graph ("Graf 1", "Chart1", "Series11"...).
    explicit LogGraphPanel(int number, QWidget *parent = nullptr);

    // Replaces every line by its points (x = k) and the legends; a drawn graph gets the
    // axis range computed for it, an undrawn one keeps its range. The horizontal axis
    // spans the records per view.
    void Draw(const LogView::Graph &graph, qsizetype recordsPerView);
    void SetLineWidth(int width);
    // The check marks of "Enabled" as the view's lines have them; no signal.
    void SetEnabledMarks(const std::array<bool, kLines> &enabled);
    // Hides the marks of every line and clears the "Marks" items.
    void HideMarks();
    void ShowRecord(const LogView::RecordTexts &texts);

    QCustomPlot *Chart() const { return chart_; }
    QCPGraph *Line(int line) const { return graphs_[line]; }
    QLabel *Legend(int line) const { return legends_[line]; }
    QLineEdit *ValueEdit() const { return value_; }
    QLineEdit *TimeEdit() const { return time_; }
    QLineEdit *DateEdit() const { return date_; }
    QMenu *PopupMenu() const { return menu_; }
    QAction *SelectAction(int line) const { return items_[line].select; }
    QAction *EnabledAction(int line) const { return items_[line].enabled; }
    QAction *MarksAction(int line) const { return items_[line].marks; }
    bool MarksVisible(int line) const;

signals:
    void selectRequested(int line);
    void enabledToggled(int line, bool enabled);
    // A click on point `index` of a line (0 = the first record in view).
    void pointClicked(int line, int index);
    void chartPressed(int x);

private:
    struct LineItems {
        QAction *select = nullptr;
        QAction *enabled = nullptr;
        QAction *marks = nullptr;
    };
    void buildChart();
    void buildMenu();

    int number_;
    QCustomPlot *chart_ = nullptr;
    std::array<QCPGraph *, kLines> graphs_{};
    std::array<QLabel *, kLines> legends_{};
    std::array<LineItems, kLines> items_{};
    QLineEdit *value_ = nullptr;
    QLineEdit *time_ = nullptr;
    QLineEdit *date_ = nullptr;
    QMenu *menu_ = nullptr;
};

} // namespace zelvanor
