// Entry point shared by the test programs that do not define their own: one
// QApplication for the whole program, then every test.
#include <gtest/gtest.h>

#include "support/helpers.h"

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (qEnvironmentVariableIsEmpty("VELORA_BIN_DIR"))
        qputenv("VELORA_BIN_DIR", VELORA_TEST_BIN_DIR);
    if (qEnvironmentVariableIsEmpty("VELORA_SOURCE_DIR"))
        qputenv("VELORA_SOURCE_DIR", VELORA_TEST_SOURCE_DIR);
    test_app();
    return RUN_ALL_TESTS();
}
