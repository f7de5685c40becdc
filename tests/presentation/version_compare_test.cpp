// Dotted version comparison, as a table of pairs and their order.

#include "presentation/version_compare.h"

#include <gtest/gtest.h>

#include <string>

namespace driftwell::presentation {
namespace {

struct Case {
    std::string a;
    std::string b;
    int expected;
};

TEST(CompareVersion, OrdersDottedVersionsByTheirIntegerComponents) {
    const Case cases[] = {
        {"1.9", "1.10", -1},
        {"1.10", "1.9", 1},
        {"1.2", "1.2.0", 0},
        {"1.2.0", "1.2", 0},
        {"2.0", "2.0.0", 0},
        {"2.0", "2.0.1", -1},
        {"2.1.1", "2.1.0", 1},
        {"", "0", 0},
        {"", "", 0},
        {"", "0.0.1", -1},
        {"1b", "1", 0}, // leading digits only
        {"1b.2", "1.3", -1},
        {"beta", "0", 0}, // a word without digits is 0
        {"1.beta", "1.0", 0},
        {" 3", "3", 0}, // leading white space is skipped
        {"\t3.1", "3.1", 0},
        {"+2", "2", 0}, // an optional sign
        {"-1", "0", -1},
        {"1.-1", "1.0", -1},
        {"1 .2", "1.2", 0}, // digits stop at the first non-digit
        {"01.002", "1.2", 0},
        {"1..2", "1.0.2", 0}, // an empty component is 0
        {"1.", "1", 0},
        {".5", "0.5", 0},
        {"10", "9.99.99", 1},
        {"99999999999999999999", "9223372036854775807", 0}, // saturates
        {"9223372036854775806", "9223372036854775807", -1},
        {"1.2.3.4.5", "1.2.3.4.6", -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(compareVersion(c.a, c.b), c.expected) << "'" << c.a << "' vs '" << c.b << "'";
        EXPECT_EQ(compareVersion(c.b, c.a), -c.expected) << "'" << c.b << "' vs '" << c.a << "'";
    }
}

} // namespace
} // namespace driftwell::presentation
