/*
 * Shows one graph of the logged-data viewer: a group box with three read-only boxes for a clicked
 * record, a legend of coloured labels and a chart of kLines lines. The constructor lays out the
 * boxes and the legend, then buildChart and buildMenu create the lines, the click and press
 * signals and the per-line menu. The panel holds no bindings: Select and Enabled go to the owner
 * as signals, and SetEnabledMarks and HideMarks bring the menu back in line with the owner's view.
 * Draw only shows points, legends and ranges that LogView has already computed.
 */
#include "ui/LogGraphPanel.h"

#include "ui/GroupedTicker.h"
#include "ui/MarkedLine.h"

#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <qcustomplot.h>

namespace zelvanor {

namespace {

constexpr int kEditWidth = 89;
constexpr int kEditHeight = 21;
constexpr int kChartX = 110;
constexpr int kDefaultLineWidth = 2;

// Builds a named read-only box at the group's left edge that never takes keyboard focus.
QLineEdit *displayEdit(QWidget *parent, int y, const QString &name)
{
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(name);
    edit->setReadOnly(true);
    edit->setFocusPolicy(Qt::NoFocus);
    edit->setGeometry(8, y, kEditWidth, kEditHeight);
    return edit;
}

} // namespace

LogGraphPanel::LogGraphPanel(int number, QWidget *parent)
    : QGroupBox(QStringLiteral("Graf %1").arg(number), parent), number_(number)
{
    setObjectName(QStringLiteral("Graph%1GroupBox").arg(number));
    resize(kWidth, kHeight);
    // The boxes sit 24 pixels apart, at 16, 40 and 64; the legend starts at 90, below them.
    value_ = displayEdit(this, 16, QStringLiteral("View%11").arg(number));
    time_ = displayEdit(this, 40, QStringLiteral("View%12").arg(number));
    date_ = displayEdit(this, 64, QStringLiteral("View%13").arg(number));
    auto *legend = new QGroupBox(QStringLiteral("Legenda"), this);
    legend->setObjectName(QStringLiteral("Legend%1GroupBox").arg(number));
    // The legend fills the column left of the chart, from x 4 to kChartX - 4, and ends 6 pixels
    // above the group's bottom.
    legend->setGeometry(4, 90, kChartX - 8, kHeight - 96);
    // The chart's dark ground, so that every line colour, yellow and white too, reads.
    QPalette dark = legend->palette();
    dark.setColor(QPalette::Window, QColor(16, 16, 24));
    dark.setColor(QPalette::WindowText, QColor(210, 210, 210));
    legend->setPalette(dark);
    legend->setAutoFillBackground(true);
    for (int j = 0; j < kLines; ++j) {
        auto *label = new QLabel(legend);
        label->setObjectName(QStringLiteral("LegendLine%1%2").arg(number).arg(j + 1));
        label->setGeometry(6, 18 + 19 * j, kChartX - 20, 17);
        QPalette palette = label->palette();
        // Each label is drawn in its line's colour, so the legend also serves as the colour key.
        palette.setColor(QPalette::WindowText, LineColour(j));
        label->setPalette(palette);
        // Plain text, so a channel name is never rendered as rich text.
        label->setTextFormat(Qt::PlainText);
        legends_[j] = label;
    }
    buildChart();
    buildMenu();
}

void LogGraphPanel::buildChart()
{
    chart_ = new QCustomPlot(this);
    chart_->setObjectName(QStringLiteral("Chart%1").arg(number_));
    chart_->setGeometry(kChartX, 12, kChartWidth, kChartHeight);
    chart_->setInteractions({});
    chart_->setNoAntialiasingOnDrag(true);
    chart_->setPlottingHint(QCP::phFastPolylines, true);
    chart_->setBackground(QColor(16, 16, 24));
    QLocale locale;
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    chart_->setLocale(locale);
    QCPAxis *x = chart_->xAxis;
    QCPAxis *y = chart_->yAxis;
    x->setVisible(false);
    // Until the first Draw the key axis spans kDayRecords; Draw then sets it to the records per
    // view.
    x->setRange(0, LogView::kDayRecords);
    chart_->axisRect()->setAutoMargins(QCP::msLeft);
    chart_->axisRect()->setMargins(QMargins(0, 4, 2, 4));
    y->setRange(0, 10);
    y->setLayer(QStringLiteral("grid"));
    y->setBasePen(QPen(QColor(160, 160, 160)));
    y->setTickPen(QPen(QColor(160, 160, 160)));
    y->setSubTickPen(QPen(QColor(120, 120, 120)));
    y->setTickLabelColor(QColor(210, 210, 210));
    y->grid()->setPen(QPen(QColor(70, 70, 80), 1, Qt::SolidLine));
    y->grid()->setSubGridVisible(true);
    y->grid()->setSubGridPen(QPen(QColor(110, 110, 110), 1, Qt::DotLine));
    y->grid()->setZeroLinePen(Qt::NoPen);
    // Every graph here labels its values with grouped thousands and at most one decimal, over five
    // ticks.
    auto ticker = QSharedPointer<GroupedTicker>::create();
    ticker->setTickCount(5);
    y->setTicker(ticker);
    for (int j = 0; j < kLines; ++j) {
        auto *line = new MarkedLine(x, y);
        line->setName(QStringLiteral("Series%1%2").arg(number_).arg(j + 1));
        line->setPen(QPen(LineColour(j), kDefaultLineWidth));
        line->setLineStyle(QCPGraph::lsLine);
        line->setSelectable(QCP::stNone);
        graphs_[j] = line;
    }
    connect(chart_, &QCustomPlot::plottableClick, this,
            [this](QCPAbstractPlottable *plottable, int dataIndex, QMouseEvent *) {
                // A key is a record index within the view, so the clicked key is passed on as it
                // is. The index check drops clicks that carry no valid data point.
                for (int j = 0; j < kLines; ++j) {
                    if (graphs_[j] == plottable && dataIndex >= 0 && dataIndex < graphs_[j]->dataCount())
                        emit pointClicked(j, static_cast<int>(graphs_[j]->data()->at(dataIndex)->key));
                }
            });
    // Reports the press x in the chart's coordinates; the owner places its channel picker from it.
    connect(chart_, &QCustomPlot::mousePress, this,
            [this](QMouseEvent *event) { emit chartPressed(static_cast<int>(event->position().x())); });
    chart_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(chart_, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &pos) { menu_->popup(chart_->mapToGlobal(pos)); });
}

void LogGraphPanel::buildMenu()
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
        // Select and Enabled only notify the owner, whose view holds the enabled flags and the
        // rows.
        connect(items.select, &QAction::triggered, this, [this, j] { emit selectRequested(j); });
        connect(items.enabled, &QAction::toggled, this, [this, j](bool on) { emit enabledToggled(j, on); });
        // Marks stays inside the panel: it sets the line's flag and queues a replot.
        connect(items.marks, &QAction::toggled, this, [this, j](bool on) {
            static_cast<MarkedLine *>(graphs_[j])->marks = on;
            chart_->replot(QCustomPlot::rpQueuedReplot);
        });
    }
}

void LogGraphPanel::Draw(const LogView::Graph &graph, qsizetype recordsPerView)
{
    for (int j = 0; j < kLines; ++j) {
        const std::vector<double> &values = graph.values[static_cast<std::size_t>(j)];
        // Point k gets key k, so the first value of a line is the first record in view.
        QVector<QCPGraphData> points(static_cast<qsizetype>(values.size()));
        for (std::size_t k = 0; k < values.size(); ++k)
            points[static_cast<qsizetype>(k)] = QCPGraphData(static_cast<double>(k), values[k]);
        // A single point has no segment, so it gets a 6-pixel disc. The style is set only when the
        // shape changes.
        const auto shape = points.size() == 1 ? QCPScatterStyle::ssDisc : QCPScatterStyle::ssNone;
        if (graphs_[j]->scatterStyle().shape() != shape)
            graphs_[j]->setScatterStyle(QCPScatterStyle(shape, 6));
        graphs_[j]->data()->set(points, true);
        legends_[j]->setText(graph.legends[static_cast<std::size_t>(j)]);
    }
    // With 100 records per view the axis runs 0..100, so points fill from the left and a view
    // short of records leaves space on the right.
    chart_->xAxis->setRange(0, static_cast<double>(recordsPerView));
    // An undrawn graph keeps its last value range.
    if (graph.drawn)
        chart_->yAxis->setRange(graph.lower, graph.upper);
    chart_->replot(QCustomPlot::rpQueuedReplot);
}

void LogGraphPanel::SetLineWidth(int width)
{
    for (QCPGraph *graph : graphs_) {
        QPen pen = graph->pen();
        pen.setWidth(width);
        graph->setPen(pen);
    }
    chart_->replot(QCustomPlot::rpQueuedReplot);
}

void LogGraphPanel::SetEnabledMarks(const std::array<bool, kLines> &enabled)
{
    for (int j = 0; j < kLines; ++j) {
        // Blocking toggled keeps this copy from sending enabledToggled back to the owner.
        const QSignalBlocker block(items_[j].enabled);
        items_[j].enabled->setChecked(enabled[static_cast<std::size_t>(j)]);
    }
}

void LogGraphPanel::HideMarks()
{
    // Unchecking emits toggled only for items that were checked; their handlers clear the line's
    // marks and queue a replot.
    for (int j = 0; j < kLines; ++j)
        items_[j].marks->setChecked(false);
}

bool LogGraphPanel::MarksVisible(int line) const
{
    return static_cast<const MarkedLine *>(graphs_[line])->marks;
}

void LogGraphPanel::ShowRecord(const LogView::RecordTexts &texts)
{
    value_->setText(texts.value);
    time_->setText(texts.time);
    date_->setText(texts.date);
}

} // namespace zelvanor
