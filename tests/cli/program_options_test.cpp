// Every program answers --version and --help on standard output, without a display or device.

#include "base/build_info.h"
#include "support/child_process.h"
#include "support/test_environment.h"

#include <gtest/gtest.h>

#include <string>

namespace driftwell {
namespace {

TEST(ProgramOptions, AllThreeProgramsAnswerVersionAndHelp) {
    struct Program {
        std::string name;
        std::string path;
    };
    // The name is more than a label: it is the text expected in the version line and after usage:,
    // so it must match what the program calls itself.
    const Program programs[] = {{"driftwell", support::appPath()},
                                {"driftwell-cli", support::cliPath()},
                                {"driftwell-simdevice", support::simdevicePath()}};
    for (const Program& program : programs) {
        SCOPED_TRACE(program.name);
        // A missing path ends the whole test, so the programs after it in the list are not tried.
        ASSERT_FALSE(program.path.empty());
        const support::ChildResult version = support::runChild({program.path, "--version"});
        EXPECT_EQ(version.exitCode, 0);
        // An exact comparison, so any extra output fails.
        EXPECT_EQ(version.out, base::versionLine(program.name) + "\n");
        const support::ChildResult help = support::runChild({program.path, "--help"});
        EXPECT_EQ(help.exitCode, 0);
        // The usage text must come first, with nothing printed before it.
        EXPECT_EQ(help.out.rfind("usage: " + program.name, 0), 0u) << help.out;
        EXPECT_NE(help.out.find("--version"), std::string::npos) << help.out;
    }
}

} // namespace
} // namespace driftwell
