/*
 * When the tests run as root, this reruns the current test in a child started through setpriv,
 * with the kNobody user and group and no supplementary groups. The child runs only this test. Its
 * exit code and its test summary become failures here, and a true result tells the caller to skip
 * its own body.
 */
#include "support/Unprivileged.h"

#include "support/ChildProcess.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <unistd.h>

namespace zelvanor::test {

namespace {

constexpr const char *kSetpriv = "/usr/bin/setpriv";
constexpr const char *kNobody = "65534";

} // namespace

bool RanAsUnprivilegedChild()
{
    if (::geteuid() != 0)
        return false;
    const ::testing::TestInfo *test = ::testing::UnitTest::GetInstance()->current_test_info();
    // Selects only this test in the child, e.g. "--gtest_filter=Suite.Name".
    const std::string filter = std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
    char exe[PATH_MAX] = {};
    // readlink does not add a terminator; the zeroed buffer and the size less one leave one in
    // place.
    if (::readlink("/proc/self/exe", exe, sizeof exe - 1) <= 0) {
        ADD_FAILURE() << "cannot find this test program to run it as nobody";
        // Still true: the failure is recorded, and the caller must not run the body as root.
        return true;
    }
    ChildProcess child;
    if (!child.Start(kSetpriv, {std::string("--reuid=") + kNobody, std::string("--regid=") + kNobody, "--clear-groups",
                                "--", exe, filter})) {
        ADD_FAILURE() << "cannot start " << kSetpriv;
        return true;
    }
    // Wait first: the remaining output is to be read only once the child has ended.
    const auto code = child.WaitForExit(std::chrono::minutes(3));
    const std::string out = child.RemainingOutput();
    const std::string err = child.ErrorOutput();
    EXPECT_EQ(code, 0) << "as nobody:\n" << out << err;
    // An exit code of 0 alone does not show that the test ran; a filter matching nothing also
    // exits cleanly, so the summary line must report one passed test.
    EXPECT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << "as nobody:\n" << out << err;
    return true;
}

} // namespace zelvanor::test
