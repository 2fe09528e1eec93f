// Entry point shared by the test programs that do not define their own: one
// QApplication for the whole program, then every test.
#include <gtest/gtest.h>

#include "support/helpers.h"

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    test_app();
    return RUN_ALL_TESTS();
}
