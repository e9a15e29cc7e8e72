/*
 * Draws three sample series as lines in one shared vertical scale, with a legend and the value
 * range in a strip along the top. SetSamples replaces all three series together and only schedules
 * a repaint. paintEvent first scans every finite sample for one common low and high. It then draws
 * the legend, which appears even when there is nothing to plot, and maps each series into the plot
 * area below the strip.
 */
#include "ui/LoopTrend.h"

#include "common/NumberText.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <limits>

namespace zelvanor {

namespace {

// Indexed in step with kNames and lines_: entry 0 is w, 1 is y, 2 is u.
const QColor kColours[3] = {QColor(0, 90, 200), QColor(0, 140, 60), QColor(200, 40, 30)};
const char *const kNames[3] = {"w", "y", "u"};

} // namespace

LoopTrend::LoopTrend(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("LoopTrend"));
    setMinimumSize(160, 90);
}

void LoopTrend::SetSamples(std::vector<double> w, std::vector<double> y, std::vector<double> u)
{
    // The vectors arrive by value, so a caller that moves its data in avoids a copy; update() only
    // queues the repaint.
    lines_[0] = std::move(w);
    lines_[1] = std::move(y);
    lines_[2] = std::move(u);
    update();
}

void LoopTrend::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), palette().color(QPalette::Base));
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawRect(rect().adjusted(0, 0, -1, -1));

    // Starting at +infinity and -infinity lets the first finite sample set both bounds; if no
    // sample is finite, low stays infinite and the early return below stops the drawing.
    double low = std::numeric_limits<double>::infinity();
    double high = -low;
    std::size_t longest = 0;
    for (const auto &line : lines_) {
        for (double v : line) {
            if (!std::isfinite(v))
                continue;
            low = std::min(low, v);
            high = std::max(high, v);
        }
        // Counts non-finite entries too, so every series is spaced by sample index, not by how
        // many of its samples can be drawn.
        longest = std::max(longest, line.size());
    }
    const QFontMetrics metrics(font());
    const int legend = metrics.height() + 2;
    // The legend names each colour; the range says what the height means.
    int x = 4;
    for (int i = 0; i < 3; ++i) {
        painter.setPen(kColours[i]);
        painter.drawText(x, metrics.ascent() + 1, QLatin1String(kNames[i]));
        x += metrics.horizontalAdvance(QLatin1String(kNames[i])) + 8;
    }
    // Fewer than two samples would make the longest - 1 divisor below zero.
    if (longest < 2 || !std::isfinite(low))
        return;
    // A flat range would divide by zero; all samples at 20 become 19.5 … 20.5, and the line runs
    // through the middle.
    if (high - low < 1e-9) {
        high += 0.5;
        low -= 0.5;
    }
    painter.setPen(palette().color(QPalette::WindowText));
    const QChar separator = DefaultDecimalSeparator();
    painter.drawText(QRect(x, 1, width() - x - 4, legend), Qt::AlignRight,
                     QStringLiteral("%1 … %2").arg(FormatReal(low, separator), FormatReal(high, separator)));
    // The plot sits below the legend strip, with a 4-pixel margin on the left and right.
    const QRectF plot(4, legend + 2, width() - 8, height() - legend - 6);
    for (int i = 0; i < 3; ++i) {
        const auto &line = lines_[i];
        QPainterPath path;
        bool drawing = false;
        for (std::size_t k = 0; k < line.size(); ++k) {
            // Newest sample at the right edge.
            const double px = plot.right() - plot.width() * static_cast<double>(k) / static_cast<double>(longest - 1);
            // A non-finite sample ends the current segment, so the next finite one starts with
            // moveTo and leaves a gap.
            if (!std::isfinite(line[k])) {
                drawing = false;
                continue;
            }
            const double py = plot.bottom() - plot.height() * (line[k] - low) / (high - low);
            if (drawing)
                path.lineTo(px, py);
            else
                path.moveTo(px, py);
            drawing = true;
        }
        painter.setPen(QPen(kColours[i], 1.5));
        painter.drawPath(path);
    }
}

} // namespace zelvanor
