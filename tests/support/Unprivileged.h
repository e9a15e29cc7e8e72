// Runs the current test again as the user "nobody" when the tests run as root: root reads and
// writes every file whatever its mode, so a file its user may not read needs another user.
// Call from the test's own thread.
#pragma once

namespace zelvanor::test {

// True when this process is root and the current test has been run in a child as "nobody"
// (its outcome is reported here as failures); false when the caller runs the body itself.
bool RanAsUnprivilegedChild();

} // namespace zelvanor::test
