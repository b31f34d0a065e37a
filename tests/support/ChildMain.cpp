// The main function of test programs that start children of their own (ChildProcess.h).

#include <gtest/gtest.h>

#include "support/ChildProcess.h"

int main(int argc, char** argv) {
    testsupport::runChildRoleIfAsked(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
