#pragma once
// The update manifest and what the update check makes of it, without the toolkit: reading the
// manifest, deciding between offering, "up to date" and silence, when the automatic check is due,
// which address "Download" may open, and the texts of the alerts.

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace driftwell::presentation {

// A body larger than this is refused as not a manifest.
inline constexpr std::size_t kMaxManifestBytes = 1024 * 1024;
inline constexpr std::chrono::milliseconds kUpdateRequestTimeout = std::chrono::seconds(10);
// The automatic check runs at most once in this many seconds.
inline constexpr double kAutomaticCheckInterval = 86400;

struct UpdateManifest {
    std::string version;  // never empty in a usable manifest
    std::string download; // "dmg"; empty when missing, not a text or empty
};

enum class ManifestReading {
    Usable,
    NotAnObject, // not JSON, or JSON whose top level is not an object, or too large
    NoVersion,   // an object without a non-empty "version" text
};

// Reads a manifest body; fills manifest when the reading is Usable.
ManifestReading readUpdateManifest(std::string_view body, UpdateManifest* manifest);

// True when an automatic check should go ahead: none was made yet (0 or less stored), or a day
// has passed since the stored time. A clock set back waits for the day to pass from the stored
// time.
bool automaticCheckDue(double lastCheck, double now);

enum class UpdateVerdict {
    Offer,    // ask to download latest
    UpToDate, // say so (a manual check only)
    Silent,
};

// The outcome for the running version current and the manifest's latest: an older running
// version is offered unless this is an automatic check and the user skipped exactly latest.
UpdateVerdict decideUpdate(std::string_view latest, std::string_view current,
                           std::string_view skippedVersion, bool showNoUpdate);

// True for an absolute http or https address with a host and no white space or control
// characters: the only kind of address the program hands to the browser from a manifest.
bool isWebAddress(std::string_view address);
// What "Download" opens: the manifest's address when it is a web address, else the homepage.
std::string downloadAddressToOpen(std::string_view download, std::string_view homepage);

inline constexpr std::string_view kCouldNotCheckMessage = "Could not check for updates";
inline constexpr std::string_view kNoResponseText = "No response from the update server.";
inline constexpr std::string_view kTimedOutText = "The request timed out.";
inline constexpr std::string_view kCheckFailedMessage = "Update check failed";
inline constexpr std::string_view kInvalidManifestText = "The update manifest is not valid JSON.";
inline constexpr std::string_view kUpdateAvailableMessage =
    "A new version of Driftwell is available";
inline constexpr std::string_view kUpToDateMessage = "You're up to date";
inline constexpr std::string_view kDownloadButton = "Download";
inline constexpr std::string_view kSkipThisVersionButton = "Skip This Version";
inline constexpr std::string_view kLaterButton = "Later";
inline constexpr std::string_view kOKButton = "OK";

// "Driftwell 2.1.0 is available — you have 2.0.\n\nWould you like to download it?"
std::string updateAvailableText(std::string_view latest, std::string_view current);
// "Driftwell 2.0 is the latest version."
std::string upToDateText(std::string_view current);

} // namespace driftwell::presentation
