/*
 * Splits a logcat line into fields with two ICU regular expressions, to serve as a reference
 * result. The constructor compiles both patterns once and keeps the matchers, which parse() then
 * points at one line after another. As a matcher holds the state of its current match, one parser
 * object must not be used by two threads at once.
 */
#include "support/icu_reference_parser.h"

#include <stdexcept>
#include <unicode/regex.h>
#include <unicode/unistr.h>

namespace driftwell::support {

struct IcuReferenceParser::Matchers {
    std::unique_ptr<icu::RegexMatcher> bracketed;
    std::unique_ptr<icu::RegexMatcher> plain;
};

namespace {
std::unique_ptr<icu::RegexMatcher> compile(const char* pattern) {
    UErrorCode status = U_ZERO_ERROR;
    auto matcher = std::make_unique<icu::RegexMatcher>(icu::UnicodeString::fromUTF8(pattern), 0, status);
    if (U_FAILURE(status)) {
        throw std::runtime_error("cannot compile a logcat pattern");
    }
    return matcher;
}

std::string group(icu::RegexMatcher& m, int n) {
    UErrorCode status = U_ZERO_ERROR;
    std::string out;
    m.group(n, status).toUTF8String(out);
    return out;
}
} // namespace

IcuReferenceParser::IcuReferenceParser() : matchers_(std::make_unique<Matchers>()) {
    matchers_->bracketed = compile(kBracketedPattern);
    matchers_->plain = compile(kPlainPattern);
}

IcuReferenceParser::~IcuReferenceParser() = default;

std::optional<ReferenceFields> IcuReferenceParser::parse(std::string_view line) {
    // Must outlive the group() calls below: a matcher refers to the text given to reset() and does
    // not copy it.
    const icu::UnicodeString text = icu::UnicodeString::fromUTF8(
        icu::StringPiece(line.data(), static_cast<int32_t>(line.size())));
    UErrorCode status = U_ZERO_ERROR;
    auto& p1 = *matchers_->bracketed;
    p1.reset(text);
    // Tried first because the plain pattern accepts such a line too, with "Tag [app]" as its tag.
    // groupCount() leaves out group 0, the whole match, so seven captures give 7 + 1 = 8.
    if (p1.find(status) && p1.groupCount() + 1 >= 8) {
        ReferenceFields f;
        f.bracketed = true;
        f.timestamp = group(p1, 1);
        f.pid = group(p1, 2);
        f.tid = group(p1, 3);
        f.level = group(p1, 4);
        f.tag = group(p1, 5);
        f.app = group(p1, 6);
        f.message = group(p1, 7);
        return f;
    }
    // ICU calls do nothing when handed a failed status, so an error in the first search would
    // otherwise block the second.
    status = U_ZERO_ERROR;
    auto& p2 = *matchers_->plain;
    p2.reset(text);
    if (p2.find(status) && p2.groupCount() + 1 >= 7) {
        ReferenceFields f;
        f.timestamp = group(p2, 1);
        f.pid = group(p2, 2);
        f.tid = group(p2, 3);
        f.level = group(p2, 4);
        f.tag = group(p2, 5);
        f.message = group(p2, 6);
        return f;
    }
    return std::nullopt;
}

} // namespace driftwell::support
