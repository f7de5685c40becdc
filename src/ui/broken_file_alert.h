#pragma once
// The alert at start that tells the user a file of theirs could not be read and where it was
// moved to, so that nothing of it is lost.

#include <QString>

#include <string>

class QMessageBox;
class QWidget;

namespace driftwell::ui {

QString brokenFileAlertText(const std::string& path, const std::string& movedTo);
// Opens the alert over window (window-modal) and gives it; it deletes itself when closed.
QMessageBox* showBrokenFileAlert(QWidget* window, const std::string& path,
                                 const std::string& movedTo);

} // namespace driftwell::ui
