#pragma once
// The filter library: the ordered list of saved filters, its file "filters.json" in the
// application-support directory, and the export and import files of the same format.

#include "model/filter_group.h"
#include "model/filter_list.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace driftwell::store {

inline constexpr std::string_view kFilterLibraryDirectoryName = "com.orvanta.logcat";
inline constexpr std::string_view kFilterLibraryFileName = "filters.json";
inline constexpr std::int64_t kFilterFileVersion = 1;

// The per-user application-support directory: $XDG_DATA_HOME when it is an absolute path,
// otherwise ~/.local/share (the home from $HOME, else from the password database).
std::string defaultApplicationSupportDirectory();

// The file text of a list of filters: {"version": 1, "filters": [...]}, pretty-printed.
// Bytes of names or values that are not valid UTF-8 are dropped.
std::string filterFileText(const model::FilterList& groups);

// The filters of a file text. None (with the reason in error) when the text is not JSON (text
// that is not valid UTF-8 is not JSON), the top level is not an object or "filters" is missing
// or not an array. Elements of "filters" that are not objects are skipped, so the list may come
// out empty. "version" is not examined.
std::optional<model::FilterList> filtersFromFileText(std::string_view text,
                                                     std::string* error = nullptr);

// The same for a file on disk; an unreadable file gives none.
std::optional<model::FilterList> readFilterFile(const std::string& path,
                                                std::string* error = nullptr);
// Writes the whole list, reserved filters included, atomically to path.
bool writeFilterFile(const std::string& path, const model::FilterList& groups,
                     std::string* error = nullptr);

// What the user chose in the import alert (Cancel changes nothing and needs no call).
enum class ImportChoice { Replace, Merge };

// Replace empties the library, reserved filters included, then appends the imported filters in
// order; Merge appends them after the existing ones. Names are not compared.
void applyFilterImport(model::FilterList& library, model::FilterList imported, ImportChoice choice);

// Texts of the import alert.
inline constexpr std::string_view kImportAlertMessage = "Import Filters";
inline constexpr std::string_view kImportReplaceButtonTitle = "Replace";
inline constexpr std::string_view kImportMergeButtonTitle = "Merge";
inline constexpr std::string_view kImportCancelButtonTitle = "Cancel";
// "%lu filter(s) found. Replace existing filters or merge?" (File menu import).
std::string importAlertTextFromMenu(std::size_t count);
// "%lu filter(s) found. Replace existing or merge?" (filter manager import).
std::string importAlertTextFromManager(std::size_t count);

// Renames a file of ours that could not be read to PATH.broken-YYYYMMDD-HHMMSS (local time;
// "-N" added when that exists), so that writing a fresh one does not lose it. The new path, or
// none when it could not be moved.
std::optional<std::string> moveAside(const std::string& path);

class FilterLibrary {
public:
    // applicationSupportDirectory holds the library's own sub-directory.
    explicit FilterLibrary(
        std::string applicationSupportDirectory = defaultApplicationSupportDirectory());

    // The saved filters in list order; editors change this list and then save.
    model::FilterList& filterGroups() { return filterGroups_; }
    const model::FilterList& filterGroups() const { return filterGroups_; }

    // The filters whose name does not begin with "~" (shared with filterGroups).
    model::FilterList visibleFilterGroups() const;
    // The first filter named exactly "~exclusion", or null.
    std::shared_ptr<model::FilterGroup> exclusionFilterGroup() const;

    // The full path of "filters.json". Creates its directory (with parents) on every call;
    // a failure to create it shows later when the file is read or written.
    std::string filterStoragePath() const;

    // Writes the whole list to the library file atomically. On failure the previous file and
    // the list stay as they were; the user is not told, error says why (for the log).
    bool saveFiltersToDisk(std::string* error = nullptr) const;

    // Replaces the list with the file's filters when the file is readable and well-formed;
    // otherwise leaves the list unchanged and returns false. A missing file is normal on a
    // first run. A file that is there but cannot be read is moved aside first (see below), so
    // that the next save does not replace the user's filters.
    bool loadFiltersFromDisk(std::string* error = nullptr);
    // Where the last load moved a file it could not read: "filters.json.broken-YYYYMMDD-HHMMSS"
    // beside it (local time); none when nothing was moved.
    const std::optional<std::string>& movedAsidePath() const { return movedAsidePath_; }

    void applyImport(model::FilterList imported, ImportChoice choice);

    const std::string& applicationSupportDirectory() const { return applicationSupportDirectory_; }

private:
    std::string applicationSupportDirectory_;
    model::FilterList filterGroups_;
    std::optional<std::string> movedAsidePath_;
    // A file that could be neither read nor moved aside: saving would destroy it.
    bool keepUnreadableFile_ = false;
};

} // namespace driftwell::store
