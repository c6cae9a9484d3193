/*
 * Runs the UI tests, setting the environment before GTK starts and the watch before any test.
 */
#include "support/OutlivedWindows.h"
#include "support/TestEnvironment.h"

#include <gtk/gtk.h>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    vl::test::prepareProcessEnvironment();
    gtk_init();
    vl::test::watchWhatOutlivesWindows();
    return RUN_ALL_TESTS();
}
