/*
 * Runs an update check from request to user choice. checkForUpdatesAuto sends the request,
 * handleResponse sorts out failures and reads the manifest, and handleUpdateLatest turns the
 * verdict into an alert and acts on the answer. The automatic flag travels with the request, so an
 * automatic check stays quiet unless there is a version to offer. Both callbacks reach the checker
 * through a weak pointer, because the reply or the choice can come after it is destroyed.
 */
#include "presentation/update_checker.h"

#include "presentation/update_manifest.h"
#include "store/settings_keys.h"

namespace driftwell::presentation {

// self_ owns a small heap cell holding this, not the checker itself. Its weak pointers expire when
// the checker is destroyed, and the deleted copy operations keep the stored address right.
UpdateChecker::UpdateChecker(Environment environment)
    : environment_(std::move(environment)), self_(std::make_shared<UpdateChecker*>(this)) {}

UpdateChecker::~UpdateChecker() = default;

bool UpdateChecker::checkForUpdatesAuto(bool automatic) {
    if (automatic) {
        const double now = environment_.now();
        if (!automaticCheckDue(store::readLastUpdateCheckDate(environment_.settings), now)) {
            return false;
        }
        // The date is written before the request goes out, so a failed automatic check is not
        // repeated at the next launch within the interval. Manual checks neither read nor move
        // this date.
        store::writeLastUpdateCheckDate(environment_.settings, now);
    }
    std::weak_ptr<UpdateChecker*> weak = self_;
    environment_.fetcher.fetch(environment_.manifestAddress, environment_.timeout,
                               kMaxManifestBytes, [weak, automatic](ManifestResponse response) {
                                   // The lock keeps only the cell alive, not the checker, so the
                                   // checker must be destroyed on the same thread that runs this
                                   // callback.
                                   if (const auto self = weak.lock()) {
                                       (*self)->handleResponse(response, automatic);
                                   }
                               });
    return true;
}

void UpdateChecker::handleResponse(const ManifestResponse& response, bool automatic) {
    if (response.transportFailed) {
        if (!automatic) {
            environment_.prompter.showCouldNotCheck(
                response.error.empty() ? std::string(kNoResponseText) : response.error);
        }
        return;
    }
    UpdateManifest manifest;
    // An oversized body was already dropped by the fetcher, so there is nothing to parse and it
    // counts as an invalid manifest.
    const ManifestReading reading = response.tooLarge
                                        ? ManifestReading::NotAnObject
                                        : readUpdateManifest(response.body, &manifest);
    if (reading == ManifestReading::NotAnObject) {
        if (!automatic) {
            environment_.prompter.showInvalidManifest();
        }
        return;
    }
    if (reading == ManifestReading::NoVersion) {
        return;
    }
    handleUpdateLatest(manifest.version, manifest.download, environment_.currentVersion,
                       !automatic);
}

void UpdateChecker::handleUpdateLatest(const std::string& latest, const std::string& download,
                                       const std::string& current, bool showNoUpdate) {
    const UpdateVerdict verdict = decideUpdate(
        latest, current, store::readSkippedUpdateVersion(environment_.settings), showNoUpdate);
    switch (verdict) {
    case UpdateVerdict::Silent:
        return;
    case UpdateVerdict::UpToDate:
        environment_.prompter.showUpToDate(current);
        return;
    case UpdateVerdict::Offer:
        break;
    }
    std::weak_ptr<UpdateChecker*> weak = self_;
    // latest and download are captured by value: the choice may arrive after this call has
    // returned and the manifest they came from is gone.
    environment_.prompter.offerUpdate(
        latest, current, [weak, latest, download](UpdateChoice choice) {
            const auto self = weak.lock();
            if (!self) {
                return;
            }
            Environment& environment = (*self)->environment_;
            switch (choice) {
            case UpdateChoice::Download:
                environment.prompter.openWebAddress(
                    downloadAddressToOpen(download, environment.homepageAddress));
                // Choosing the download also forgets an earlier skip, whereas Later leaves a
                // stored skip as it is.
                store::removeSkippedUpdateVersion(environment.settings);
                break;
            case UpdateChoice::SkipThisVersion:
                store::writeSkippedUpdateVersion(environment.settings, latest);
                break;
            case UpdateChoice::Later:
                break;
            }
        });
}

double secondsSince1970() {
    using namespace std::chrono;
    // The check date is compared across runs of the program, which needs the wall clock; a steady
    // clock has no fixed starting point.
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

} // namespace driftwell::presentation
