#pragma once
// Opens detail panels for records and answers their buttons and note editors: Copy Message,
// Copy All, Close, and the note stored in the record with every keystroke. Every call opens a
// new, independent panel; the controller keeps no list of them.

#include "model/log_entry.h"

#include <QObject>

#include <functional>

class QColor;
class QPlainTextEdit;
class QWidget;

namespace driftwell::ui {

class LogDetailPanel;

class DetailPanelController : public QObject {
    Q_OBJECT
public:
    struct Hooks {
        // The colour of a level letter on a window's background.
        std::function<QColor(std::string_view level)> levelColor;
        // A record's note changed: its Note cell is to be redrawn.
        std::function<void(const model::LogEntry& entry)> noteChanged;
    };

    // Panels float above parentWindow.
    DetailPanelController(QWidget* parentWindow, Hooks hooks);

    LogDetailPanel* showLogDetailForEntry(model::LogEntryPtr entry);
    // The panel that holds sender (a widget), or null.
    static LogDetailPanel* detailPanelFromSender(QObject* sender);

    void detailCopyMessageAction(QObject* sender);
    void detailCopyAllAction(QObject* sender);
    void detailCloseAction(QObject* sender);
    // A text view changed; acts only on a detail panel's note editor.
    void textDidChange(QPlainTextEdit* view);

private:
    QWidget* parentWindow_;
    Hooks hooks_;
};

// Puts text on the clipboard as plain text, replacing what was there.
void putPlainTextOnClipboard(const QString& text);

} // namespace driftwell::ui
