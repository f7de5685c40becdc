#include "ui/filter_list_controller.h"

#include "ui/filter_list_model.h"
#include "ui/filter_panel.h"

namespace driftwell::ui {

FilterListController::FilterListController(FilterPanel& panel, const store::FilterLibrary& library)
    : panel_(panel) {
    model_ = new FilterListModel(library, &panel_);
    panel_.setModel(model_);
    // Row 0 is "All".
    connect(&panel_, &FilterPanel::rowSelectionChanged, this,
            [this](int row) { emit selectedFilterChanged(row >= 1 ? row - 1 : -1); });
}

void FilterListController::reloadFilterList() {
    model_->reload();
}

} // namespace driftwell::ui
