#pragma once
// Finding and answering the window-modal dialogs a controller opens with open(): the test waits
// for the dialog and clicks its button, so no nested event loop ever blocks it.

#include "ui_fixture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressDialog>

#include <string>

namespace driftwell::ui::testing {

// The visible dialog of that type whose parent is window (or any top level when null).
template <typename Dialog> Dialog* visibleDialog(QWidget* window) {
    const QList<Dialog*> dialogs =
        window != nullptr ? window->findChildren<Dialog*>() : QList<Dialog*>();
    for (Dialog* d : dialogs) {
        if (d->isVisible()) {
            return d;
        }
    }
    return nullptr;
}

template <typename Dialog>
Dialog* waitForDialog(QWidget* window,
                      std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    Dialog* found = nullptr;
    waitUntil([&] { return (found = visibleDialog<Dialog>(window)) != nullptr; }, timeout);
    return found;
}

// The open alert's text and informative text, "" when none shows.
inline std::string alertText(QMessageBox* box) {
    return box == nullptr ? std::string()
                          : (box->text() + " / " + box->informativeText()).toStdString();
}

// Clicks the alert's button with this title and lets the dialogue go on.
inline bool clickAlertButton(QMessageBox* box, const QString& title) {
    if (box == nullptr) {
        return false;
    }
    for (QAbstractButton* button : box->buttons()) {
        if (button->text() == title) {
            button->click();
            settle();
            return true;
        }
    }
    return false;
}

// Types the file's name into the dialog, in the file's directory, and confirms.
inline void chooseFile(QFileDialog* dialog, const std::string& path) {
    const QString full = QString::fromStdString(path);
    dialog->setDirectory(full.section('/', 0, -2));
    if (auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) {
        name->setText(full.section('/', -1));
    } else {
        dialog->selectFile(full);
    }
    // accept() is protected in QFileDialog; as a slot it is reached through the meta-object.
    QMetaObject::invokeMethod(dialog, "accept", Qt::DirectConnection);
}

// Clicks the progress dialog's Cancel button, as the user would.
inline bool clickCancel(QProgressDialog* dialog) {
    if (dialog == nullptr) {
        return false;
    }
    for (QAbstractButton* button : dialog->findChildren<QAbstractButton*>()) {
        if (button->text() == "Cancel") {
            button->click();
            return true;
        }
    }
    return false;
}

} // namespace driftwell::ui::testing
