#pragma once
// The program's own fixed settings: the product's web site, the address of its update
// manifest and the copyright line. Each has a default chosen when the program is built (a
// packager may set others); a text stored under its key in the preferences store takes its
// place, so a test or an administrator can point the update check elsewhere.

#include "store/settings_store.h"

#include <string>
#include <string_view>

namespace driftwell::store {

inline constexpr std::string_view kHomepageAddressKey = "HomepageAddress";
inline constexpr std::string_view kUpdateManifestAddressKey = "UpdateManifestAddress";
inline constexpr std::string_view kCopyrightLineKey = "CopyrightLine";

struct ProductSettings {
    std::string homepageAddress;
    std::string updateManifestAddress;
    std::string copyrightLine;
};

// The values the program was built with.
ProductSettings defaultProductSettings();
// The built-in values, each replaced by a non-empty text stored under its key.
ProductSettings readProductSettings(const SettingsStore& store);

} // namespace driftwell::store
