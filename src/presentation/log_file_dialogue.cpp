/*
 * Pure functions that turn counts, error codes and paths into the wording of the log save and load
 * dialogues, and turn button indexes back into choices. They share no state, but each alert with
 * several buttons is tied to its decoder: exportChoiceForButton and importChoiceForButton read
 * positions in the label lists built here, so labels and cases must be reordered together. The
 * progress lines get their numbers through groupedCount and megabytes, which keeps their format
 * alike.
 */
#include "presentation/log_file_dialogue.h"

#include <cstdio>
#include <cstring>

namespace driftwell::presentation {

std::vector<std::string> logFileTypes() {
    return {"log", "txt"};
}

AlertText exportChoiceAlert(std::size_t storedCount, std::size_t displayedCount) {
    return {"Export Logs",
            "Export all " + std::to_string(storedCount) + " entries or only the " +
                std::to_string(displayedCount) + " currently displayed (filtered) entries?",
            {"Filtered Only", "All", "Cancel"}};
}

// Index 1, the "All" label, has no case of its own: it shares the default with out-of-range
// values, so -1 also gives all.
ExportChoice exportChoiceForButton(int index) {
    switch (index) {
    case 0:
        return ExportChoice::filteredOnly;
    case 2:
        return ExportChoice::cancel;
    default:
        return ExportChoice::all;
    }
}

AlertText noEntriesToExportAlert() {
    return {"No Entries", "There are no log entries to export.", {}};
}

AlertText exportFailedAlert(std::string_view fileName, int errorCode) {
    // strerror is asked only for a nonzero code, since 0 stands for no error and its text would
    // not explain a failure. The result is copied into the string at once because a later strerror
    // call may overwrite its buffer.
    std::string reason = errorCode != 0 ? std::strerror(errorCode) : "Unknown error";
    return {"Export Failed",
            "Could not write \u201c" + std::string(fileName) + "\u201d: " + reason +
                ". The file was left as it was.",
            {}};
}

AlertText cannotImportWhileConnectedAlert() {
    return {"Cannot Import While Connected",
            "Please disconnect from the device first before importing log files.",
            {}};
}

AlertText importFailedAlert(store::LogFileReadFailure failure) {
    // Only LineTooLong has its own wording; any other failure value gets the general text below,
    // including values added later.
    if (failure == store::LogFileReadFailure::LineTooLong) {
        return {"Import Failed",
                "The file has a line longer than 1 MB; it does not look like a log file.",
                {}};
    }
    return {"Import Failed", "Could not read the file or the file is empty.", {}};
}

AlertText importChoiceAlert(std::size_t storedCount) {
    return {"Import Logs",
            "Replace current logs or append to existing " + std::to_string(storedCount) +
                " entries?",
            {"Replace", "Append", "Cancel"}};
}

// Unlike the export decoder, the default here is cancel, so an unexpected index such as -1 can
// never choose replace, which discards the current records.
ImportChoice importChoiceForButton(int index) {
    switch (index) {
    case 0:
        return ImportChoice::replace;
    case 1:
        return ImportChoice::append;
    default:
        return ImportChoice::cancel;
    }
}

AlertText noEntriesFoundAlert() {
    return {"No Entries Found", "Could not parse any log entries from the file.", {}};
}

std::string fileNameOfPath(std::string_view path) {
    // Trailing slashes go first, so "/tmp/logs/" gives "logs" and not an empty name. The size test
    // keeps the last character, so "/" stays whole here and yields an empty name below.
    while (path.size() > 1 && path.back() == '/') {
        path.remove_suffix(1);
    }
    const std::size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string importedWindowTitle(std::string_view baseTitle, std::string_view path) {
    return std::string(baseTitle) + " \u2014 " + fileNameOfPath(path);
}

std::string importedStatusText(std::uint64_t readCount, std::size_t displayedCount,
                               std::size_t storedCount) {
    return "Imported " + std::to_string(readCount) + " entries | " +
           std::to_string(displayedCount) + " / " + std::to_string(storedCount) + " entries";
}

std::string groupedCount(std::uint64_t value) {
    std::string digits = std::to_string(value);
    std::string out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A comma goes before digit i when the digits left, itself included, are a multiple of
        // three. For 1234567 that is i = 1 (6 left) and i = 4 (3 left), giving "1,234,567". The i
        // > 0 test prevents a leading comma in a number such as 123456.
        if (i > 0 && (digits.size() - i) % 3 == 0) {
            out.push_back(',');
        }
        out.push_back(digits[i]);
    }
    return out;
}

namespace {

std::string megabytes(std::uint64_t bytes) {
    // The largest 64-bit byte count is about 17592186044416.0 MB, 16 characters, so 32 bytes hold
    // every result with its terminator.
    char text[32];
    // A megabyte is 1024 * 1024 bytes here, so 1572864 bytes read "1.5".
    std::snprintf(text, sizeof text, "%.1f", static_cast<double>(bytes) / (1024.0 * 1024.0));
    return text;
}

} // namespace

std::string importReadProgressText(std::uint64_t lines, std::uint64_t bytesRead,
                                   std::uint64_t totalBytes) {
    return groupedCount(lines) + " lines \u00b7 " + megabytes(bytesRead) + " of " +
           megabytes(totalBytes) + " MB";
}

std::string importMergeProgressText(std::uint64_t done, std::uint64_t total) {
    return "Adding entries: " + groupedCount(done) + " of " + groupedCount(total);
}

std::string exportProgressText(std::uint64_t records, std::uint64_t totalRecords,
                               std::uint64_t bytes) {
    return groupedCount(records) + " of " + groupedCount(totalRecords) + " entries \u00b7 " +
           megabytes(bytes) + " MB";
}

} // namespace driftwell::presentation
