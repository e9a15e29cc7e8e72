/*
 * Passes reports to one observer under a mutex; Active mirrors whether one is set.
 */
#include "bus/BusTrafficTap.h"

namespace zelvanor {

void BusTrafficTap::SetObserver(Observer observer)
{
    std::lock_guard lock(mutex_);
    observer_ = std::move(observer);
    active_.store(static_cast<bool>(observer_), std::memory_order_release);
}

void BusTrafficTap::Report(TrafficRecord record)
{
    std::lock_guard lock(mutex_);
    if (!observer_)
        return;
    // A record without a time gets the moment it is reported.
    if (!record.time.isValid())
        record.time = QDateTime::currentDateTime();
    observer_(record);
}

} // namespace zelvanor
