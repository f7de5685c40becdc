#pragma once
// The left pane of the main window: the "Filters" title, the list of saved filters and the
// row of add, edit, copy and remove buttons under it. A view only: it reports the user's
// selection and clicks as signals; the filter list controller gives it its model.

#include <QWidget>

class QAbstractItemModel;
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

    // The list's rows; the panel does not own the model.
    void setModel(QAbstractItemModel* model);
    // The selected row, or -1 when none is.
    int selectedRow() const;
    // Selects row (none for a row outside the list) for the program, not the user: no
    // rowSelectionChanged.
    void selectRow(int row);

signals:
    // The selected row changed; -1 when no row is selected.
    void rowSelectionChanged(int row);
    void rowDoubleClicked(int row);
    void addClicked();
    void editClicked();
    void copyClicked();
    void removeClicked();

private:
    // Each child carries its field name as its object name ("filterTableView").
    QLabel* titleLabel_ = nullptr;
    QTableView* filterTableView_ = nullptr;
    QToolButton* addButton_ = nullptr;
    QToolButton* editButton_ = nullptr;
    QToolButton* copyButton_ = nullptr;
    QToolButton* removeButton_ = nullptr;
    bool selectingRow_ = false;
};

} // namespace driftwell::ui
