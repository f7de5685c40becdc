#pragma once
// The main window's frame as it is kept in the settings: a rectangle in text form
// "{{x, y}, {w, h}}" with the origin at the bottom left of the primary screen and y growing
// upward, plus the clamping that brings a stored frame back onto the visible screen area.

#include <string>
#include <string_view>

namespace driftwell::store {

struct ScreenRect {
    double x = 0, y = 0, width = 0, height = 0;

    bool operator==(const ScreenRect&) const = default;
};

inline constexpr double kMinimumWindowWidth = 900;
inline constexpr double kMinimumWindowHeight = 500;

// "{{100, 200}, {1200, 700}}": each number in the shortest plain decimal form that reads back
// exactly; a component that is not a finite number is written as 0.
std::string rectangleText(const ScreenRect& rect);

// Reads the form rectangleText writes. White space may appear anywhere between the tokens and
// numbers may be signed, fractional or in exponent form. Anything else (missing braces, too
// few numbers, trailing text, infinities, NaN) gives the zero rectangle.
ScreenRect rectangleFromText(std::string_view text);

// The stored frame brought onto the visible area: width raised to minWidth, then lowered to
// the visible width; the same for the height. The origin is moved right/up onto the visible
// area, then back left/down so the frame does not overflow its right/top edge.
ScreenRect clampWindowFrame(ScreenRect stored, ScreenRect visible,
                            double minWidth = kMinimumWindowWidth,
                            double minHeight = kMinimumWindowHeight);

// Mirrors a rectangle vertically inside a band that starts at screenTop and is screenHeight
// tall: y becomes screenTop + screenHeight - y - height. It converts between y-down and y-up
// coordinates and is its own inverse.
ScreenRect flipVertical(ScreenRect rect, double screenTop, double screenHeight);

// Between the window system's coordinates (origin top left, y down) and the stored ones
// (origin at the bottom left of the primary screen, y up). primaryScreen is the primary
// screen's full geometry in window-system coordinates. Each undoes the other.
ScreenRect storedFrameFromScreen(ScreenRect screenRect, ScreenRect primaryScreen);
ScreenRect screenFrameFromStored(ScreenRect storedRect, ScreenRect primaryScreen);

} // namespace driftwell::store
