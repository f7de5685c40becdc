/*
 * Converts stored values to the type a caller asks for and implements the in-memory table. Each
 * typed read calls the virtual objectForKey once and hands the result to the matching conversion,
 * so a store class gets all typed reads by supplying just the virtual methods. A value that cannot
 * be converted gives zero, false or something empty instead of an error. In the in-memory store
 * one mutex guards both the table and the flush count; it is held for a single call, so a presence
 * test followed by a read is two separate steps.
 */
#include "store/settings_store.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <type_traits>

namespace driftwell::store {

namespace {

constexpr std::int64_t kInt64Max = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kInt64Min = std::numeric_limits<std::int64_t>::min();

// A fixed set of characters: unlike isspace, it does not depend on the C locale and accepts
// negative char values.
bool isCSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::string_view skipSpace(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && isCSpace(text[i])) {
        ++i;
    }
    return text.substr(i);
}

// Leading white space, an optional sign, then as many digits as there are; saturates.
std::int64_t integerFromText(std::string_view text) {
    text = skipSpace(text);
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    // Accumulate as a negative number so that the minimum value fits.
    std::int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            break;
        }
        const int digit = c - '0';
        // Tests before multiplying, because signed overflow is undefined. Division truncates
        // toward zero, which for a negative number rounds up to the smallest value that still
        // fits. At -922337203685477580 the digit 8 passes and gives exactly the minimum, while the
        // digit 9 saturates.
        if (value < (kInt64Min + digit) / 10) {
            return negative ? kInt64Min : kInt64Max;
        }
        value = value * 10 - digit;
    }
    if (negative) {
        return value;
    }
    // The minimum has no positive counterpart, so negating it would overflow. The unsigned text
    // "9223372036854775808" arrives here and gives the maximum.
    return value == kInt64Min ? kInt64Max : -value;
}

// Locale-independent on purpose: a GUI toolkit may switch the C locale to one whose decimal
// separator is not '.'.
double doubleFromText(std::string_view text) {
    text = skipSpace(text);
    // from_chars accepts a minus sign but no plus, so the plus is removed first. Without the inner
    // test "+-5" would then be read as -5.
    if (!text.empty() && text[0] == '+') {
        text.remove_prefix(1);
        if (!text.empty() && text[0] == '-') {
            return 0.0;
        }
    }
    double value = 0.0;
    // Parsing stops at the first character that does not belong to the number. A text with no
    // number, or one out of range such as "1e999", sets ec and gives 0. "inf" and "nan" do parse,
    // so callers that need a finite number must test for it.
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    return result.ec == std::errc() ? value : 0.0;
}

// Casting NaN or an out-of-range double to an integer is undefined, so those cases are settled
// before the cast. The cast itself drops the fraction: -3.9 gives -3.
std::int64_t integerFromDouble(double value) {
    if (std::isnan(value)) {
        return 0;
    }
    // 2^63 is exact as a double; anything at or beyond it does not fit.
    if (value >= 9223372036854775808.0) {
        return kInt64Max;
    }
    if (value <= -9223372036854775808.0) {
        return kInt64Min;
    }
    return static_cast<std::int64_t>(value);
}

float floatFromDouble(double value) {
    // A finite double too large for a float is turned into infinity by hand, as narrowing it would
    // be undefined: 1e39 gives infinity. NaN and infinities pass through the cast.
    if (std::isfinite(value) && std::fabs(value) > std::numeric_limits<float>::max()) {
        return value > 0 ? std::numeric_limits<float>::infinity()
                         : -std::numeric_limits<float>::infinity();
    }
    return static_cast<float>(value);
}

// The number keeps its own type up to to_chars, so a float 0.1 gives "0.1"; widened to double
// first it would give "0.10000000149011612". The buffer has room for the longest result of the
// integer and floating types used here.
template <typename Number> std::string shortestText(Number value) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

// Only the first text is folded, and only A to Z, so the second must already be in lower case.
bool equalsIgnoringAsciiCase(std::string_view text, std::string_view lowered) {
    if (text.size() != lowered.size()) {
        return false;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c + ('a' - 'A'));
        }
        if (c != lowered[i]) {
            return false;
        }
    }
    return true;
}

} // namespace

// The lambda is compiled once for each alternative and matches exact types, so a bool never takes
// the integer branch. The last branch takes arrays and blobs.
std::int64_t integerFromValue(const SettingsValue& value) {
    return std::visit(
        [](const auto& v) -> std::int64_t {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::int64_t>) {
                return v;
            } else if constexpr (std::is_same_v<T, bool>) {
                return v ? 1 : 0;
            } else if constexpr (std::is_same_v<T, float> || std::is_same_v<T, double>) {
                return integerFromDouble(static_cast<double>(v));
            } else if constexpr (std::is_same_v<T, std::string>) {
                return integerFromText(v);
            } else {
                return 0;
            }
        },
        value);
}

bool boolFromValue(const SettingsValue& value) {
    return std::visit(
        [](const auto& v) -> bool {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, bool>) {
                return v;
            } else if constexpr (std::is_same_v<T, std::int64_t>) {
                return v != 0;
            } else if constexpr (std::is_same_v<T, float> || std::is_same_v<T, double>) {
                // NaN compares unequal to 0, so without the first test it would count as true.
                return !std::isnan(v) && v != 0;
            } else if constexpr (std::is_same_v<T, std::string>) {
                // Only leading white space is skipped: " yes" is true, but "yes " matches neither
                // word and has no digits, so it is false. The text "0.5" is false because its
                // integer reading stops at the point, although a stored number 0.5 is true.
                const std::string_view text = skipSpace(v);
                if (equalsIgnoringAsciiCase(text, "true") || equalsIgnoringAsciiCase(text, "yes")) {
                    return true;
                }
                return integerFromText(text) != 0;
            } else {
                return false;
            }
        },
        value);
}

double doubleFromValue(const SettingsValue& value) {
    return std::visit(
        [](const auto& v) -> double {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, bool>) {
                return v ? 1.0 : 0.0;
            } else if constexpr (std::is_same_v<T, std::int64_t> || std::is_same_v<T, float> ||
                                 std::is_same_v<T, double>) {
                // Large integers, beyond 2^53 in size, may be rounded to the nearest double.
                return static_cast<double>(v);
            } else if constexpr (std::is_same_v<T, std::string>) {
                return doubleFromText(v);
            } else {
                return 0.0;
            }
        },
        value);
}

float floatFromValue(const SettingsValue& value) {
    if (const auto* f = std::get_if<float>(&value)) {
        return *f;
    }
    // Other types go through double first, so the text "1e39" becomes infinity, while "1e999"
    // already fails as a double and gives 0.
    return floatFromDouble(doubleFromValue(value));
}

// None means the value is an array or a blob. An empty text is returned as such, so callers that
// treat it as unset must test for it themselves.
std::optional<std::string> textFromValue(const SettingsValue& value) {
    return std::visit(
        [](const auto& v) -> std::optional<std::string> {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::string>) {
                return v;
            } else if constexpr (std::is_same_v<T, bool>) {
                return std::string(v ? "1" : "0");
            } else if constexpr (std::is_same_v<T, std::int64_t> || std::is_same_v<T, float> ||
                                 std::is_same_v<T, double>) {
                return shortestText(v);
            } else {
                return std::nullopt;
            }
        },
        value);
}

std::vector<std::string> textArrayFromValue(const SettingsValue& value) {
    std::vector<std::string> texts;
    if (const auto* array = std::get_if<SettingsArray>(&value)) {
        for (const auto& element : *array) {
            if (const auto* text = std::get_if<std::string>(&element)) {
                texts.push_back(*text);
            }
        }
    }
    return texts;
}

SettingsBlob blobFromValue(const SettingsValue& value) {
    if (const auto* blob = std::get_if<SettingsBlob>(&value)) {
        return *blob;
    }
    return {};
}

std::int64_t SettingsStore::integerForKey(std::string_view key) const {
    const auto value = objectForKey(key);
    return value ? integerFromValue(*value) : 0;
}

bool SettingsStore::boolForKey(std::string_view key) const {
    const auto value = objectForKey(key);
    return value ? boolFromValue(*value) : false;
}

float SettingsStore::floatForKey(std::string_view key) const {
    const auto value = objectForKey(key);
    return value ? floatFromValue(*value) : 0.0f;
}

double SettingsStore::doubleForKey(std::string_view key) const {
    const auto value = objectForKey(key);
    return value ? doubleFromValue(*value) : 0.0;
}

std::string SettingsStore::stringForKey(std::string_view key) const {
    const auto value = objectForKey(key);
    if (!value) {
        return {};
    }
    // An absent key, a value without a text form and a stored empty text all look the same to the
    // caller. Where the difference matters, use objectForKey with textFromValue.
    return textFromValue(*value).value_or(std::string());
}

std::vector<std::string> SettingsStore::stringArrayForKey(std::string_view key) const {
    const auto value = objectForKey(key);
    return value ? textArrayFromValue(*value) : std::vector<std::string>();
}

SettingsBlob SettingsStore::dataForKey(std::string_view key) const {
    const auto value = objectForKey(key);
    return value ? blobFromValue(*value) : SettingsBlob();
}

void SettingsStore::setStringArray(std::string_view key, const std::vector<std::string>& values) {
    // An empty list is stored as an empty array, so the key is then present, not removed.
    SettingsArray array;
    array.reserve(values.size());
    for (const auto& text : values) {
        array.emplace_back(text);
    }
    setObject(key, std::move(array));
}

std::optional<SettingsValue> InMemorySettingsStore::objectForKey(std::string_view key) const {
    std::lock_guard lock(mutex_);
    // The map's transparent comparison lets a string_view be looked up without building a string.
    // The value is returned as a copy made under the lock, so later writes cannot change it.
    const auto it = values_.find(key);
    if (it == values_.end()) {
        return std::nullopt;
    }
    return it->second;
}

void InMemorySettingsStore::setObject(std::string_view key, SettingsValue value) {
    std::lock_guard lock(mutex_);
    // The key text is copied only for a new entry. An existing entry takes the new value even when
    // its type differs.
    const auto it = values_.find(key);
    if (it == values_.end()) {
        values_.emplace(std::string(key), std::move(value));
    } else {
        it->second = std::move(value);
    }
}

void InMemorySettingsStore::removeObjectForKey(std::string_view key) {
    std::lock_guard lock(mutex_);
    const auto it = values_.find(key);
    // Removing an absent key does nothing.
    if (it != values_.end()) {
        values_.erase(it);
    }
}

// This cannot report a failure, so the error text is left untouched.
bool InMemorySettingsStore::flush(std::string* /*error*/) {
    std::lock_guard lock(mutex_);
    ++flushCount_;
    return true;
}

// Returns a snapshot in the map's sorted key order; later changes to the store do not show in it.
std::vector<std::string> InMemorySettingsStore::keys() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> result;
    result.reserve(values_.size());
    for (const auto& entry : values_) {
        result.push_back(entry.first);
    }
    return result;
}

int InMemorySettingsStore::flushCount() const {
    std::lock_guard lock(mutex_);
    return flushCount_;
}

} // namespace driftwell::store
