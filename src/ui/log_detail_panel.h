#pragma once
// A floating panel that shows one record: its fields, the message in a wrapping view, and an
// editor for the record's note. It holds its record, so the record outlives trims and clears
// while the panel is open. Closing it (Close, Escape, the title bar) discards it.

#include "model/log_entry.h"

#include <QDialog>

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace driftwell::ui {

class LogDetailPanel : public QDialog {
    Q_OBJECT
public:
    // levelColor: the colour of the record's level letter.
    LogDetailPanel(model::LogEntryPtr entry, const QColor& levelColor, QWidget* parent);

    const model::LogEntryPtr& entry() const { return entry_; }

    QLabel* valueLabel(int row) const { return values_[row]; }
    QPlainTextEdit* messageView() const { return messageView_; }
    QPlainTextEdit* noteEditor() const { return noteEditor_; }
    QPushButton* copyMessageButton() const { return copyMessageButton_; }
    QPushButton* copyAllButton() const { return copyAllButton_; }
    QPushButton* closeButton() const { return closeButton_; }

    static constexpr int kFieldRows = 6;
    static constexpr const char* kNoteEditorIdentifier = "DetailNoteEditor";

private:
    model::LogEntryPtr entry_;
    QLabel* values_[kFieldRows] = {};
    QPlainTextEdit* messageView_ = nullptr;
    QPlainTextEdit* noteEditor_ = nullptr;
    QPushButton* copyMessageButton_ = nullptr;
    QPushButton* copyAllButton_ = nullptr;
    QPushButton* closeButton_ = nullptr;
};

} // namespace driftwell::ui
