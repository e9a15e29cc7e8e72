// GroupedTicker: value axis labels in the form "#,##0.#": thousands grouped, at most one
// decimal. GUI thread.
#pragma once

#include <qcustomplot.h>

#include <cmath>

namespace zelvanor {

class GroupedTicker : public QCPAxisTicker {
protected:
    QString getTickLabel(double tick, const QLocale &locale, QChar, int) override
    {
        QLocale grouped = locale;
        grouped.setNumberOptions(grouped.numberOptions() & ~QLocale::OmitGroupSeparator);
        const double tenths = std::round(tick * 10) / 10;
        const bool whole = tenths == std::trunc(tenths);
        return grouped.toString(tenths == 0 ? 0.0 : tenths, 'f', whole ? 0 : 1);
    }
};

} // namespace zelvanor
