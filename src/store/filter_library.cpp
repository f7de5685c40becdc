/*
 * Keeps an ordered list of filter groups in memory and converts it to and from a JSON file. Saving
 * runs from the list through filterFileText to an atomic file write; loading runs from the file's
 * text through filtersFromFileText back to a list, with failures passed up as an empty optional or
 * false plus an error text. The free functions take a path or a list and hold no state, while
 * FilterLibrary applies them to its own list and storage path. Changing the list, by import or by
 * hand, does not touch the disk until saveFiltersToDisk is called.
 */
#include "store/filter_library.h"

#include "store/atomic_file.h"

#include <cstdlib>
#include <exception>
#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>
#include <pwd.h>
#include <unistd.h>

namespace driftwell::store {

namespace {

// Tries $HOME, then the password database, then the working directory; an empty value counts as
// missing in both lookups.
std::string homeDirectory() {
    const char* home = std::getenv("HOME");
    if (home != nullptr && *home != '\0') {
        return home;
    }
    // sysconf gives -1 when the system names no limit, hence the fallback of 16384 bytes.
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    // getpwuid_r returns 0 even when the user has no entry, so found has to be checked too. pw_dir
    // points into buffer; returning it as a string copies it before buffer is destroyed.
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
        found != nullptr && found->pw_dir != nullptr && *found->pw_dir != '\0') {
        return found->pw_dir;
    }
    return ".";
}

// "/a" and "/a/" joined with "b" both give "/a/b"; an empty directory gives the relative "b".
std::string joinPath(std::string_view directory, std::string_view name) {
    std::string path(directory);
    if (!path.empty() && path.back() != '/') {
        path.push_back('/');
    }
    path.append(name);
    return path;
}

} // namespace

std::string defaultApplicationSupportDirectory() {
    // A relative $XDG_DATA_HOME is invalid by the base-directory rules, and would make the
    // library's place depend on the working directory.
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    if (dataHome != nullptr && dataHome[0] == '/') {
        return dataHome;
    }
    return joinPath(homeDirectory(), ".local/share");
}

std::string filterFileText(const model::FilterList& groups) {
    nlohmann::json filters = nlohmann::json::array();
    for (const auto& group : groups) {
        // Null entries are left out of the file, so a reloaded list can be shorter than the saved
        // one.
        if (group) {
            filters.push_back(group->toDictionary());
        }
    }
    nlohmann::json file = nlohmann::json::object();
    file["version"] = kFilterFileVersion;
    file["filters"] = std::move(filters);
    // The ignore handler drops invalid UTF-8 bytes, where the default one would throw. Keys come
    // out sorted, so "filters" precedes "version" whatever the order of assignment.
    return file.dump(4, ' ', false, nlohmann::json::error_handler_t::ignore) + "\n";
}

std::optional<model::FilterList> filtersFromFileText(std::string_view text, std::string* error) {
    // The last argument turns exceptions off: a syntax error, or an empty text, yields a discarded
    // value instead of a throw.
    const nlohmann::json file = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
    if (file.is_discarded()) {
        if (error) {
            *error = "The filter file is not valid JSON.";
        }
        return std::nullopt;
    }
    if (!file.is_object()) {
        if (error) {
            *error = "The filter file does not hold a JSON object.";
        }
        return std::nullopt;
    }
    // Through the object itself: nlohmann's own find() trips GCC's null-dereference analysis.
    const auto& object = file.get_ref<const nlohmann::json::object_t&>();
    const auto member = object.find("filters");
    // Points into file, which therefore has to outlive the loop below.
    const nlohmann::json* filters = member == object.end() ? nullptr : &member->second;
    if (!filters || !filters->is_array()) {
        if (error) {
            *error = "The filter file has no \"filters\" array.";
        }
        return std::nullopt;
    }
    model::FilterList groups;
    for (const nlohmann::json& element : *filters) {
        if (element.is_object()) {
            groups.push_back(model::FilterGroup::groupFromDictionary(element));
        }
    }
    return groups;
}

std::optional<model::FilterList> readFilterFile(const std::string& path, std::string* error) {
    const std::optional<std::string> text = readFileContents(path, error);
    if (!text) {
        return std::nullopt;
    }
    std::optional<model::FilterList> groups = filtersFromFileText(*text, error);
    // The parse messages do not name the file, so the path is added here; those from
    // readFileContents already contain it.
    if (!groups && error) {
        *error = path + ": " + *error;
    }
    return groups;
}

bool writeFilterFile(const std::string& path, const model::FilterList& groups, std::string* error) {
    std::string text;
    // The text is complete before the target is opened, so a failed serialisation leaves the
    // existing file alone.
    try {
        text = filterFileText(groups);
    } catch (const std::exception& e) {
        if (error) {
            *error = std::string("Failed to serialise the filters: ") + e.what();
        }
        return false;
    }
    return writeFileAtomically(path, text, error);
}

// With 3 filters in the library and 2 imported, Merge gives 5 with the imported ones at positions
// 3 and 4, and Replace gives just the 2. imported is the function's own list, so its elements can
// be moved out.
void applyFilterImport(model::FilterList& library, model::FilterList imported,
                       ImportChoice choice) {
    if (choice == ImportChoice::Replace) {
        library.clear();
    }
    library.insert(library.end(), std::make_move_iterator(imported.begin()),
                   std::make_move_iterator(imported.end()));
}

std::string importAlertTextFromMenu(std::size_t count) {
    return std::to_string(count) + " filter(s) found. Replace existing filters or merge?";
}

std::string importAlertTextFromManager(std::size_t count) {
    return std::to_string(count) + " filter(s) found. Replace existing or merge?";
}

// Only stores the path; the list stays empty until loadFiltersFromDisk or an editor fills it.
FilterLibrary::FilterLibrary(std::string applicationSupportDirectory)
    : applicationSupportDirectory_(std::move(applicationSupportDirectory)) {}

model::FilterList FilterLibrary::visibleFilterGroups() const {
    return model::visibleFilterGroups(filterGroups_);
}

std::shared_ptr<model::FilterGroup> FilterLibrary::exclusionFilterGroup() const {
    return model::exclusionFilterGroup(filterGroups_);
}

std::string FilterLibrary::filterStoragePath() const {
    const std::string directory =
        joinPath(applicationSupportDirectory_, kFilterLibraryDirectoryName);
    // Passing an error_code selects the overload that reports failure through it instead of
    // throwing.
    std::error_code ignored;
    std::filesystem::create_directories(directory, ignored);
    return joinPath(directory, kFilterLibraryFileName);
}

bool FilterLibrary::saveFiltersToDisk(std::string* error) const {
    return writeFilterFile(filterStoragePath(), filterGroups_, error);
}

// The file is read into a separate list that is moved in only on success, so a failed load keeps
// the current filters. A valid file with an empty "filters" array does succeed and empties the
// list.
bool FilterLibrary::loadFiltersFromDisk(std::string* error) {
    std::optional<model::FilterList> loaded = readFilterFile(filterStoragePath(), error);
    if (!loaded) {
        return false;
    }
    filterGroups_ = std::move(*loaded);
    return true;
}

// Changes the list in memory only; the caller has to save to make the import last.
void FilterLibrary::applyImport(model::FilterList imported, ImportChoice choice) {
    applyFilterImport(filterGroups_, std::move(imported), choice);
}

} // namespace driftwell::store
