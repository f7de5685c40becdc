#pragma once
// The left pane of the main window: the "Filters" title, the list of saved filters and the
// row of add, edit, copy and remove buttons under it. Widgets only: the model and the actions
// are set by the main window controller.

#include <QWidget>

class QLabel;
class QTableView;
class QToolButton;

namespace driftwell::ui {

// The look and behaviour shared by the main window's filter list and the filter manager's: no
// header, rows 24 high, one whole row selected at a time, no editing in place, a bordered frame,
// and rows dragged to reorder them.
void configureFilterListTable(QTableView* table);

class FilterPanel : public QWidget {
    Q_OBJECT

public:
    static constexpr int kInitialWidth = 200;
    static constexpr int kInitialHeight = 400;

    explicit FilterPanel(QWidget* parent = nullptr);

    QLabel* titleLabel = nullptr;
    QTableView* filterTableView = nullptr;
    QToolButton* addButton = nullptr;
    QToolButton* editButton = nullptr;
    QToolButton* copyButton = nullptr;
    QToolButton* removeButton = nullptr;
};

} // namespace driftwell::ui
