#pragma once
// The update check's alerts as application-modal message boxes that do not block the event
// loop, and the browser through QDesktopServices.

#include "presentation/update_checker.h"

#include <QObject>

class QMessageBox;

namespace driftwell::ui {

class UpdateAlerts final : public QObject, public presentation::UpdatePrompter {
    Q_OBJECT
public:
    explicit UpdateAlerts(QObject* parent = nullptr);
    ~UpdateAlerts() override;

    void showCouldNotCheck(const std::string& informativeText) override;
    void showInvalidManifest() override;
    void offerUpdate(const std::string& latest, const std::string& current,
                     std::function<void(presentation::UpdateChoice)> chosen) override;
    void showUpToDate(const std::string& current) override;
    void openWebAddress(const std::string& address) override;

signals:
    // A message box of the update check was shown (tests find it this way).
    void alertShown(QMessageBox* box);

private:
    QMessageBox* makeAlert(std::string_view message, const std::string& informative);
    void showInformation(std::string_view message, const std::string& informative);
};

} // namespace driftwell::ui
