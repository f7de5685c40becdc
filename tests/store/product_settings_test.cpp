// The program's fixed settings: built-in defaults, replaced by a non-empty stored text.

#include "store/product_settings.h"

#include <gtest/gtest.h>

namespace driftwell::store {
namespace {

TEST(ProductSettings, DefaultsAreWebAddressesAndAStoredTextReplacesThem) {
    const ProductSettings defaults = defaultProductSettings();
    EXPECT_EQ(defaults.homepageAddress.rfind("https://", 0), 0u);
    EXPECT_EQ(defaults.updateManifestAddress.rfind(defaults.homepageAddress, 0), 0u);
    EXPECT_TRUE(defaults.updateManifestAddress.ends_with("/latest.json"));
    EXPECT_NE(defaults.copyrightLine.find("\u00A9"), std::string::npos);

    InMemorySettingsStore store;
    EXPECT_EQ(readProductSettings(store).updateManifestAddress, defaults.updateManifestAddress);
    store.setString(kUpdateManifestAddressKey, "http://127.0.0.1:9/latest.json");
    store.setString(kHomepageAddressKey, ""); // empty: the default stays
    store.setInteger(kCopyrightLineKey, 7);   // read in its text form
    const ProductSettings read = readProductSettings(store);
    EXPECT_EQ(read.updateManifestAddress, "http://127.0.0.1:9/latest.json");
    EXPECT_EQ(read.homepageAddress, defaults.homepageAddress);
    EXPECT_EQ(read.copyrightLine, "7");
}

} // namespace
} // namespace driftwell::store
