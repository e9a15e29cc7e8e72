// `zelvanor log export FILE ...`: the records of a measured-data log as CSV from a terminal,
// streamed record by record so that memory stays flat on a log of any size. Runs on the
// calling thread.
#pragma once

#include <QStringList>

namespace zelvanor {

// Exit status: 0 done, 1 the log could not be read or the CSV not written, 2 a bad or
// missing option.
int RunLogCommand(const QStringList &arguments);

} // namespace zelvanor
