// LoopDiagram: the block diagram of a regulation loop, painted in logical units on a fixed
// canvas and scaled to the widget's size, with the loop's edit fields placed on it at the
// blocks they set (they move and scale with the picture). GUI thread only.
#pragma once

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QWidget>

#include <functional>

namespace zelvanor {

class LoopDiagram : public QWidget {
    Q_OBJECT
public:
    static constexpr double kCanvasWidth = 1210;
    static constexpr double kCanvasHeight = 720;
    // Below this scale the widget asks for scroll bars instead of shrinking the fields.
    static constexpr double kMinimumScale = 0.85;

    explicit LoopDiagram(QWidget *parent = nullptr);

    // A block: a frame with its title at the top.
    void AddBlock(const QRectF &rect, const QString &title);
    // A summing junction; the signs are written at the inputs that enter at left, top
    // and bottom ("" for none).
    void AddJunction(const QPointF &centre, const QString &left, const QString &top, const QString &bottom);
    // A line through the points with an arrow head at the last one and an optional label
    // over its first segment.
    void AddArrow(const QList<QPointF> &points, const QString &label = {});
    void AddText(const QPointF &at, const QString &text);
    // Puts a child widget at a logical rectangle; the caption is painted to its left.
    void Place(QWidget *widget, const QRectF &rect, const QString &caption = {});

    double Scale() const { return scale_; }
    // Called after every relayout with the scale in force (for children that size their parts).
    void SetRelayoutHook(std::function<void(double)> hook) { relayoutHook_ = std::move(hook); }
    // The logical rectangle in widget pixels.
    QRect ToWidget(const QRectF &rect) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    struct Block {
        QRectF rect;
        QString title;
    };
    struct Junction {
        QPointF centre;
        QString left, top, bottom;
    };
    struct Arrow {
        QList<QPointF> points;
        QString label;
    };
    struct Text {
        QPointF at;
        QString text;
    };
    struct Placed {
        QWidget *widget;
        QRectF rect;
        QString caption;
    };
    void relayout();
    QPointF toWidget(const QPointF &p) const;

    QList<Block> blocks_;
    QList<Junction> junctions_;
    QList<Arrow> arrows_;
    QList<Text> texts_;
    QList<Placed> placed_;
    double scale_ = 1;
    QPointF offset_;
    double baseFontSize_ = 9;
    std::function<void(double)> relayoutHook_;
};

} // namespace zelvanor
