// The main() of the Qt tests: one QApplication on the offscreen platform for every test, with
// the per-user settings and data places pointed at a temporary directory, so no test reads or
// writes the user's own files.

#include "support/temp_dir.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv) {
    driftwell::support::TempDir home;
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("XDG_CONFIG_HOME", home.filePath("config").c_str(), 1);
    setenv("XDG_DATA_HOME", home.filePath("data").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", home.path().c_str(), 1);
    QApplication application(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
