#pragma once
// The update check: fetches the manifest, once a day at launch or whenever the user asks, and
// offers a newer version for download, tells that the program is up to date, or reports why
// the check failed. The transport and the alerts are the toolkit's; this class decides.

#include "store/settings_store.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace driftwell::presentation {

// What one manifest request brought back.
struct ManifestResponse {
    bool transportFailed = false; // no response: the error text says why (may be empty)
    std::string error;
    bool tooLarge = false; // the body passed the size limit and was dropped
    std::string body;
};

// Sends one GET for the manifest, without cached copies or kept cookies, giving up after the
// time-out and stopping at maxBytes. done runs once, on the main thread, and never from within
// fetch.
class ManifestFetcher {
public:
    virtual ~ManifestFetcher() = default;
    virtual void fetch(const std::string& address, std::chrono::milliseconds timeout,
                       std::size_t maxBytes, std::function<void(ManifestResponse)> done) = 0;
};

enum class UpdateChoice { Download, SkipThisVersion, Later };

// The alerts of the update check and the browser. None of them blocks: a choice comes back
// through its callback.
class UpdatePrompter {
public:
    virtual ~UpdatePrompter() = default;
    // "Could not check for updates" with the reason.
    virtual void showCouldNotCheck(const std::string& informativeText) = 0;
    // "Update check failed": the manifest is not valid JSON.
    virtual void showInvalidManifest() = 0;
    // "A new version of Driftwell is available": Download, Skip This Version or Later.
    virtual void offerUpdate(const std::string& latest, const std::string& current,
                             std::function<void(UpdateChoice)> chosen) = 0;
    // "You're up to date".
    virtual void showUpToDate(const std::string& current) = 0;
    // Opens a web address in the default browser.
    virtual void openWebAddress(const std::string& address) = 0;
};

class UpdateChecker {
public:
    struct Environment {
        store::SettingsStore& settings;
        ManifestFetcher& fetcher;
        UpdatePrompter& prompter;
        std::string currentVersion;
        std::string manifestAddress;
        std::string homepageAddress;
        // Seconds since 1970-01-01 00:00 UTC.
        std::function<double()> now;
        std::chrono::milliseconds timeout;
    };

    explicit UpdateChecker(Environment environment);
    ~UpdateChecker();
    UpdateChecker(const UpdateChecker&) = delete;
    UpdateChecker& operator=(const UpdateChecker&) = delete;

    // The menu item: a manual check.
    void checkForUpdatesMenu() { checkForUpdatesAuto(false); }
    // Starts a check; an automatic one only when a day has passed since the last one, and it
    // then counts as done even if it fails. True when a request was sent.
    bool checkForUpdatesAuto(bool automatic);
    // Decides and shows the result of a usable manifest.
    void handleUpdateLatest(const std::string& latest, const std::string& download,
                            const std::string& current, bool showNoUpdate);

private:
    void handleResponse(const ManifestResponse& response, bool automatic);

    Environment environment_;
    // Answers and choices that arrive after the checker is gone do nothing.
    std::shared_ptr<UpdateChecker*> self_;
};

// The wall clock in seconds since 1970-01-01 00:00 UTC.
double secondsSince1970();

} // namespace driftwell::presentation
