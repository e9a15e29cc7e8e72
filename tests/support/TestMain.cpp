// Shared main of the test executables: a QCoreApplication exists for the whole
// run, as it does in the program (QSerialPort and the logging rules expect one).
#include <QCoreApplication>
#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
