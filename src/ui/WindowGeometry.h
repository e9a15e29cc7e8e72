// Window position, size and state to and from the settings file's form of them
// (WindowState 0 normal, 1 minimised, 2 maximised). GUI thread only.
#pragma once

#include <QSize>

class QWidget;

namespace zelvanor {

struct WindowPlacement;

// Moves and sizes the window; only the value 2 maximises it, any other gives the normal state.
// A size the window's contents do not fit in (the first run's 100 x 100) gives firstRunSize,
// so that a window opened for the first time shows what it holds.
void ApplyPlacement(QWidget &window, const WindowPlacement &placement, QSize firstRunSize);
WindowPlacement PlacementOf(const QWidget &window);

} // namespace zelvanor
