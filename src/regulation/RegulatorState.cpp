/*
 * Reports whether every carried field of a regulator state is a finite number; a single NaN or
 * infinity in any field makes it false.
 */
#include "regulation/RegulatorState.h"

#include <cmath>
#include <initializer_list>

namespace zelvanor {

bool RegulatorState::IsFinite() const
{
    for (double v : {error, errorPrev, pTerm, dTerm, iTerm, output, dFilter, dFilterPrev, wSignal, ySignal, wRawPrev,
                     yRawPrev, relay2State, relayNState})
        if (!std::isfinite(v))
            return false;
    return true;
}

} // namespace zelvanor
