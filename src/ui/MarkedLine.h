// MarkedLine: a chart line that can label its points with their values, in the colour of
// its line number (red, green, yellow, blue, white) on the graphs' dark background. Marks
// that would overlap the one before are left out, so a full line stays readable. GUI thread.
#pragma once

#include "common/NumberText.h"

#include <qcustomplot.h>

#include <array>
#include <limits>

namespace zelvanor {

inline QColor LineColour(int line)
{
    static const std::array<QColor, 5> colours = {QColor(255, 48, 48), QColor(0, 220, 0), QColor(255, 230, 0),
                                                  QColor(40, 140, 255), QColor(255, 255, 255)};
    return colours[static_cast<std::size_t>(line) % colours.size()];
}

class MarkedLine : public QCPGraph {
public:
    using QCPGraph::QCPGraph;
    bool marks = false;

protected:
    void draw(QCPPainter *painter) override
    {
        QCPGraph::draw(painter);
        if (marks && !mDataContainer->isEmpty())
            drawMarks(painter);
    }

private:
    static constexpr double kArrowLength = 8;

    void drawMarks(QCPPainter *painter) const
    {
        const QFontMetrics metrics(painter->font());
        const QChar separator = DefaultDecimalSeparator();
        double nextFreeX = -std::numeric_limits<double>::infinity();
        painter->setPen(pen());
        for (auto it = mDataContainer->constBegin(); it != mDataContainer->constEnd(); ++it) {
            const QPointF point = coordsToPixels(it->key, it->value);
            if (point.x() < nextFreeX)
                continue;
            const QString text = FormatReal(it->value, separator);
            QRectF box = metrics.boundingRect(text).adjusted(-2, -1, 2, 1);
            box.moveCenter(QPointF(point.x(), point.y() - kArrowLength - box.height() / 2));
            painter->setPen(pen().color());
            painter->drawLine(point, QPointF(point.x(), point.y() - kArrowLength));
            painter->setPen(Qt::black);
            painter->setBrush(QColor(255, 255, 225));
            painter->drawRect(box);
            painter->drawText(box, Qt::AlignCenter, text);
            nextFreeX = box.right() + box.width() / 2 + 4;
        }
    }
};

} // namespace zelvanor
