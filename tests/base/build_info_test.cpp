// The build's version and date as the programs print them.

#include "base/build_info.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

namespace driftwell::base {
namespace {

TEST(BuildInfo, VersionIsDottedAndTheDateIsYearMonthDay) {
    EXPECT_TRUE(std::regex_match(std::string(programVersion()), std::regex(R"(\d+(\.\d+)*)")))
        << programVersion();
    EXPECT_TRUE(std::regex_match(std::string(buildDate()), std::regex(R"(\d{4}-\d{2}-\d{2})")))
        << buildDate();
    EXPECT_EQ(versionLine("driftwell-cli"), "driftwell-cli " + std::string(programVersion()) +
                                                " (" + std::string(buildDate()) + ")");
}

} // namespace
} // namespace driftwell::base
