// The About window's version line and the full-size icon window's side.

#include "presentation/about_panel.h"

#include <gtest/gtest.h>

#include <vector>

namespace driftwell::presentation {
namespace {

// An empty version string is replaced by 1.0.0; the date is kept as given.
TEST(AboutPanel, VersionLineFallsBackTo100) {
    EXPECT_EQ(aboutVersionLine("2.1.0", "2026-06-21"), "Version 2.1.0 (2026-06-21)");
    EXPECT_EQ(aboutVersionLine("", "2026-06-21"), "Version 1.0.0 (2026-06-21)");
}

// The widest width is held to 512 through 1024 and then 40 is added: 700 gives 740, 2048 gives
// 1064. With no widths at all the lower bound applies, giving 552.
TEST(AboutPanel, IconWindowSideIsTheWidestRenderingBetween512And1024PlusMargins) {
    struct Case {
        std::vector<int> widths;
        int side;
    };
    const Case cases[] = {
        {{256}, 552},
        {{2048}, 1064},
        {{}, 552},
        {{16, 32, 128}, 552},
        {{512}, 552},
        {{513}, 553},
        {{16, 700, 64}, 740},
        {{1024}, 1064},
        {{1025, 16}, 1064},
        {{16, 32, 48, 64, 128, 256, 512, 1024}, 1064},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fullSizeIconWindowSide(c.widths), c.side) << ::testing::PrintToString(c.widths);
    }
}

} // namespace
} // namespace driftwell::presentation
