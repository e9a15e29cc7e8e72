// Window position, size and state to and from the settings file's form of them
// (WindowState 0 normal, 1 minimised, 2 maximised). GUI thread only.
#pragma once

class QWidget;

namespace zelvanor {

struct WindowPlacement;

// Moves and sizes the window; only the value 2 maximises it, any other gives the normal state.
void ApplyPlacement(QWidget &window, const WindowPlacement &placement);
WindowPlacement PlacementOf(const QWidget &window);

} // namespace zelvanor
