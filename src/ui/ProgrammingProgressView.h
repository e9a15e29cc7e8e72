// What the service window shows of a firmware transfer: the label, the progress bar and
// the error box, in the words the operator knows. A pure function: any thread.
#pragma once

#include "system/SystemModel.h"

#include <QString>

namespace zelvanor {

struct ProgrammingProgressView {
    QString label{};    // empty: the label stays as it is
    int position = 0;   // progress bar position
    int maximum = 0;    // progress bar maximum; 0: unchanged
    QString errorBox{}; // shown in an error box when not empty
};

ProgrammingProgressView DescribeProgrammingProgress(const ProgrammingProgress &progress);

} // namespace zelvanor
