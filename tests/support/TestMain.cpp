// The one main() of every engine test binary.
#include "tests/fixtures/TempDir.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    kestrane::testing::prepareTestProcess();
    ::testing::InitGoogleTest(&argc, argv);
    const int status = RUN_ALL_TESTS();
    kestrane::testing::TempDir::removeProcessRoot();
    return status;
}
