/*
 * Converts a window rectangle to and from its settings text, and fits a stored rectangle onto a
 * screen. Writing goes through appendNumber for each component, while reading runs a RectScanner
 * over the text from left to right and gives up at the first token that does not match. The
 * coordinate functions are plain arithmetic: the two conversions shift x by the primary screen's
 * left edge and share one vertical flip. Nothing here keeps state between calls or throws for
 * malformed text; bad input ends as zeros.
 */
#include "store/window_frame.h"

#include <charconv>
#include <cmath>
#include <optional>

namespace driftwell::store {

namespace {

void appendNumber(std::string& out, double value) {
    if (!std::isfinite(value) || value == 0) {
        value = 0; // also turns -0 into 0
    }
    // Plain decimals ("1000000", not "1e+06"), still the shortest that reads back exactly.
    char buffer[512];
    // The error code needs no check, because the longest fixed form of a double, a tiny fraction
    // with over 300 leading zeros, is still well under 512 characters.
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    out.append(buffer, result.ptr);
}

// A small cursor over the rectangle text; every read skips leading white space.
class RectScanner {
public:
    // Keeps only a view, so the characters must outlive the scanner.
    explicit RectScanner(std::string_view text) : text_(text) {}

    // Consumes c only on a match. After a mismatch the position has moved past white space but
    // still stands at the unexpected character.
    bool expect(char c) {
        skipSpace();
        if (pos_ < text_.size() && text_[pos_] == c) {
            ++pos_;
            return true;
        }
        return false;
    }

    // Yields nothing for text that is no number or a value out of double's range, and then leaves
    // the position at the start of the token.
    std::optional<double> number() {
        skipSpace();
        std::size_t start = pos_;
        if (start < text_.size() && text_[start] == '+') {
            ++start; // from_chars takes no plus sign
            // Without this check "+-5" would be read as -5, since from_chars accepts the minus
            // that follows the skipped plus.
            if (start < text_.size() && text_[start] == '-') {
                return std::nullopt;
            }
        }
        double value = 0;
        const char* first = text_.data() + start;
        const char* last = text_.data() + text_.size();
        const auto result = std::from_chars(first, last, value);
        // from_chars also parses "inf" and "nan" successfully, so the finite test is needed
        // besides the error code.
        if (result.ec != std::errc() || !std::isfinite(value)) {
            return std::nullopt;
        }
        pos_ = static_cast<std::size_t>(result.ptr - text_.data());
        return value;
    }

    bool atEnd() {
        skipSpace();
        return pos_ == text_.size();
    }

private:
    void skipSpace() {
        while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t' ||
                                       text_[pos_] == '\n' || text_[pos_] == '\r')) {
            ++pos_;
        }
    }

    std::string_view text_;
    std::size_t pos_ = 0;
};

// Reads "{a, b}".
bool readPair(RectScanner& scanner, double& a, double& b) {
    // a and b are assigned only once the closing brace has been read, so a failed pair leaves both
    // as they were.
    if (!scanner.expect('{')) {
        return false;
    }
    const auto first = scanner.number();
    if (!first || !scanner.expect(',')) {
        return false;
    }
    const auto second = scanner.number();
    if (!second || !scanner.expect('}')) {
        return false;
    }
    a = *first;
    b = *second;
    return true;
}

double finiteOrZero(double value) {
    return std::isfinite(value) ? value : 0;
}

} // namespace

std::string rectangleText(const ScreenRect& rect) {
    std::string text = "{{";
    appendNumber(text, rect.x);
    text += ", ";
    appendNumber(text, rect.y);
    text += "}, {";
    appendNumber(text, rect.width);
    text += ", ";
    appendNumber(text, rect.height);
    text += "}}";
    return text;
}

ScreenRect rectangleFromText(std::string_view text) {
    RectScanner scanner(text);
    ScreenRect rect;
    if (!scanner.expect('{') || !readPair(scanner, rect.x, rect.y) || !scanner.expect(',') ||
        !readPair(scanner, rect.width, rect.height) || !scanner.expect('}') || !scanner.atEnd()) {
        // A fresh rectangle rather than rect, which may already hold x and y when the second pair
        // fails.
        return ScreenRect{};
    }
    return rect;
}

// With a visible area of {0, 0, 1440, 800} and the default minimums, {100, 900, 600, 400} first
// grows to 900 by 500. Its x of 100 fits, but 900 + 500 passes 800, so y becomes 300.
ScreenRect clampWindowFrame(ScreenRect stored, ScreenRect visible, double minWidth,
                            double minHeight) {
    stored = {finiteOrZero(stored.x), finiteOrZero(stored.y), finiteOrZero(stored.width),
              finiteOrZero(stored.height)};
    double width = stored.width;
    if (width < minWidth) {
        width = minWidth;
    }
    // The visible limit comes after the minimum and so wins on a small screen: a visible width of
    // 800 gives 800, not 900. The shift of x below relies on this, as a wider frame would be
    // pushed past the left edge.
    if (width > visible.width) {
        width = visible.width;
    }
    double height = stored.height;
    if (height < minHeight) {
        height = minHeight;
    }
    if (height > visible.height) {
        height = visible.height;
    }
    double x = stored.x > visible.x ? stored.x : visible.x;
    if (x + width > visible.x + visible.width) {
        x = visible.x + visible.width - width;
    }
    double y = stored.y > visible.y ? stored.y : visible.y;
    if (y + height > visible.y + visible.height) {
        y = visible.y + visible.height - height;
    }
    return {x, y, width, height};
}

// In a band from 0 to 1080, a rectangle with y 100 and height 700 gets y 280, and a second flip
// gives 1080 - 280 - 700 = 100 again. Subtracting the height is what turns the top edge into the
// bottom edge.
ScreenRect flipVertical(ScreenRect rect, double screenTop, double screenHeight) {
    rect.y = screenTop + screenHeight - rect.y - rect.height;
    return rect;
}

ScreenRect storedFrameFromScreen(ScreenRect screenRect, ScreenRect primaryScreen) {
    screenRect.x -= primaryScreen.x;
    return flipVertical(screenRect, primaryScreen.y, primaryScreen.height);
}

ScreenRect screenFrameFromStored(ScreenRect storedRect, ScreenRect primaryScreen) {
    storedRect.x += primaryScreen.x;
    return flipVertical(storedRect, primaryScreen.y, primaryScreen.height);
}

} // namespace driftwell::store
