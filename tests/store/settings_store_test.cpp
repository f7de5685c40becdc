/*
 * Checks the loose conversions of a SettingsValue into numbers, texts, arrays and blobs, and then
 * the in-memory store that holds such values by key. The conversion tests call free functions and
 * need no store. The store tests write through the typed setters and read back through the typed
 * getters, or through objectForKey where the held type or the absence of a key matters. The last
 * test runs the same store from several threads at once.
 */
#include "store/settings_store.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>

namespace driftwell::store {
namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// One value with its expected result from each of three conversions. They are listed side by side
// because they can disagree about the same value.
struct ConversionCase {
    const char* label;
    SettingsValue value;
    std::int64_t integer;
    bool boolean;
    double number;
};

// A text gives its leading number, so "12px" is 12, and no leading number gives 0. Its boolean is
// a separate reading: "TRUE" is true although its integer is 0, and "0.5" is false although its
// double is 0.5. Numbers too large for 64 bits stop at the nearest limit instead of wrapping.
TEST(SettingsValueConversion, ScalarsConvertLikeThePreferencesStore) {
    const ConversionCase cases[] = {
        {"int", std::int64_t{42}, 42, true, 42.0},
        {"int zero", std::int64_t{0}, 0, false, 0.0},
        {"negative int", std::int64_t{-7}, -7, true, -7.0},
        {"bool true", true, 1, true, 1.0},
        {"bool false", false, 0, false, 0.0},
        {"double truncates", 2.9, 2, true, 2.9},
        {"negative double truncates toward zero", -2.9, -2, true, -2.9},
        {"float", 6.5f, 6, true, 6.5},
        {"huge double saturates", 1e300, std::numeric_limits<std::int64_t>::max(), true, 1e300},
        {"negative huge saturates", -1e300, std::numeric_limits<std::int64_t>::min(), true, -1e300},
        {"text number", std::string("100000"), 100000, true, 100000.0},
        {"text with spaces and sign", std::string("  -42"), -42, true, -42.0},
        {"text with plus", std::string("+12"), 12, true, 12.0},
        {"text with trailing junk", std::string("12px"), 12, true, 12.0},
        {"text decimal", std::string("3.7"), 3, true, 3.7},
        {"text decimal below one", std::string("0.5"), 0, false, 0.5},
        {"text not a number", std::string("abc"), 0, false, 0.0},
        {"text empty", std::string(), 0, false, 0.0},
        {"text true", std::string("TRUE"), 0, true, 0.0},
        {"text yes", std::string("yes"), 0, true, 0.0},
        {"text no", std::string("NO"), 0, false, 0.0},
        {"text overflow saturates", std::string("99999999999999999999"),
         std::numeric_limits<std::int64_t>::max(), true, 1e20},
        {"text minimum", std::string("-9223372036854775808"),
         std::numeric_limits<std::int64_t>::min(), true, -9223372036854775808.0},
        {"text plus minus", std::string("+-5"), 0, false, 0.0},
        {"array", SettingsArray{std::int64_t{5}}, 0, false, 0.0},
        {"blob", SettingsBlob{1, 2}, 0, false, 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(integerFromValue(c.value), c.integer);
        EXPECT_EQ(boolFromValue(c.value), c.boolean);
        EXPECT_DOUBLE_EQ(doubleFromValue(c.value), c.number);
    }
}

// Casting NaN or infinity to an integer is undefined in C++, so the conversions need a fixed
// answer: NaN gives 0 and false, and infinity gives the largest integer.
TEST(SettingsValueConversion, NonFiniteNumbers) {
    EXPECT_EQ(integerFromValue(kNaN), 0);
    EXPECT_FALSE(boolFromValue(kNaN));
    EXPECT_EQ(integerFromValue(kInf), std::numeric_limits<std::int64_t>::max());
    // A double beyond the float range must not be cast blindly.
    EXPECT_TRUE(std::isinf(floatFromValue(1e300)));
    EXPECT_TRUE(std::isinf(floatFromValue(-1e300)));
    EXPECT_FLOAT_EQ(floatFromValue(std::string("2.5pt")), 2.5f);
}

TEST(SettingsValueConversion, TextForm) {
    EXPECT_EQ(textFromValue(std::string("abc")), "abc");
    EXPECT_EQ(textFromValue(std::int64_t{-12}), "-12");
    EXPECT_EQ(textFromValue(true), "1");
    EXPECT_EQ(textFromValue(1.5), "1.5");
    // The float must be written from its own precision. Widened to a double first, 0.1f would show
    // as 0.10000000149 and more digits.
    EXPECT_EQ(textFromValue(0.1f), "0.1");
    // Arrays and blobs have no text form, and nullopt keeps that apart from an empty text.
    EXPECT_EQ(textFromValue(SettingsArray{std::string("a")}), std::nullopt);
    EXPECT_EQ(textFromValue(SettingsBlob{1}), std::nullopt);
}

TEST(SettingsValueConversion, ArraysKeepOnlyTextsAndBlobsOnlyBlobs) {
    const SettingsValue mixed = SettingsArray{std::string("E"), std::int64_t{3},  true,
                                              SettingsBlob{1},  std::string("W"), 2.0};
    // Two of the six elements are texts, and they keep their order. The number, the bool and the
    // double are dropped, not turned into text.
    EXPECT_EQ(textArrayFromValue(mixed), (std::vector<std::string>{"E", "W"}));
    EXPECT_TRUE(textArrayFromValue(std::string("E")).empty());
    EXPECT_EQ(blobFromValue(SettingsBlob{1, 2, 3}), (SettingsBlob{1, 2, 3}));
    EXPECT_TRUE(blobFromValue(std::string("abc")).empty());
}

// The typed getters give the same result for an absent key as for a stored zero or empty value.
// Code that needs a different default has to ask objectForKey first.
TEST(InMemorySettingsStore, AbsentKeysReadAsZeroValues) {
    InMemorySettingsStore store;
    EXPECT_EQ(store.objectForKey("Missing"), std::nullopt);
    EXPECT_EQ(store.integerForKey("Missing"), 0);
    EXPECT_FALSE(store.boolForKey("Missing"));
    EXPECT_EQ(store.floatForKey("Missing"), 0.0f);
    EXPECT_EQ(store.doubleForKey("Missing"), 0.0);
    EXPECT_EQ(store.stringForKey("Missing"), "");
    EXPECT_TRUE(store.stringArrayForKey("Missing").empty());
    EXPECT_TRUE(store.dataForKey("Missing").empty());
}

TEST(InMemorySettingsStore, WritesReplaceAndRemovalMakesAbsent) {
    InMemorySettingsStore store;
    store.setInteger("Key", 5);
    EXPECT_EQ(store.integerForKey("Key"), 5);
    store.setBool("Key", false);
    ASSERT_TRUE(store.objectForKey("Key").has_value());
    // A write replaces the type along with the value: the key held an integer 5 and now holds a
    // bool. A stored false still counts as present.
    EXPECT_TRUE(std::holds_alternative<bool>(*store.objectForKey("Key")));
    EXPECT_FALSE(store.boolForKey("Key"));

    store.setFloat("Size", 12.5f);
    EXPECT_TRUE(std::holds_alternative<float>(*store.objectForKey("Size")));
    store.setDouble("Date", 1.7e9);
    EXPECT_EQ(store.doubleForKey("Date"), 1.7e9);
    store.setString("Name", "Mono");
    EXPECT_EQ(store.stringForKey("Name"), "Mono");
    store.setStringArray("Levels", {"E", "W"});
    EXPECT_EQ(store.stringArrayForKey("Levels"), (std::vector<std::string>{"E", "W"}));
    store.setData("Blob", SettingsBlob{0, 255});
    EXPECT_EQ(store.dataForKey("Blob"), (SettingsBlob{0, 255}));

    // The keys come back sorted, not in the order of writing, which began with Key, Size and Date.
    EXPECT_EQ(store.keys(),
              (std::vector<std::string>{"Blob", "Date", "Key", "Levels", "Name", "Size"}));
    store.removeObjectForKey("Key");
    // Removing a key that was never stored must do no harm.
    store.removeObjectForKey("NeverThere");
    EXPECT_EQ(store.objectForKey("Key"), std::nullopt);

    // None of the writes and removals above flushes by itself; the count moves only with an
    // explicit flush.
    EXPECT_EQ(store.flushCount(), 0);
    EXPECT_TRUE(store.flush());
    EXPECT_EQ(store.flushCount(), 1);
}

// Four threads compete for one shared key, while each also counts in a key of its own that no
// other thread writes.
TEST(InMemorySettingsStore, UsableFromSeveralThreads) {
    InMemorySettingsStore store;
    constexpr int kThreads = 4;
    constexpr int kRounds = 2000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&store, t] {
            const std::string own = "Key" + std::to_string(t);
            for (int i = 0; i < kRounds; ++i) {
                // At 64 characters the text is longer than common std::string implementations keep
                // inline, so copies involve heap memory that unguarded access could corrupt.
                store.setString("Shared", std::string(64, static_cast<char>('a' + t)));
                store.setInteger(own, i);
                (void)store.stringForKey("Shared");
                // Every seventh round also removes the shared key, so reads and writes in other
                // threads meet it both present and absent.
                if (i % 7 == 0) {
                    store.removeObjectForKey("Shared");
                }
            }
        });
    }
    // All threads must end before the results are read, and before the store they hold by
    // reference goes away.
    for (auto& thread : threads) {
        thread.join();
    }
    // The last round writes 1999 to each thread's own key. The shared key is not checked, since
    // its final letter depends on timing.
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(store.integerForKey("Key" + std::to_string(t)), kRounds - 1);
    }
}

} // namespace
} // namespace driftwell::store
