#pragma once
// The About window without the toolkit: its texts, the sizes and gaps of its column, and the
// side of the full-size icon window.

#include <string>
#include <string_view>
#include <vector>

namespace driftwell::presentation {

inline constexpr std::string_view kAboutWindowTitle = "About Driftwell";
inline constexpr std::string_view kAboutName = "Driftwell";
inline constexpr std::string_view kAboutDescription = "Android Logcat Viewer";
inline constexpr std::string_view kAboutIconToolTip = "Click to view full size icon";
inline constexpr std::string_view kIconWindowTitle = "Driftwell Icon";
// The version shown when the build carries none.
inline constexpr std::string_view kFallbackVersion = "1.0.0";

// "Version 2.1.0 (2026-06-21)"; the version "1.0.0" when empty.
std::string aboutVersionLine(std::string_view version, std::string_view buildDate);

// The About window's column, in points, top to bottom. Each gap is measured from the bottom of
// the item above.
struct AboutLayout {
    static constexpr int kContentWidth = 320;
    static constexpr int kContentHeight = 324;
    static constexpr int kIconTop = 24;
    static constexpr int kIconSide = 96;
    static constexpr int kNameGap = 16;
    static constexpr int kVersionGap = 4;
    static constexpr int kDescriptionGap = 16;
    static constexpr int kLinkGap = 8;
    static constexpr int kCopyrightGap = 12;
    static constexpr int kBottomMargin = 20; // at least, below the copyright line
    static constexpr int kSideMargin = 20;   // every label, left and right

    static constexpr double kNamePoints = 18;
    static constexpr double kVersionPoints = 12;
    static constexpr double kDescriptionPoints = 13;
    static constexpr double kLinkPoints = 11;
    static constexpr double kCopyrightPoints = 10;
};

// The full-size icon window: the icon's largest pixel width, at least 512 and at most 1024,
// plus a 20-point margin on each side; the content is square.
inline constexpr int kIconWindowMinimumWidth = 512;
inline constexpr int kIconWindowMaximumWidth = 1024;
inline constexpr int kIconWindowMargin = 20;
int fullSizeIconWindowSide(const std::vector<int>& pixelWidths);

} // namespace driftwell::presentation
