// `zelvanor bus <command>`: the module commands from a terminal, for technicians on a
// machine without a display and for tests. Runs on the calling thread.
#pragma once

#include <QStringList>

namespace zelvanor {

// Exit status: 0 done, 1 the module did not answer (or answered short), 2 a bad or missing
// option, an unreadable settings file, or the port did not open.
int RunBusCommand(const QStringList &arguments);

} // namespace zelvanor
