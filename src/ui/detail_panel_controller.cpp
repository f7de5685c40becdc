/*
 * Opens a panel for a log record and carries out its buttons and note edits. No panel is
 * remembered: each handler finds its panel from the widget that sent the signal, then works on the
 * record that panel holds. Copy actions go through one clipboard helper, while note edits are
 * written to the record first and then reported through a hook.
 */
#include "ui/detail_panel_controller.h"

#include "presentation/record_clipboard.h"
#include "ui/log_detail_panel.h"

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>

namespace driftwell::ui {

void putPlainTextOnClipboard(const QString& text) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    // Only text/plain, so terminals and editors paste it as it is.
    auto* data = new QMimeData();
    // setMimeData hands the object over to the clipboard, so it is not deleted here.
    data->setText(text);
    clipboard->setMimeData(data);
}

DetailPanelController::DetailPanelController(QWidget* parentWindow, Hooks hooks)
    : parentWindow_(parentWindow), hooks_(std::move(hooks)) {}

LogDetailPanel* DetailPanelController::showLogDetailForEntry(model::LogEntryPtr entry) {
    if (!entry) {
        return nullptr;
    }
    // The level is read before the entry is moved into the panel; afterwards the pointer here is
    // empty. Without a hook the panel gets an invalid QColor.
    const QColor color = hooks_.levelColor ? hooks_.levelColor(entry->level()) : QColor();
    auto* panel = new LogDetailPanel(std::move(entry), color, parentWindow_);
    connect(panel->copyMessageButton(), &QPushButton::clicked, this,
            [this, button = panel->copyMessageButton()] { detailCopyMessageAction(button); });
    connect(panel->copyAllButton(), &QPushButton::clicked, this,
            [this, button = panel->copyAllButton()] { detailCopyAllAction(button); });
    connect(panel->closeButton(), &QPushButton::clicked, this,
            [this, button = panel->closeButton()] { detailCloseAction(button); });
    QPlainTextEdit* editor = panel->noteEditor();
    // The editor is captured because textChanged carries no arguments. With this controller as
    // context, the connection ends when either side is destroyed.
    connect(editor, &QPlainTextEdit::textChanged, this, [this, editor] { textDidChange(editor); });
    panel->show();
    panel->raise();
    panel->activateWindow();
    return panel;
}

LogDetailPanel* DetailPanelController::detailPanelFromSender(QObject* sender) {
    auto* widget = qobject_cast<QWidget*>(sender);
    if (widget == nullptr) {
        return nullptr;
    }
    // window() climbs to the top-level widget, so a button is found at any nesting depth. A widget
    // in another kind of window fails the cast and gives null.
    return qobject_cast<LogDetailPanel*>(widget->window());
}

void DetailPanelController::detailCopyMessageAction(QObject* sender) {
    const LogDetailPanel* panel = detailPanelFromSender(sender);
    if (panel == nullptr || !panel->entry()) {
        return;
    }
    const std::string_view message = panel->entry()->message();
    // The length is passed along because a string_view need not end in a zero byte.
    putPlainTextOnClipboard(
        QString::fromUtf8(message.data(), static_cast<qsizetype>(message.size())));
}

void DetailPanelController::detailCopyAllAction(QObject* sender) {
    const LogDetailPanel* panel = detailPanelFromSender(sender);
    if (panel == nullptr || !panel->entry()) {
        return;
    }
    putPlainTextOnClipboard(
        QString::fromStdString(presentation::clipboardLineForEntry(*panel->entry())));
}

void DetailPanelController::detailCloseAction(QObject* sender) {
    if (LogDetailPanel* panel = detailPanelFromSender(sender)) {
        panel->close();
    }
}

void DetailPanelController::textDidChange(QPlainTextEdit* view) {
    // The object name singles out the note editor, so another text view passed in cannot overwrite
    // a note.
    if (view == nullptr ||
        view->objectName() != QLatin1String(LogDetailPanel::kNoteEditorIdentifier)) {
        return;
    }
    const LogDetailPanel* panel = detailPanelFromSender(view);
    if (panel == nullptr || !panel->entry()) {
        return;
    }
    // Stored before the hook runs, so a redraw already sees the new text. Clearing the editor
    // stores an empty note.
    panel->entry()->setNote(view->toPlainText().toStdString());
    if (hooks_.noteChanged) {
        hooks_.noteChanged(*panel->entry());
    }
}

} // namespace driftwell::ui
