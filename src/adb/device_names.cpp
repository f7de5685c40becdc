/*
 * Turns device list lines into display names and takes the serial back out of a name. Both list
 * readers split a line into fields, check its state and share nameFromFields, so the two sources
 * name a device alike.
 */
#include "adb/device_names.h"

#include "base/text_trim.h"

#include <algorithm>

namespace driftwell::adb {

namespace {

// parts must not be empty; both callers make sure of two fields. The first "model:" field wins:
// serial X1 with "model:AB_12" gives "X1 (AB 12)".
std::string nameFromFields(const std::vector<std::string_view>& parts) {
    std::string model;
    for (const std::string_view part : parts) {
        if (part.starts_with("model:")) {
            model = part.substr(6);
            std::replace(model.begin(), model.end(), '_', ' ');
            break;
        }
    }
    return makeDisplayName(parts[0], model);
}

} // namespace

// Undoes makeDisplayName for a serial without " (" in it: "X1 (AB 12)" gives "X1".
std::string serialFromDisplayName(std::string_view displayName) {
    const std::size_t cut = displayName.find(" (");
    return std::string(cut == std::string_view::npos ? displayName : displayName.substr(0, cut));
}

std::string makeDisplayName(std::string_view serial, std::string_view model) {
    std::string name(serial);
    if (!model.empty()) {
        name.append(" (").append(model).append(")");
    }
    return name;
}

std::optional<std::string> displayNameFromServerLine(std::string_view line) {
    const std::vector<std::string_view> parts = base::splitAtBlanksAndTabs(line);
    if (parts.size() < 2 || parts[1] != "device") {
        return std::nullopt;
    }
    return nameFromFields(parts);
}

std::vector<std::string> displayNamesFromToolOutput(std::string_view output) {
    std::vector<std::string> names;
    while (!output.empty()) {
        const std::size_t lf = output.find('\n');
        const std::string_view piece = base::trimWhiteSpace(output.substr(0, lf));
        // Without a line feed the rest is the last line. piece stays valid, since only the view
        // moves and not the text.
        output.remove_prefix(lf == std::string_view::npos ? output.size() : lf + 1);
        if (piece.empty() || piece.starts_with("List of") ||
            piece.find(" device ") == std::string_view::npos) {
            continue;
        }
        const std::vector<std::string_view> parts = base::splitAtBlanksAndTabs(piece);
        if (parts.size() < 2) {
            continue;
        }
        names.push_back(nameFromFields(parts));
    }
    return names;
}

} // namespace driftwell::adb
