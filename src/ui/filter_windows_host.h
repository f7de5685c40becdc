#pragma once
// What the filter editor and the filter manager ask of the window that owns the filter library:
// the library itself, saving it, and showing its changes in the main window and in the other
// filter window.

#include "model/filter_group.h"

class QObject;
class QWidget;

namespace driftwell::store {
class FilterLibrary;
}

namespace driftwell::ui {

class FilterWindowsHost {
public:
    virtual ~FilterWindowsHost() = default;

    virtual store::FilterLibrary& filterLibrary() = 0;
    // Writes the library file; a failure goes to the diagnostic log, the user is not told.
    virtual void saveFilterLibrary() = 0;
    // The library changed: the main filter list is reloaded (the active filter stays the one at
    // its position) and the filter window other than source shows the change.
    virtual void filterLibraryDidChange(const QObject* source) = 0;
    // Makes filter the active filter and selects its row; a reserved filter, which has no row,
    // leaves the selection as it is. Does not rebuild the displayed records.
    virtual void activateFilter(const model::FilterGroup* filter) = 0;
    virtual void rebuildDisplayedEntries() = 0;
    // The system beep of an invalid action.
    virtual void beep() = 0;
    // The main window, above which the filter editor floats.
    virtual QWidget* mainWindow() = 0;
};

} // namespace driftwell::ui
