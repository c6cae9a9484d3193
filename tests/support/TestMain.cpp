/*
 * Prepares the process environment once, then runs the tests.
 */
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    vl::test::prepareProcessEnvironment();
    return RUN_ALL_TESTS();
}
