// Shared main of the test executables: a QCoreApplication exists for the whole
// run, as it does in the program (QSerialPort and the logging rules expect one).
#include <QCoreApplication>
#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    // With TZ unset, glibc re-reads the zone on every local-time conversion under a lock
    // ThreadSanitizer cannot see; a fixed TZ keeps the cycle thread's time stamps quiet.
    if (qEnvironmentVariableIsEmpty("TZ"))
        qputenv("TZ", ":/etc/localtime");
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
