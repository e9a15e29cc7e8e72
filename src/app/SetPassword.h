// `zelvanor --set-password`: asks for a new operator password twice on the terminal,
// without echo, and stores it in the settings file of the program directory.
#pragma once

#include <QString>

namespace zelvanor {

int RunSetPassword(const QString &programDir);

} // namespace zelvanor
