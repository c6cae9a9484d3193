#include "support/TestEnvironment.h"

#include <gtk/gtk.h>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    vl::test::prepareProcessEnvironment();
    gtk_init();
    return RUN_ALL_TESTS();
}
