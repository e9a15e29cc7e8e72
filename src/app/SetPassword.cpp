/*
 * Reads a new operator password twice from standard input, with the prompts on standard error. It
 * stores the password in the program directory's settings file only when both readings succeed and
 * match. Each failure prints a reason and returns 1 without writing.
 */
#include "app/SetPassword.h"

#include "settings/Password.h"
#include "settings/SettingsFile.h"

#include <QTextStream>

#include <cstdio>
#include <iostream>
#include <string>
#include <termios.h>
#include <unistd.h>

namespace zelvanor {

namespace {

// One line from standard input; echo is off while a terminal is attached.
bool readSecret(const char *prompt, QString &out)
{
    std::fputs(prompt, stderr);
    std::fflush(stderr);
    termios saved{};
    // Echo is turned off only when standard input is a terminal whose attributes could be read;
    // piped input is read as it is.
    const bool terminal = isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &saved) == 0;
    if (terminal) {
        termios quiet = saved;
        quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    std::string line;
    const bool ok = static_cast<bool>(std::getline(std::cin, line));
    if (terminal) {
        // The saved settings are restored even when reading failed. The newline stands in for the
        // one the user typed, which the disabled echo hid.
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        std::fputs("\n", stderr);
    }
    out = QString::fromStdString(line);
    return ok;
}

} // namespace

int RunSetPassword(const QString &programDir)
{
    QTextStream err(stderr);
    QString first, second;
    // End of input at either prompt ends the program with 1 before anything is compared.
    if (!readSecret("New password: ", first) || !readSecret("Retype new password: ", second)) {
        err << "zelvanor: no password given; nothing stored\n";
        return 1;
    }
    if (first != second) {
        err << "zelvanor: " << Password::kRetypeMismatch << "; nothing stored\n";
        return 1;
    }
    SettingsFile settings(SettingsFile::PathIn(programDir));
    Password password(settings);
    const PasswordChangeResult result = password.Store(first);
    if (!result.ok) {
        err << "zelvanor: " << result.message << '\n';
        return 1;
    }
    err << "zelvanor: password stored in " << settings.Path() << '\n';
    return 0;
}

} // namespace zelvanor
