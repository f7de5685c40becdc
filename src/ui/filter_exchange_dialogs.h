#pragma once
// The export and import of filter files as the user sees them: the save and open dialogs, the
// Replace / Merge alert and the alerts for a failed export or a file that is no filter library.
// Every dialog is window-modal on the window it was asked from and opened without a nested
// event loop; the result arrives later through the given callback.

#include "model/filter_list.h"
#include "store/filter_library.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QObject>
#include <QPointer>

#include <functional>

class QWidget;

namespace driftwell::ui {

class FilterExchangeDialogs : public QObject {
    Q_OBJECT

public:
    enum class Origin { FileMenu, Manager };
    using ImportHandler = std::function<void(model::FilterList imported, store::ImportChoice)>;

    explicit FilterExchangeDialogs(QObject* parent = nullptr);

    // Save dialog proposing "filters.json"; writes groups (all of them) to the chosen file.
    void exportFilters(QWidget* window, std::function<model::FilterList()> groups);
    // Open dialog for one "json" file; after the Replace / Merge alert calls apply.
    void importFilters(QWidget* window, Origin origin, ImportHandler apply);

    // The steps after each dialog, also for a path chosen without one.
    void exportToFile(QWidget* window, const QString& path, const model::FilterList& groups);
    void importFromFile(QWidget* window, Origin origin, const QString& path, ImportHandler apply);

    // The dialog or alert open now, or null.
    QFileDialog* activeFileDialog() const { return fileDialog_; }
    QMessageBox* activeAlert() const { return alert_; }

private:
    QFileDialog* makeFileDialog(QWidget* window, bool save);
    void showFailure(QWidget* window, const QString& message, const QString& text);

    QPointer<QFileDialog> fileDialog_;
    QPointer<QMessageBox> alert_;
};

} // namespace driftwell::ui
