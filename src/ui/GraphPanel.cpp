/*
 * Shows one live history graph: a chart of kLines lines beside a caption and three read-only boxes
 * for a clicked point. The constructor lays out the widgets. buildChart then creates one
 * MarkedLine per line and wires chart clicks and presses to the panel's signals. buildMenu builds
 * the per-line Select, Enabled and Marks items, which write into the owner's bindings. Draw turns
 * newest-first samples into keys that put the newest sample at the right edge, and
 * onPlottableClick maps a clicked key back to its history position; tool tips come from an event
 * filter on the chart that picks the nearest line under the cursor.
 */
#include "ui/GraphPanel.h"

#include "common/NumberText.h"
#include "ui/GroupedTicker.h"
#include "ui/MarkedLine.h"

#include <QEvent>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QToolTip>
#include <qcustomplot.h>

#include <cmath>
#include <limits>

namespace zelvanor {

namespace {

constexpr int kEditWidth = 81;
constexpr int kEditHeight = 21;
// Builds one read-only box at the panel's left edge; Qt::NoFocus keeps keyboard focus out of it.
QLineEdit *displayEdit(QWidget *parent, int y)
{
    auto *edit = new QLineEdit(parent);
    edit->setReadOnly(true);
    edit->setFocusPolicy(Qt::NoFocus);
    edit->setGeometry(8, y, kEditWidth, kEditHeight);
    return edit;
}

} // namespace

GraphPanel::GraphPanel(int number, int labelTop, DisplaySettings::Graph &lines, QWidget *parent)
    : QWidget(parent), number_(number), lines_(lines)
{
    // The width reaches the chart's right edge (kChartX + kChartWidth), and the height leaves 10
    // pixels below the chart.
    resize(kChartX + kChartWidth, kChartHeight + 10);
    caption_ = new QLabel(QStringLiteral("Graph %1").arg(number), this);
    caption_->setObjectName(QStringLiteral("Label%1").arg(number));
    caption_->setGeometry(8, labelTop, kChartX - 12, 15);
    // The boxes stack 32 pixels apart, starting 16 pixels below the caption: with labelTop 0 they
    // sit at 16, 48 and 80.
    value_ = displayEdit(this, labelTop + 16);
    time_ = displayEdit(this, labelTop + 16 + 32);
    date_ = displayEdit(this, labelTop + 16 + 64);
    value_->setObjectName(QStringLiteral("View%11").arg(number));
    time_->setObjectName(QStringLiteral("View%12").arg(number));
    date_->setObjectName(QStringLiteral("View%13").arg(number));
    buildChart();
    buildMenu();
}

GraphPanel::~GraphPanel() = default;

void GraphPanel::buildChart()
{
    chart_ = new QCustomPlot(this);
    chart_->setObjectName(QStringLiteral("Chart%1").arg(number_));
    chart_->setGeometry(kChartX, 0, kChartWidth, kChartHeight);
    chart_->setInteractions({}); // no zooming, no panning
    chart_->setNoAntialiasingOnDrag(true);
    // Wide antialiased polylines of 3500 points cost several times more drawn as one path.
    chart_->setPlottingHint(QCP::phFastPolylines, true);
    chart_->setBackground(QColor(16, 16, 24));
    // A default locale with group separators turned off, so value labels read 12345 rather than
    // grouped, unless a ticker turns grouping back on.
    QLocale locale;
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    chart_->setLocale(locale);

    QCPAxis *x = chart_->xAxis;
    QCPAxis *y = chart_->yAxis;
    x->setVisible(false);
    // The key axis starts out spanning the whole history; Draw narrows it once samples exist.
    x->setRange(0, kHistoryLength - 1);
    x->grid()->setVisible(false);
    // Only the left margin follows the width of the tick labels; setMargins fixes the other three.
    chart_->axisRect()->setAutoMargins(QCP::msLeft);
    chart_->axisRect()->setMargins(QMargins(0, 4, 2, 4));
    y->setRange(0, 10);
    // Below the lines: a click on the leftmost point reaches the line, not the axis.
    y->setLayer(QStringLiteral("grid"));
    y->setBasePen(QPen(QColor(160, 160, 160)));
    y->setTickPen(QPen(QColor(160, 160, 160)));
    y->setSubTickPen(QPen(QColor(120, 120, 120)));
    y->setTickLabelColor(QColor(210, 210, 210));
    y->ticker()->setTickCount(4);
    y->grid()->setPen(QPen(QColor(70, 70, 80), 1, Qt::SolidLine));
    y->grid()->setSubGridVisible(true);
    y->grid()->setSubGridPen(QPen(QColor(110, 110, 110), 1, Qt::DotLine));
    y->grid()->setZeroLinePen(Qt::NoPen);
    // Only graph 1 labels its value axis with grouped thousands and at most one decimal; the other
    // graphs keep the default ticker under the ungrouped locale.
    if (number_ == 1) {
        auto ticker = QSharedPointer<GroupedTicker>::create();
        ticker->setTickCount(4);
        y->setTicker(ticker);
    }

    for (int j = 0; j < kLines; ++j) {
        // Each line is a MarkedLine so that its Marks menu item can switch its marks, and stNone
        // keeps the line from being selected.
        auto *line = new MarkedLine(x, y);
        line->setName(QStringLiteral("Series%1%2").arg(number_).arg(j + 1));
        line->setPen(QPen(LineColour(j), kDefaultLineWidth));
        line->setLineStyle(QCPGraph::lsLine);
        line->setScatterStyle(QCPScatterStyle::ssNone);
        line->setSelectable(QCP::stNone);
        graphs_[j] = line;
    }

    // qobject_cast gives null for a plottable that is not a QCPGraph, and null then matches no
    // line in onPlottableClick.
    connect(chart_, &QCustomPlot::plottableClick, this,
            [this](QCPAbstractPlottable *plottable, int dataIndex, QMouseEvent *) {
                onPlottableClick(qobject_cast<QCPGraph *>(plottable), dataIndex);
            });
    // Any press, on a line or not, reports its x in the chart's own coordinates.
    connect(chart_, &QCustomPlot::mousePress, this,
            [this](QMouseEvent *event) { emit chartPressed(static_cast<int>(event->position().x())); });
    // A right click opens the panel's menu at the cursor.
    chart_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(chart_, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &pos) { menu_->popup(chart_->mapToGlobal(pos)); });
    // Lets eventFilter take the chart's ToolTip events.
    chart_->installEventFilter(this);
}

void GraphPanel::buildMenu()
{
    menu_ = new QMenu(this);
    menu_->setObjectName(QStringLiteral("Graph%1PopupMenu").arg(number_));
    for (int j = 0; j < kLines; ++j) {
        const QString digits = QStringLiteral("%1%2").arg(number_).arg(j + 1);
        QMenu *sub = menu_->addMenu(QStringLiteral("Line %1").arg(j + 1));
        sub->setObjectName(QStringLiteral("Line") + digits);
        LineItems &items = items_[j];
        items.select = sub->addAction(QStringLiteral("Select"));
        items.select->setObjectName(QStringLiteral("Select") + digits);
        items.enabled = sub->addAction(QStringLiteral("Enabled"));
        items.enabled->setObjectName(QStringLiteral("Enabled") + digits);
        items.enabled->setCheckable(true);
        items.marks = sub->addAction(QStringLiteral("Marks"));
        items.marks->setObjectName(QStringLiteral("Marks") + digits);
        items.marks->setCheckable(true);
        // Select on any line but the first ticks its Enabled item first. If the tick changes, the
        // toggled handler sets the binding before selectRequested reaches the owner.
        connect(items.select, &QAction::triggered, this, [this, j] {
            if (j > 0)
                items_[j].enabled->setChecked(true);
            emit selectRequested(j);
        });
        connect(items.enabled, &QAction::toggled, this, [this, j](bool on) { lines_[j].enabled = j == 0 || on; });
        connect(items.marks, &QAction::toggled, this, [this, j](bool on) {
            // Marks changes only how the line is drawn; the queued replot draws once, on a later
            // pass of the event loop.
            static_cast<MarkedLine *>(graphs_[j])->marks = on;
            chart_->replot(QCustomPlot::rpQueuedReplot);
        });
    }
    // Line 1 is always drawn.
    items_[0].enabled->setEnabled(false);
    SyncEnabledMarks();
}

void GraphPanel::SyncEnabledMarks()
{
    lines_[0].enabled = true;
    for (int j = 0; j < kLines; ++j) {
        // Blocking toggled stops the copied mark from being written back into lines_ by the
        // handler.
        const QSignalBlocker block(items_[j].enabled);
        items_[j].enabled->setChecked(lines_[j].enabled);
    }
}

bool GraphPanel::Draw(const std::array<LineSamples, kLines> &lines)
{
    double minimum = 0;
    double maximum = 0;
    bool drawn = false;
    // The sample count of the longest line that gave at least one point; it sets the key range
    // below.
    int longest = 0;
    for (int j = 0; j < kLines; ++j) {
        const LineSamples samples = lines[j];
        QVector<QCPGraphData> points;
        points.reserve(static_cast<qsizetype>(samples.size()));
        // Samples beyond kHistoryLength are ignored.
        const int n = std::min(static_cast<int>(samples.size()), kHistoryLength);
        // One pass from the oldest sample to the newest, keeping the extremes as it goes.
        // The key is the history position mirrored, so the newest sample is always at the
        // right edge and a click maps back to its position whatever the line's length.
        for (int p = n - 1; p >= 0; --p) {
            const double v = samples[p];
            // A NaN adds no point, so the line joins its neighbours across the gap in keys.
            if (std::isnan(v))
                continue;
            // The first non-NaN value of any line seeds both extremes; if every value is NaN,
            // drawn stays false.
            if (!drawn) {
                minimum = maximum = v;
                drawn = true;
            }
            minimum = std::min(minimum, v);
            maximum = std::max(maximum, v);
            // The newest sample (p = 0) gets key kHistoryLength - 1, p = 1 the key before it, and
            // so on, so keys rise as the loop runs.
            points.push_back(QCPGraphData(kHistoryLength - 1 - p, v));
        }
        if (!points.isEmpty())
            longest = std::max(longest, n);
        // A lone sample makes no line segment: a dot shows it until the next one comes.
        // Set only on a change: setting it at every redraw made a full redraw a third
        // slower (bench_GraphRedrawBench).
        const auto shape = points.size() == 1 ? QCPScatterStyle::ssDisc : QCPScatterStyle::ssNone;
        if (graphs_[j]->scatterStyle().shape() != shape)
            graphs_[j]->setScatterStyle(QCPScatterStyle(shape, 6));
        // The true flag tells QCustomPlot the keys are already sorted, which the loop above
        // guarantees.
        graphs_[j]->data()->set(points, true);
    }
    if (drawn) {
        // Example: min 2 and max 12 give span 10 and the range 1..13, while min = max = 5 gives
        // 4..6.
        const double span = maximum - minimum;
        if (span > 0)
            chart_->yAxis->setRange(minimum - 0.1 * span, maximum + 0.1 * span);
        else
            chart_->yAxis->setRange(minimum - 1, maximum + 1);
        // The samples taken so far fill the width, as a full history does; a single one
        // stands in the middle.
        if (longest > 1)
            chart_->xAxis->setRange(kHistoryLength - longest, kHistoryLength - 1);
        else
            chart_->xAxis->setRange(kHistoryLength - 2, kHistoryLength);
    }
    // Replots even when nothing was drawn, so lines that were emptied disappear while the ranges
    // stay as they were.
    chart_->replot(QCustomPlot::rpQueuedReplot);
    return drawn;
}

void GraphPanel::SetLineToolTip(int line, const QString &text)
{
    // An empty text turns the line's tool tip off, because showToolTip then returns false.
    toolTips_[line] = text;
}

void GraphPanel::SetLineWidth(int width)
{
    // Only the width changes; each line keeps its colour and style.
    for (QCPGraph *graph : graphs_) {
        QPen pen = graph->pen();
        pen.setWidth(width);
        graph->setPen(pen);
    }
    chart_->replot(QCustomPlot::rpQueuedReplot);
}

bool GraphPanel::MarksVisible(int line) const
{
    return static_cast<const MarkedLine *>(graphs_[line])->marks;
}

void GraphPanel::ShowPoint(const QString &value, const QString &time, const QString &date, const QString &caption)
{
    value_->setText(value);
    time_->setText(time);
    date_->setText(date);
    caption_->setText(caption);
}

double GraphPanel::AxisLower() const
{
    return chart_->yAxis->range().lower;
}

double GraphPanel::AxisUpper() const
{
    return chart_->yAxis->range().upper;
}

QCPGraph *GraphPanel::Line(int line) const
{
    return graphs_[line];
}

void GraphPanel::onPlottableClick(QCPGraph *graph, int dataIndex)
{
    for (int j = 0; j < kLines; ++j) {
        // Only a valid index on one of this panel's own lines counts.
        if (graphs_[j] != graph || dataIndex < 0 || dataIndex >= graph->dataCount())
            continue;
        // Undoes Draw's mirroring: key kHistoryLength - 1 gives position 0, the newest sample.
        const int k = static_cast<int>(graph->data()->at(dataIndex)->key);
        emit pointClicked(j, kHistoryLength - 1 - k);
    }
}

bool GraphPanel::eventFilter(QObject *watched, QEvent *event)
{
    // Every ToolTip event on the chart is consumed here. When no line is near the cursor, any tip
    // already shown is hidden.
    if (watched == chart_ && event->type() == QEvent::ToolTip) {
        const auto *help = static_cast<QHelpEvent *>(event);
        if (!showToolTip(help->pos(), help->globalPos()))
            QToolTip::hideText();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

bool GraphPanel::showToolTip(const QPoint &pos, const QPoint &globalPos)
{
    int best = -1;
    // Starts at the chart's selection tolerance, so only a line closer than that can win.
    // selectTest returns a negative distance for a miss.
    double bestDistance = chart_->selectionTolerance();
    QVariant bestDetails;
    for (int j = 0; j < kLines; ++j) {
        QVariant details;
        const double distance = graphs_[j]->selectTest(pos, false, &details);
        // Strict less-than keeps the lower line index on a tie.
        if (distance >= 0 && distance < bestDistance) {
            best = j;
            bestDistance = distance;
            bestDetails = details;
        }
    }
    if (best < 0 || toolTips_[best].isEmpty())
        return false;
    // For a graph, selectTest puts the nearest data point into details; the start of its range is
    // that point's index.
    const QCPDataSelection selection = bestDetails.value<QCPDataSelection>();
    QString text = toolTips_[best];
    if (!selection.isEmpty()) {
        const double value = graphs_[best]->data()->at(selection.dataRange().begin())->value;
        // The value is added as a second line under the line's own text.
        text += QStringLiteral("\nValue %1").arg(FormatReal(value, DefaultDecimalSeparator()));
    }
    QToolTip::showText(globalPos, text, chart_);
    return true;
}

} // namespace zelvanor
