/*
 * Builds the About window's version line and works out the icon window's side: with no widths the
 * side is 512 + 2 * 20 = 552, and a 2048-pixel icon gives 1024 + 40 = 1064.
 */
#include "presentation/about_panel.h"

#include <algorithm>

namespace driftwell::presentation {

std::string aboutVersionLine(std::string_view version, std::string_view buildDate) {
    std::string line = "Version ";
    line.append(version.empty() ? kFallbackVersion : version);
    line.append(" (").append(buildDate).append(")");
    return line;
}

int fullSizeIconWindowSide(const std::vector<int>& pixelWidths) {
    int widest = kIconWindowMinimumWidth;
    for (const int width : pixelWidths) {
        widest = std::max(widest, width);
    }
    return std::min(widest, kIconWindowMaximumWidth) + 2 * kIconWindowMargin;
}

} // namespace driftwell::presentation
