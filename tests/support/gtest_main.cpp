// Entry point shared by the test programs that do not define their own: one
// QApplication for the whole program, then every test.
#include <gtest/gtest.h>

#include "library/covers/covers.h"
#include "support/helpers.h"

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (qEnvironmentVariableIsEmpty("VELORA_BIN_DIR"))
        qputenv("VELORA_BIN_DIR", VELORA_TEST_BIN_DIR);
    if (qEnvironmentVariableIsEmpty("VELORA_SOURCE_DIR"))
        qputenv("VELORA_SOURCE_DIR", VELORA_TEST_SOURCE_DIR);
    init_cover_pipeline(argv[0], {});  // as start-up does, before any window; each test points it at its folder
    test_app();
    return RUN_ALL_TESTS();
}
