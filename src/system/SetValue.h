// SetValue: a constant set value or linking variable with a day and a night value and
// the history of what it carried, one sample per cycle. Not thread-safe: SystemModel's model
// lock guards the set-value table.
#pragma once

#include "system/History.h"

#include <QChar>
#include <QString>
#include <QStringList>
#include <cstdint>

namespace zelvanor {

class SetValue {
public:
    double dayValue = 0;
    double nightValue = 0;
    QString name = QStringLiteral("Default W Value");
    std::int32_t mode = 1; // the modules' mode word: 1 day, 2 night, others keep the newest

    // Value at a history position (0 newest); 0 outside the history.
    double HistoryValue(int position) const;
    // All kHistoryLength values, newest first.
    void CopyHistory(double *out) const;
    void ClearHistory();
    // Cycles sampled since the last clear, at most kHistoryLength.
    int SampleCount() const { return history_.Taken(); }
    // One sample older; the newest becomes the value of the mode (day or night), or
    // stays the previous newest with any other mode.
    void Sample();
    // A write through the channel moves both values and keeps their difference.
    void Write(double v);
    void SetValues(double day, double night);
    void SetName(const QString &text);
    void Read(QString &nameOut, double &day, double &night) const;
    void SetMode(std::int32_t m);
    // The set value's lines of the set values file: name, day value, night value.
    void SaveTo(QStringList &lines, QChar decimalSeparator) const;
    void SaveTo(QStringList &lines) const;
    // Reads them from line first on; a missing line or one that is not a number gives
    // the default (empty name, 0).
    void LoadFrom(const QStringList &lines, int first);

private:
    HistoryRing<double> history_;
};

} // namespace zelvanor
