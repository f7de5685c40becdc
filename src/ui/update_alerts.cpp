/*
 * Builds the update check's message boxes and hands web addresses to the desktop's browser. Each
 * alert comes from one shared builder, gets its buttons, is shown without a nested event loop and
 * is then announced through a signal. The update offer reports its answer later through a
 * callback, so the caller has control back before the user decides. The boxes have no parent and
 * delete themselves on close; no pointer to them is kept here.
 */
#include "ui/update_alerts.h"

#include "presentation/update_manifest.h"

#include <QDesktopServices>
#include <QMessageBox>
#include <QPushButton>
#include <QUrl>

namespace driftwell::ui {

namespace {

// The view need not end in a zero byte, so its length goes along with the pointer.
QString qText(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

UpdateAlerts::UpdateAlerts(QObject* parent) : QObject(parent) {}

UpdateAlerts::~UpdateAlerts() = default;

QMessageBox* UpdateAlerts::makeAlert(std::string_view message, const std::string& informative) {
    auto* box = new QMessageBox();
    // Closing is what frees the parentless box, so a caller has to show what it gets from here.
    box->setAttribute(Qt::WA_DeleteOnClose);
    // An alert closed as the last visible window would otherwise be able to end the application.
    box->setAttribute(Qt::WA_QuitOnClose, false);
    box->setWindowModality(Qt::ApplicationModal);
    box->setIcon(QMessageBox::Information);
    box->setWindowTitle(QStringLiteral("Driftwell"));
    box->setText(qText(message));
    box->setInformativeText(QString::fromStdString(informative));
    return box;
}

void UpdateAlerts::showInformation(std::string_view message, const std::string& informative) {
    QMessageBox* box = makeAlert(message, informative);
    QPushButton* ok = box->addButton(qText(presentation::kOKButton), QMessageBox::AcceptRole);
    box->setDefaultButton(ok);
    // show() returns at once: the alert is modal to the user, never to the event loop.
    box->show();
    emit alertShown(box);
}

void UpdateAlerts::showCouldNotCheck(const std::string& informativeText) {
    showInformation(presentation::kCouldNotCheckMessage, informativeText);
}

void UpdateAlerts::showInvalidManifest() {
    showInformation(presentation::kCheckFailedMessage,
                    std::string(presentation::kInvalidManifestText));
}

void UpdateAlerts::showUpToDate(const std::string& current) {
    showInformation(presentation::kUpToDateMessage, presentation::upToDateText(current));
}

void UpdateAlerts::offerUpdate(const std::string& latest, const std::string& current,
                               std::function<void(presentation::UpdateChoice)> chosen) {
    QMessageBox* box = makeAlert(presentation::kUpdateAvailableMessage,
                                 presentation::updateAvailableText(latest, current));
    // One role for all three keeps them in this order on every desktop's button layout.
    QPushButton* download =
        box->addButton(qText(presentation::kDownloadButton), QMessageBox::ActionRole);
    QPushButton* skip =
        box->addButton(qText(presentation::kSkipThisVersionButton), QMessageBox::ActionRole);
    QPushButton* later = box->addButton(qText(presentation::kLaterButton), QMessageBox::ActionRole);
    box->setDefaultButton(download);
    // Qt finds no escape button among several with ActionRole and would ignore the Escape key;
    // with this, Escape counts as a click on Later.
    box->setEscapeButton(later);
    // With the box as context the connection ends when the box does, and the captured button
    // pointers are only compared.
    connect(box, &QMessageBox::buttonClicked, box,
            [download, skip, chosen = std::move(chosen)](QAbstractButton* button) {
                if (button == download) {
                    chosen(presentation::UpdateChoice::Download);
                } else if (button == skip) {
                    chosen(presentation::UpdateChoice::SkipThisVersion);
                } else {
                    chosen(presentation::UpdateChoice::Later);
                }
            });
    (void)later;
    box->show();
    emit alertShown(box);
}

void UpdateAlerts::openWebAddress(const std::string& address) {
    // Strict parsing rejects a malformed address instead of repairing it. QUrl gives the scheme in
    // lower case, so "HTTPS" passes the comparison below, while "file" is dropped without a
    // message.
    const QUrl url(QString::fromStdString(address), QUrl::StrictMode);
    const QString scheme = url.scheme();
    // The core already chose a web address; the browser gets nothing else.
    if (url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"))) {
        QDesktopServices::openUrl(url);
    }
}

} // namespace driftwell::ui
