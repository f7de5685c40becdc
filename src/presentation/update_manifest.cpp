/*
 * Reads the update manifest and makes the decisions of the update check, without network, alerts
 * or stored state. readUpdateManifest turns a body into a version and a download address,
 * decideUpdate weighs that version against the running and the skipped one, and
 * downloadAddressToOpen picks what the browser gets. Malformed input leads to a result value or a
 * fallback.
 */
#include "presentation/update_manifest.h"

#include "presentation/version_compare.h"

#include <nlohmann/json.hpp>

namespace driftwell::presentation {

namespace {

// The type is checked first because get<std::string> throws on other types. A numeric "version": 2
// thus reads as empty and ends up as NoVersion.
std::string textMember(const nlohmann::json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string()) {
        return {};
    }
    return found->get<std::string>();
}

// Only the letters of text are lowered, so prefix must be given in lower case.
bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) {
        return false;
    }
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
        if (c != prefix[i]) {
            return false;
        }
    }
    return true;
}

} // namespace

ManifestReading readUpdateManifest(std::string_view body, UpdateManifest* manifest) {
    if (body.size() > kMaxManifestBytes) {
        return ManifestReading::NotAnObject;
    }
    const nlohmann::json document =
        nlohmann::json::parse(body, nullptr, /*allow_exceptions=*/false);
    if (!document.is_object()) {
        return ManifestReading::NotAnObject; // a failed parse is "discarded", not an object
    }
    UpdateManifest read{textMember(document, "version"), textMember(document, "dmg")};
    if (read.version.empty()) {
        return ManifestReading::NoVersion;
    }
    // The caller's manifest is touched only on success; after the other readings it keeps its old
    // contents.
    if (manifest != nullptr) {
        *manifest = std::move(read);
    }
    return ManifestReading::Usable;
}

bool automaticCheckDue(double lastCheck, double now) {
    // With 1000 stored, a check at 87399 is 86399 seconds later and not due; at 87400 it is.
    return !(lastCheck > 0 && now - lastCheck < kAutomaticCheckInterval);
}

UpdateVerdict decideUpdate(std::string_view latest, std::string_view current,
                           std::string_view skippedVersion, bool showNoUpdate) {
    if (compareVersion(current, latest) == -1) {
        // The skip is an exact text match, unlike the version comparison: skipping "2.1" does not
        // silence "2.1.0". A manual check ignores the skip.
        if (!showNoUpdate && skippedVersion == latest) {
            return UpdateVerdict::Silent;
        }
        return UpdateVerdict::Offer;
    }
    return showNoUpdate ? UpdateVerdict::UpToDate : UpdateVerdict::Silent;
}

bool isWebAddress(std::string_view address) {
    for (const char c : address) {
        // Where char is signed, bytes from 0x80 up are negative and would pass for control
        // characters without this cast.
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte == 0x7f) {
            return false;
        }
    }
    std::size_t rest = 0;
    if (startsWithIgnoringCase(address, "https://")) {
        rest = 8;
    } else if (startsWithIgnoringCase(address, "http://")) {
        rest = 7;
    } else {
        return false;
    }
    // The host: what comes before the path, query or fragment, after any user information.
    std::string_view authority = address.substr(rest);
    // The path is cut off before looking for '@', so an '@' in the path is not mistaken for the
    // end of user information. "me@host:80/x" becomes "me@host:80" here and "host:80" below.
    authority = authority.substr(0, authority.find_first_of("/?#"));
    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
        authority.remove_prefix(at + 1);
    }
    // A leading colon means a port without a host, as in ":80".
    return !authority.empty() && authority.front() != ':';
}

std::string downloadAddressToOpen(std::string_view download, std::string_view homepage) {
    return std::string(isWebAddress(download) ? download : homepage);
}

std::string updateAvailableText(std::string_view latest, std::string_view current) {
    std::string text = "Driftwell ";
    text.append(latest).append(" is available \u2014 you have ").append(current);
    text.append(".\n\nWould you like to download it?");
    return text;
}

std::string upToDateText(std::string_view current) {
    std::string text = "Driftwell ";
    text.append(current).append(" is the latest version.");
    return text;
}

} // namespace driftwell::presentation
