/*
 * Fills the product settings in two layers: compile-time macros give each field its first value,
 * which is then passed as the fallback of a lookup under that field's own key. The store is only
 * read and nothing is cached, so a later call sees later changes.
 */
#include "store/product_settings.h"

#include "product_defaults.h"

#include <optional>

namespace driftwell::store {

namespace {

std::string storedOr(const SettingsStore& store, std::string_view key, std::string fallback) {
    const std::optional<SettingsValue> value = store.objectForKey(key);
    if (!value) {
        return fallback;
    }
    // An array or blob has no text form and an empty text counts as unset, so both give the
    // fallback; a stored integer 5 gives "5".
    std::optional<std::string> text = textFromValue(*value);
    return text && !text->empty() ? std::move(*text) : fallback;
}

} // namespace

ProductSettings defaultProductSettings() {
    return {DRIFTWELL_HOMEPAGE_ADDRESS, DRIFTWELL_UPDATE_MANIFEST_ADDRESS,
            DRIFTWELL_COPYRIGHT_LINE};
}

ProductSettings readProductSettings(const SettingsStore& store) {
    ProductSettings settings = defaultProductSettings();
    settings.homepageAddress =
        storedOr(store, kHomepageAddressKey, std::move(settings.homepageAddress));
    settings.updateManifestAddress =
        storedOr(store, kUpdateManifestAddressKey, std::move(settings.updateManifestAddress));
    settings.copyrightLine = storedOr(store, kCopyrightLineKey, std::move(settings.copyrightLine));
    return settings;
}

} // namespace driftwell::store
