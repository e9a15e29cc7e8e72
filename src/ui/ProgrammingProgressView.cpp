/*
 * Translates one firmware-transfer step into what the service window changes. Fields left at their
 * defaults mean "leave unchanged", following the struct's own rules.
 */
#include "ui/ProgrammingProgressView.h"

namespace zelvanor {

ProgrammingProgressView DescribeProgrammingProgress(const ProgrammingProgress &progress)
{
    using Step = ProgrammingProgress::Step;
    ProgrammingProgressView view;
    switch (progress.step) {
    case Step::Started: {
        // Example: serial 4660 gives "1234" (at least four upper-case hex digits), so the label
        // reads "0x1234  (4660)".
        const QString hex = QStringLiteral("%1").arg(progress.serial, 4, 16, QLatin1Char('0')).toUpper();
        view.label = QStringLiteral("Programming device serial number  0x%1  (%2)").arg(hex).arg(progress.serial);
        break;
    }
    case Step::FileOpenFailed:
        view.label = QStringLiteral("File open error");
        view.errorBox = view.label;
        break;
    case Step::Sending:
        view.position = progress.block;
        view.maximum = progress.blocks;
        break;
    case Step::Done:
        view.label = QStringLiteral("Done");
        break;
    }
    return view;
}

} // namespace zelvanor
