// The main() of the Qt tests: one QApplication on the offscreen platform for every test.

#include "offscreen_application.h"

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    driftwell::ui::testing::OffscreenApplication application(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
