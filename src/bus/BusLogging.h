// Logging categories of the bus layer: zelvanor.bus for events, zelvanor.bus.hex
// for every frame on the wire (off by default; QT_LOGGING_RULES switches it on).
#pragma once

#include <QLoggingCategory>

namespace zelvanor {
Q_DECLARE_LOGGING_CATEGORY(lcBus)
Q_DECLARE_LOGGING_CATEGORY(lcBusHex)
} // namespace zelvanor
