#include "store/window_frame.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace driftwell::store {
namespace {

TEST(WindowFrame, WritesRectangleTextInShortestForm) {
    EXPECT_EQ(rectangleText({100, 200, 1200, 700}), "{{100, 200}, {1200, 700}}");
    EXPECT_EQ(rectangleText({-12.5, 0.1, 900, 500.25}), "{{-12.5, 0.1}, {900, 500.25}}");
    EXPECT_EQ(rectangleText({-0.0, 0, 1e6, 1e-3}), "{{0, 0}, {1000000, 0.001}}");
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(rectangleText({nan, inf, -inf, 4}), "{{0, 0}, {0, 4}}");
}

TEST(WindowFrame, ReadsRectangleTextLeniently) {
    struct Case {
        const char* text;
        ScreenRect expected;
    };
    const Case cases[] = {
        {"{{100, 200}, {1200, 700}}", {100, 200, 1200, 700}},
        {"{{-40.5,-3},{901.25,499}}", {-40.5, -3, 901.25, 499}},
        {"  { { 1 ,2 } ,\t{ 3, 4 } }\n", {1, 2, 3, 4}},
        {"{{+5, 1e2}, {2.5E1, 0}}", {5, 100, 25, 0}},
        // Anything unreadable is the zero rectangle.
        {"", {}},
        {"garbage", {}},
        {"{{1, 2}, {3}}", {}},
        {"{{1, 2}, {3, 4}", {}},
        {"{{1, 2}, {3, 4}} tail", {}},
        {"{{1, 2} {3, 4}}", {}},
        {"{{x, 2}, {3, 4}}", {}},
        {"{{+-1, 2}, {3, 4}}", {}},
        {"{{nan, 2}, {3, 4}}", {}},
        {"{{1, inf}, {3, 4}}", {}},
        {"{{1, 2}, {3, 1e999}}", {}},
        {"100 200 1200 700", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(rectangleFromText(c.text), c.expected);
    }
    const ScreenRect odd{-1234.5678, 0.1, 1e-3, 98765.4321};
    EXPECT_EQ(rectangleFromText(rectangleText(odd)), odd);
}

TEST(WindowFrame, ClampsTheStoredFrameOntoTheVisibleArea) {
    // A 1440 × 875 visible area whose bottom edge sits 25 points above the screen's (a dock).
    const ScreenRect visible{0, 25, 1440, 875};
    struct Case {
        const char* label;
        ScreenRect stored;
        ScreenRect expected;
    };
    const Case cases[] = {
        {"fits as is", {100, 200, 1200, 700}, {100, 200, 1200, 700}},
        {"larger than the screen", {0, 0, 5000, 3000}, {0, 25, 1440, 875}},
        {"too small", {50, 60, 300, 200}, {50, 60, 900, 500}},
        {"left of the visible area", {-300, 100, 1000, 600}, {0, 100, 1000, 600}},
        {"below the visible area", {40, -200, 1000, 600}, {40, 25, 1000, 600}},
        {"overflows the right edge", {1000, 100, 1000, 600}, {440, 100, 1000, 600}},
        {"overflows the top edge", {10, 800, 1000, 600}, {10, 300, 1000, 600}},
        {"far off both ways", {99999, -99999, 1000, 600}, {440, 25, 1000, 600}},
        {"negative size", {10, 30, -5, -5}, {10, 30, 900, 500}},
        {"unreadable text", rectangleFromText("not a rectangle"), {0, 25, 900, 500}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(clampWindowFrame(c.stored, visible), c.expected);
    }

    // A visible area narrower than the minimum wins over the minimum.
    EXPECT_EQ(clampWindowFrame({0, 0, 300, 200}, {-800, 0, 800, 450}),
              (ScreenRect{-800, 0, 800, 450}));
    // A visible area away from the origin gets the unreadable frame at its bottom-left corner.
    EXPECT_EQ(clampWindowFrame({}, {1440, 100, 1920, 1080}), (ScreenRect{1440, 100, 900, 500}));
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(clampWindowFrame({nan, nan, nan, nan}, visible), (ScreenRect{0, 25, 900, 500}));
}

TEST(WindowFrame, ConvertsBetweenTopLeftAndStoredCoordinates) {
    // Primary screen 1920 × 1080 at the origin: a window 100 below the top edge, 300 tall,
    // has its bottom edge 680 above the screen's bottom.
    const ScreenRect primary{0, 0, 1920, 1080};
    const ScreenRect onScreen{50, 100, 800, 300};
    const ScreenRect stored = storedFrameFromScreen(onScreen, primary);
    EXPECT_EQ(stored, (ScreenRect{50, 680, 800, 300}));
    EXPECT_EQ(screenFrameFromStored(stored, primary), onScreen);

    // A primary screen that does not start at the origin of the virtual desktop.
    const ScreenRect shifted{200, -100, 1000, 800};
    const ScreenRect window{300, 0, 400, 200};
    const ScreenRect storedShifted = storedFrameFromScreen(window, shifted);
    EXPECT_EQ(storedShifted, (ScreenRect{100, 500, 400, 200}));
    EXPECT_EQ(screenFrameFromStored(storedShifted, shifted), window);

    EXPECT_EQ(flipVertical(flipVertical(window, 7, 900), 7, 900), window);
}

} // namespace
} // namespace driftwell::store
