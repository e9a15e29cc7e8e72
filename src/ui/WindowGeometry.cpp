/*
 * Restores a window's stored position, size and state and reads them back for storing, with the
 * state codes 0 normal, 1 minimised and 2 maximised.
 */
#include "ui/WindowGeometry.h"

#include "supervisor/Supervisor.h"

#include <QWidget>

namespace zelvanor {

void ApplyPlacement(QWidget &window, const WindowPlacement &placement, QSize firstRunSize)
{
    window.move(placement.x, placement.y);
    const QSize needed = window.minimumSizeHint();
    const bool fits = placement.width >= needed.width() && placement.height >= needed.height();
    window.resize(fits ? QSize(placement.width, placement.height) : firstRunSize);
    if (placement.windowState == 2)
        window.setWindowState(Qt::WindowMaximized);
}

WindowPlacement PlacementOf(const QWidget &window)
{
    WindowPlacement placement;
    // The normal geometry, so that a maximised window comes back at its old place when
    // the operator restores it.
    const QRect normal = window.isMaximized() || window.isMinimized() ? window.normalGeometry() : window.geometry();
    // For a normal window x and y come from x() and y(), the same frame position that move() in
    // ApplyPlacement sets.
    placement.x = window.isMaximized() || window.isMinimized() ? normal.x() : window.x();
    placement.y = window.isMaximized() || window.isMinimized() ? normal.y() : window.y();
    placement.width = normal.width();
    placement.height = normal.height();
    placement.windowState = window.isMaximized() ? 2 : window.isMinimized() ? 1 : 0;
    return placement;
}

} // namespace zelvanor
