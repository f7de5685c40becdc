/*
 * Builds the warning text from the two paths and shows it in a message box without blocking the
 * caller.
 */
#include "ui/broken_file_alert.h"

#include <QMessageBox>

namespace driftwell::ui {

QString brokenFileAlertText(const std::string& path, const std::string& movedTo) {
    // Both paths go in by one arg call, so a "%2" inside the first path stays as it is.
    return QStringLiteral("The saved filters in %1 could not be read. The file was moved to %2, "
                          "so nothing in it is lost; the filter list starts empty.")
        .arg(QString::fromStdString(path), QString::fromStdString(movedTo));
}

QMessageBox* showBrokenFileAlert(QWidget* window, const std::string& path,
                                 const std::string& movedTo) {
    auto* alert = new QMessageBox(QMessageBox::Warning, QStringLiteral("Filters could not be read"),
                                  brokenFileAlertText(path, movedTo), QMessageBox::Ok, window);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setWindowModality(Qt::WindowModal);
    // Returns at once, unlike exec(), so the caller gets the alert while it is still showing.
    alert->open();
    return alert;
}

} // namespace driftwell::ui
