/*
 * Defines both bus categories: events log from info up, frame dumps only from warning up.
 */
#include "bus/BusLogging.h"

namespace zelvanor {
Q_LOGGING_CATEGORY(lcBus, "zelvanor.bus", QtInfoMsg)
Q_LOGGING_CATEGORY(lcBusHex, "zelvanor.bus.hex", QtWarningMsg)
} // namespace zelvanor
