/*
 * Runs export and import as chains of dialogs in which each step opens a window, returns, and goes
 * on in a signal handler. Export leads from the save dialog straight to writing the file. Import
 * leads from the open dialog through reading the file to an alert, whose button decides what the
 * caller's handler is told. The handlers use this object as their context, so they are dropped if
 * it goes first. The two tracked windows delete themselves on close, which turns the QPointers to
 * them null.
 */
#include "ui/filter_exchange_dialogs.h"

#include "presentation/filter_exchange.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

namespace driftwell::ui {

namespace {

// The length is passed along because a string_view need not end in a null character.
QString toQString(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

FilterExchangeDialogs::FilterExchangeDialogs(QObject* parent) : QObject(parent) {}

// Keeps at most one file dialog open. Closing the earlier one counts as a rejection and emits no
// fileSelected, so the callback of the abandoned request does not run.
QFileDialog* FilterExchangeDialogs::makeFileDialog(QWidget* window, bool save) {
    if (fileDialog_) {
        fileDialog_->close();
    }
    auto* dialog = new QFileDialog(window);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    // The toolkit's own dialog, so it behaves the same on every desktop and under test.
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setNameFilter(QStringLiteral("JSON (*.json)"));
    // Added when the typed name has no suffix: "mine" becomes "mine.json".
    dialog->setDefaultSuffix(QStringLiteral("json"));
    if (save) {
        // AnyFile accepts a name that does not exist yet, while ExistingFile below demands one
        // that does.
        dialog->setAcceptMode(QFileDialog::AcceptSave);
        dialog->setFileMode(QFileDialog::AnyFile);
        dialog->selectFile(toQString(store::kFilterLibraryFileName));
    } else {
        dialog->setAcceptMode(QFileDialog::AcceptOpen);
        dialog->setFileMode(QFileDialog::ExistingFile);
    }
    fileDialog_ = dialog;
    return dialog;
}

// Takes a function instead of a list and calls it once a file is chosen, so the file gets the
// library as it is then, not as it was when the dialog opened.
void FilterExchangeDialogs::exportFilters(QWidget* window,
                                          std::function<model::FilterList()> groups) {
    QFileDialog* dialog = makeFileDialog(window, true);
    dialog->setWindowTitle(QStringLiteral("Export Filters"));
    QPointer<QWidget> owner(window);
    connect(dialog, &QFileDialog::fileSelected, this,
            [this, owner, groups = std::move(groups)](const QString& path) {
                if (!path.isEmpty() && groups) {
                    exportToFile(owner, path, groups());
                }
            });
    dialog->open();
}

// Success is silent; only a failed write opens an alert, with the reason from the store.
void FilterExchangeDialogs::exportToFile(QWidget* window, const QString& path,
                                         const model::FilterList& groups) {
    std::string error;
    if (!store::writeFilterFile(path.toStdString(), groups, &error)) {
        showFailure(window, toQString(presentation::kExportFailureMessage),
                    QString::fromStdString(presentation::exportFailureText(error)));
    }
}

// Cancelling the dialog emits no fileSelected, so apply is then not called at all.
void FilterExchangeDialogs::importFilters(QWidget* window, Origin origin, ImportHandler apply) {
    QFileDialog* dialog = makeFileDialog(window, false);
    dialog->setWindowTitle(QStringLiteral("Import Filters"));
    QPointer<QWidget> owner(window);
    connect(dialog, &QFileDialog::fileSelected, this,
            [this, owner, origin, apply = std::move(apply)](const QString& path) {
                if (!path.isEmpty()) {
                    importFromFile(owner, origin, path, apply);
                }
            });
    dialog->open();
}

// Returns before the user has answered. An unreadable file leads to the failure alert, an empty
// library to nothing, and apply is called only after Replace or Merge.
void FilterExchangeDialogs::importFromFile(QWidget* window, Origin origin, const QString& path,
                                           ImportHandler apply) {
    presentation::FilterImportReading reading = presentation::readFilterImport(path.toStdString());
    if (!reading.filters) {
        showFailure(window, toQString(presentation::kImportFailureMessage),
                    QString::fromStdString(reading.failureText));
        return;
    }
    // A library without filters offers nothing to import.
    if (reading.filters->empty()) {
        return;
    }
    // Counted now because the list is moved out further down, while the alert text needs the
    // number.
    const std::size_t count = reading.filters->size();
    auto* alert = new QMessageBox(window);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setWindowModality(Qt::WindowModal);
    alert->setIcon(QMessageBox::Question);
    alert->setWindowTitle(toQString(store::kImportAlertMessage));
    alert->setText(toQString(store::kImportAlertMessage));
    alert->setInformativeText(QString::fromStdString(
        origin == Origin::FileMenu ? store::importAlertTextFromMenu(count)
                                   : store::importAlertTextFromManager(count)));
    // Replace and Merge share AcceptRole, so the role cannot tell them apart; the handler compares
    // the button pointers instead.
    QPushButton* replace =
        alert->addButton(toQString(store::kImportReplaceButtonTitle), QMessageBox::AcceptRole);
    QPushButton* merge =
        alert->addButton(toQString(store::kImportMergeButtonTitle), QMessageBox::AcceptRole);
    QPushButton* cancel =
        alert->addButton(toQString(store::kImportCancelButtonTitle), QMessageBox::RejectRole);
    alert->setDefaultButton(replace);
    alert->setEscapeButton(cancel);
    // The list has to outlive this function until a button is clicked. Holding it through a shared
    // pointer also lets the handler, whose captures are const, move the filters out.
    auto imported = std::make_shared<model::FilterList>(std::move(*reading.filters));
    connect(alert, &QMessageBox::buttonClicked, this,
            [replace, merge, imported, apply = std::move(apply)](QAbstractButton* button) {
                if (!apply || imported->empty()) {
                    return;
                }
                if (button == replace) {
                    apply(std::move(*imported), store::ImportChoice::Replace);
                } else if (button == merge) {
                    apply(std::move(*imported), store::ImportChoice::Merge);
                }
                // Runs after Cancel too; a further click would find the list empty and return at
                // the check above.
                imported->clear();
            });
    alert_ = alert;
    alert->open();
}

// The message serves as both title and main text, and text gives the detail below it. alert_ then
// points to this newest alert.
void FilterExchangeDialogs::showFailure(QWidget* window, const QString& message,
                                        const QString& text) {
    auto* alert = new QMessageBox(window);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setWindowModality(Qt::WindowModal);
    alert->setIcon(QMessageBox::Warning);
    alert->setWindowTitle(message);
    alert->setText(message);
    alert->setInformativeText(text);
    alert->setStandardButtons(QMessageBox::Ok);
    alert_ = alert;
    alert->open();
}

} // namespace driftwell::ui
