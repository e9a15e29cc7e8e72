/*
 * Scales the pause table by one factor and sleeps to a running absolute deadline, so time spent
 * between pauses is absorbed, not added.
 */
#include "bus/BusPacing.h"

#include <thread>

namespace zelvanor {

BusPacing BusPacing::Scaled(double factor) const
{
    auto scale = [factor](Duration d) {
        // The scaled count is truncated toward zero: factor 0.25 turns 2000 µs into 500 µs and 3
        // µs into 0.
        return Duration(static_cast<Duration::rep>(static_cast<double>(d.count()) * factor));
    };
    BusPacing p;
    p.afterByteWritten = scale(afterByteWritten);
    p.aroundDirectionSwitch = scale(aroundDirectionSwitch);
    p.betweenBytesRead = scale(betweenBytesRead);
    p.answerWait = scale(answerWait);
    p.matchWait = scale(matchWait);
    p.programmingWait = scale(programmingWait);
    p.serviceModeWait = scale(serviceModeWait);
    p.afterProgrammingWait = scale(afterProgrammingWait);
    p.applicationStartWait = scale(applicationStartWait);
    return p;
}

void Pacer::Pause(BusPacing::Duration d)
{
    const auto now = Clock::now();
    // Example: with the previous deadline 1 ms ago and d of 2 ms, the sleep lasts only 1 ms; had
    // it been 10 ms ago, the count restarts from now and sleeps 2 ms.
    if (deadline_ + d < now)
        deadline_ = now;
    deadline_ += d;
    if (d.count() > 0)
        std::this_thread::sleep_until(deadline_);
}

} // namespace zelvanor
