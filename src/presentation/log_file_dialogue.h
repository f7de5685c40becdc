#pragma once
// The texts and decisions of the log export and import dialogues: the alerts with their
// buttons, what a button chooses, the window title and status line after an import, and the
// progress lines of a long read or write.

#include "store/log_file_reader.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace driftwell::presentation {

struct AlertText {
    std::string message;
    std::string informative;
    std::vector<std::string> buttons; // in order, the first the default; empty: a single "OK"
};

inline constexpr std::string_view kExportProposedFileName = "logcat_export.log";
// The file types both file dialogs offer.
std::vector<std::string> logFileTypes();

// Export.
enum class ExportChoice { filteredOnly, all, cancel };
AlertText exportChoiceAlert(std::size_t storedCount, std::size_t displayedCount);
// By the index of the button that ended the alert; any other way to end it chooses all.
ExportChoice exportChoiceForButton(int index);
AlertText noEntriesToExportAlert();
// A write that failed: the file's name and the system's reason.
AlertText exportFailedAlert(std::string_view fileName, int errorCode);

// Import.
enum class ImportChoice { replace, append, cancel };
AlertText cannotImportWhileConnectedAlert();
AlertText importFailedAlert(store::LogFileReadFailure failure);
AlertText importChoiceAlert(std::size_t storedCount);
// By the index of the button that ended the alert; any other way to end it cancels.
ImportChoice importChoiceForButton(int index);
AlertText noEntriesFoundAlert();

// The name of a file without its directory.
std::string fileNameOfPath(std::string_view path);
// "<base> — <file name>".
std::string importedWindowTitle(std::string_view baseTitle, std::string_view path);
// "Imported <read> entries | <displayed> / <stored> entries".
std::string importedStatusText(std::uint64_t readCount, std::size_t displayedCount,
                               std::size_t storedCount);

// The lines of the progress dialogs, e.g. "1,234,567 lines · 56.7 of 124.0 MB".
std::string importReadProgressText(std::uint64_t lines, std::uint64_t bytesRead,
                                   std::uint64_t totalBytes);
std::string importMergeProgressText(std::uint64_t done, std::uint64_t total);
std::string exportProgressText(std::uint64_t records, std::uint64_t totalRecords,
                               std::uint64_t bytes);
// A count with thousands separators: "1,234,567".
std::string groupedCount(std::uint64_t value);

} // namespace driftwell::presentation
