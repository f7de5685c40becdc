#pragma once
// The per-user preferences store over QSettings in the native format (an INI file on Linux).
// Arrays are kept in QSettings' own array form so that an array of zero or one element stays
// an array after a reload.

#include "store/settings_store.h"

#include <QSettings>

#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace driftwell::ui {

class QtSettingsStore final : public store::SettingsStore {
public:
    // The application's own per-user store ("com.orvanta.logcat.conf" under $XDG_CONFIG_HOME,
    // by default ~/.config).
    QtSettingsStore();
    // A store in the given file (tests, other locations).
    explicit QtSettingsStore(const std::string& filePath);

    QtSettingsStore(const QtSettingsStore&) = delete;
    QtSettingsStore& operator=(const QtSettingsStore&) = delete;

    // Values come back as QSettings hands them out: after a reload from the file numbers and
    // booleans are texts, which the typed reads convert. Safe from any thread.
    std::optional<store::SettingsValue> objectForKey(std::string_view key) const override;
    void setObject(std::string_view key, store::SettingsValue value) override;
    void removeObjectForKey(std::string_view key) override;
    // QSettings::sync; false with a reason when the file cannot be written or read.
    bool flush(std::string* error = nullptr) override;

    // The file behind the store.
    std::string filePath() const;

private:
    mutable std::mutex mutex_;
    std::unique_ptr<QSettings> settings_;
};

} // namespace driftwell::ui
