/*
 * Paints a block diagram from lists of blocks, junctions, arrows and texts kept in logical canvas
 * units, and keeps child widgets placed on it at logical rectangles. Each Add call appends to its
 * list and schedules a repaint, and Place reparents the widget and runs relayout. relayout runs on
 * every resize and placement: it works out one scale and a centring offset, moves and re-fonts the
 * placed widgets and calls the hook. paintEvent applies the same scale and offset through the
 * painter's transform, so painted lines and placed widgets stay aligned.
 */
#include "ui/LoopDiagram.h"

#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>

#include <algorithm>
#include <cmath>

namespace zelvanor {

namespace {

constexpr double kJunctionRadius = 13;
constexpr double kArrowHead = 8;
constexpr double kTitleHeight = 20;

} // namespace

LoopDiagram::LoopDiagram(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("LoopDiagram"));
    // A font sized in pixels reports a point size of −1, so 9 points is used instead; every later
    // font size is derived from this base.
    baseFontSize_ = font().pointSizeF() > 0 ? font().pointSizeF() : 9;
    setAutoFillBackground(true);
}

QSize LoopDiagram::sizeHint() const
{
    return {static_cast<int>(kCanvasWidth), static_cast<int>(kCanvasHeight)};
}

QSize LoopDiagram::minimumSizeHint() const
{
    // At the minimum scale of 0.85 this is 1028 × 612 pixels, because the cast truncates 1210 ×
    // 0.85 = 1028.5 to 1028.
    return {static_cast<int>(kCanvasWidth * kMinimumScale), static_cast<int>(kCanvasHeight * kMinimumScale)};
}

void LoopDiagram::AddBlock(const QRectF &rect, const QString &title)
{
    blocks_.push_back({rect, title});
    update();
}

void LoopDiagram::AddJunction(const QPointF &centre, const QString &left, const QString &top, const QString &bottom)
{
    junctions_.push_back({centre, left, top, bottom});
    update();
}

void LoopDiagram::AddArrow(const QList<QPointF> &points, const QString &label)
{
    arrows_.push_back({points, label});
    update();
}

void LoopDiagram::AddText(const QPointF &at, const QString &text)
{
    texts_.push_back({at, text});
    update();
}

void LoopDiagram::Place(QWidget *widget, const QRectF &rect, const QString &caption)
{
    widget->setParent(this);
    placed_.push_back({widget, rect, caption});
    // The widget gets its geometry and font from the current scale at once, not only on the next
    // resize.
    relayout();
    widget->show();
}

QPointF LoopDiagram::toWidget(const QPointF &p) const
{
    return offset_ + p * scale_;
}

QRect LoopDiagram::ToWidget(const QRectF &rect) const
{
    // Both the corner and the size are scaled, then rounded to whole pixels by toRect.
    return QRectF(toWidget(rect.topLeft()), rect.size() * scale_).toRect();
}

void LoopDiagram::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    relayout();
}

void LoopDiagram::relayout()
{
    // The smaller of the two ratios keeps the whole canvas visible: a 1815 × 720 widget gives
    // min(1.5, 1.0) = 1.0 and a horizontal offset of (1815 − 1210) / 2 = 302.5. Below the floor of
    // 0.85 the picture stops shrinking, the offset clamps to 0 and the picture runs past the right
    // or bottom edge.
    scale_ = std::max(kMinimumScale, std::min(width() / kCanvasWidth, height() / kCanvasHeight));
    // The picture keeps its proportions and sits in the middle of any spare room.
    offset_ = QPointF(std::max(0.0, (width() - kCanvasWidth * scale_) / 2),
                      std::max(0.0, (height() - kCanvasHeight * scale_) / 2));
    QFont scaled = font();
    // Placed widgets' fonts grow with the scale but stop at 1.6 times the base.
    scaled.setPointSizeF(baseFontSize_ * std::min(scale_, 1.6));
    for (const Placed &p : placed_) {
        p.widget->setFont(scaled);
        p.widget->setGeometry(ToWidget(p.rect));
    }
    // This runs after every placed widget has its new geometry, so the hook can size parts of
    // those widgets to the same scale.
    if (relayoutHook_)
        relayoutHook_(scale_);
    update();
}

void LoopDiagram::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // This is the same transform as toWidget, so everything below is drawn in canvas units.
    painter.translate(offset_);
    painter.scale(scale_, scale_);
    // Texts in logical units: the font follows the scale with the painter.
    QFont text = font();
    // Dividing by the scale cancels the painter's scaling. At scale 2.0 the logical size is base ×
    // 1.6 / 2 = 0.8 × base, which shows as 1.6 × base on screen and matches the placed widgets'
    // fonts.
    text.setPointSizeF(baseFontSize_ * std::min(scale_, 1.6) / scale_);
    painter.setFont(text);
    const QPen line(palette().color(QPalette::WindowText), 1.4);
    const QColor blockFill = palette().color(QPalette::Base);
    const QColor titleFill = palette().color(QPalette::AlternateBase);

    painter.setPen(line);
    // Arrows are drawn first, so the blocks and junctions painted afterwards cover any line that
    // runs into them.
    for (const Arrow &a : arrows_) {
        // Fewer than two points give no segment and no direction for the head.
        if (a.points.size() < 2)
            continue;
        QPainterPath path(a.points.front());
        for (int i = 1; i < a.points.size(); ++i)
            path.lineTo(a.points[i]);
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(path);
        const QPointF tip = a.points.back();
        const QPointF from = a.points[a.points.size() - 2];
        // The head follows the direction of the last segment only.
        const double angle = std::atan2(tip.y() - from.y(), tip.x() - from.x());
        // The two back corners lie kArrowHead units behind the tip, 0.4 radians to either side of
        // the line.
        const QPointF left(tip.x() - kArrowHead * std::cos(angle - 0.4), tip.y() - kArrowHead * std::sin(angle - 0.4));
        const QPointF right(tip.x() - kArrowHead * std::cos(angle + 0.4), tip.y() - kArrowHead * std::sin(angle + 0.4));
        painter.setBrush(line.color());
        painter.drawPolygon(QPolygonF({tip, left, right}));
        if (!a.label.isEmpty()) {
            // The label sits in a 120 × 16 box centred on the first segment's midpoint, 18 units
            // above it.
            const QPointF mid = (a.points[0] + a.points[1]) / 2;
            painter.drawText(QRectF(mid.x() - 60, mid.y() - 18, 120, 16), Qt::AlignCenter, a.label);
        }
    }

    for (const Block &b : blocks_) {
        painter.setPen(line);
        painter.setBrush(blockFill);
        painter.drawRoundedRect(b.rect, 4, 4);
        // The title band is 20 units tall, drawn over the block's top and filled with the
        // alternate base colour.
        const QRectF title(b.rect.left(), b.rect.top(), b.rect.width(), kTitleHeight);
        painter.setBrush(titleFill);
        painter.drawRoundedRect(title, 4, 4);
        painter.drawText(title.adjusted(4, 0, -4, 0), Qt::AlignCenter, b.title);
    }

    for (const Junction &j : junctions_) {
        painter.setPen(line);
        painter.setBrush(blockFill);
        painter.drawEllipse(j.centre, kJunctionRadius, kJunctionRadius);
        // A cross through the circle, reaching 0.7 of the radius along each axis, marks the
        // summing junction.
        painter.drawLine(j.centre + QPointF(-kJunctionRadius * 0.7, -kJunctionRadius * 0.7),
                         j.centre + QPointF(kJunctionRadius * 0.7, kJunctionRadius * 0.7));
        painter.drawLine(j.centre + QPointF(-kJunctionRadius * 0.7, kJunctionRadius * 0.7),
                         j.centre + QPointF(kJunctionRadius * 0.7, -kJunctionRadius * 0.7));
        const double r = kJunctionRadius;
        // The left sign goes above and to the left of the circle; the top and bottom signs sit
        // just right of centre, above and below it.
        painter.drawText(QRectF(j.centre.x() - r - 16, j.centre.y() - r - 14, 14, 14), Qt::AlignCenter, j.left);
        painter.drawText(QRectF(j.centre.x() + 3, j.centre.y() - r - 16, 14, 14), Qt::AlignCenter, j.top);
        painter.drawText(QRectF(j.centre.x() + 3, j.centre.y() + r + 2, 14, 14), Qt::AlignCenter, j.bottom);
    }

    painter.setPen(line);
    for (const Text &t : texts_)
        painter.drawText(t.at, t.text);
    for (const Placed &p : placed_) {
        // A hidden widget's caption is left out with it, and a widget placed without a caption
        // gets none.
        if (p.caption.isEmpty() || p.widget->isHidden())
            continue;
        // The caption is right-aligned in a 120-unit box that ends 4 units to the left of the
        // widget.
        const QRectF label(p.rect.left() - 124, p.rect.top(), 120, p.rect.height());
        painter.drawText(label, Qt::AlignRight | Qt::AlignVCenter, p.caption);
    }
}

} // namespace zelvanor
