#pragma once
// The per-user preferences store: a key-value table of typed values. SettingsStore is the
// interface the program reads and writes its settings through; InMemorySettingsStore keeps the
// table in memory (tests, the command-line tool).

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace driftwell::store {

using SettingsBlob = std::vector<std::uint8_t>;
// One element of a stored array. Arrays written by the program hold texts only, but a store
// may hand back anything, so readers must cope with other elements.
using SettingsScalar = std::variant<std::int64_t, bool, float, double, std::string, SettingsBlob>;
using SettingsArray = std::vector<SettingsScalar>;
using SettingsValue =
    std::variant<std::int64_t, bool, float, double, std::string, SettingsArray, SettingsBlob>;

// Conversions used by the typed reads when the stored value has another type. They follow the
// platform preferences store:
// - integer: a bool gives 0/1; a float or double is truncated toward zero (NaN gives 0, values
//   beyond the range saturate); a text is parsed like a C integer (leading white space, an
//   optional sign, digits; "12px" gives 12, "3.7" gives 3, "abc" gives 0; overflow saturates);
//   an array or blob gives 0.
// - boolean: a number is true when not 0 (NaN is false); a text is true when it is "true" or
//   "yes" in any letter case, otherwise when its integer reading is not 0; array/blob false.
// - float/double: a bool gives 0/1, an integer converts; a text is parsed as a decimal number
//   (locale-independent, leading white space and sign allowed, "2.5pt" gives 2.5); otherwise 0.
//   A double outside the float range reads as an infinite float.
// - text: a text as is; an integer in decimal; a bool as "1"/"0"; a float or double in its
//   shortest round-trip form; an array or blob has no text form.
// - array of texts: the text elements of an array, in order, other elements dropped; any
//   other value gives an empty array.
// - blob: a blob as is; any other value gives an empty blob.
std::int64_t integerFromValue(const SettingsValue& value);
bool boolFromValue(const SettingsValue& value);
float floatFromValue(const SettingsValue& value);
double doubleFromValue(const SettingsValue& value);
std::optional<std::string> textFromValue(const SettingsValue& value);
std::vector<std::string> textArrayFromValue(const SettingsValue& value);
SettingsBlob blobFromValue(const SettingsValue& value);

class SettingsStore {
public:
    virtual ~SettingsStore() = default;

    // The stored object, or none when the key is absent (the presence test).
    virtual std::optional<SettingsValue> objectForKey(std::string_view key) const = 0;
    virtual void setObject(std::string_view key, SettingsValue value) = 0;
    virtual void removeObjectForKey(std::string_view key) = 0;
    // Writes pending changes to permanent storage now. False (with a reason) when that fails.
    virtual bool flush(std::string* error = nullptr) = 0;

    // Typed reads: an absent key gives 0, 0.0, false, "", an empty array or an empty blob;
    // a value of another type is converted as described above.
    std::int64_t integerForKey(std::string_view key) const;
    bool boolForKey(std::string_view key) const;
    float floatForKey(std::string_view key) const;
    double doubleForKey(std::string_view key) const;
    std::string stringForKey(std::string_view key) const;
    std::vector<std::string> stringArrayForKey(std::string_view key) const;
    SettingsBlob dataForKey(std::string_view key) const;

    void setInteger(std::string_view key, std::int64_t value) { setObject(key, value); }
    void setBool(std::string_view key, bool value) { setObject(key, value); }
    void setFloat(std::string_view key, float value) { setObject(key, value); }
    void setDouble(std::string_view key, double value) { setObject(key, value); }
    void setString(std::string_view key, std::string value) { setObject(key, std::move(value)); }
    void setStringArray(std::string_view key, const std::vector<std::string>& values);
    void setData(std::string_view key, SettingsBlob value) { setObject(key, std::move(value)); }
};

// A store that lives in memory only. Safe to use from any thread.
class InMemorySettingsStore final : public SettingsStore {
public:
    std::optional<SettingsValue> objectForKey(std::string_view key) const override;
    void setObject(std::string_view key, SettingsValue value) override;
    void removeObjectForKey(std::string_view key) override;
    // Nothing to write; counts the calls so callers that must flush can be checked.
    bool flush(std::string* error = nullptr) override;

    std::vector<std::string> keys() const;
    int flushCount() const;

private:
    mutable std::mutex mutex_;
    std::map<std::string, SettingsValue, std::less<>> values_;
    int flushCount_ = 0;
};

} // namespace driftwell::store
