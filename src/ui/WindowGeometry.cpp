#include "ui/WindowGeometry.h"

#include "supervisor/Supervisor.h"

#include <QWidget>

namespace zelvanor {

void ApplyPlacement(QWidget &window, const WindowPlacement &placement)
{
    window.move(placement.x, placement.y);
    // A size below what the window's contents need is raised to that by the window itself.
    window.resize(placement.width, placement.height);
    if (placement.windowState == 2)
        window.setWindowState(Qt::WindowMaximized);
}

WindowPlacement PlacementOf(const QWidget &window)
{
    WindowPlacement placement;
    // The normal geometry, so that a maximised window comes back at its old place when
    // the operator restores it.
    const QRect normal = window.isMaximized() || window.isMinimized() ? window.normalGeometry() : window.geometry();
    placement.x = window.isMaximized() || window.isMinimized() ? normal.x() : window.x();
    placement.y = window.isMaximized() || window.isMinimized() ? normal.y() : window.y();
    placement.width = normal.width();
    placement.height = normal.height();
    placement.windowState = window.isMaximized() ? 2 : window.isMinimized() ? 1 : 0;
    return placement;
}

} // namespace zelvanor
