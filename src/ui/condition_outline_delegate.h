#pragma once
// Draws the cells of the condition outline as the controls they stand for (pop-up buttons and
// the value field) and edits the value field in place. Only the cell being typed in has a real
// widget, so an outline of thousands of conditions opens as fast as a short one.

#include <QPointer>
#include <QStyledItemDelegate>

class QLineEdit;

namespace driftwell::ui {

class ConditionOutlineDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    static constexpr int kRowHeight = 26;
    // The height of a pop-up button or value field inside its row.
    static constexpr int kControlHeight = 22;

    using QStyledItemDelegate::QStyledItemDelegate;

    // Where a cell's control lies inside the cell.
    static QRect controlRect(const QRect& cell);

    // The value field open for typing, or null.
    QLineEdit* activeEditor() const { return activeEditor_; }

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // A line edit with the placeholder "Value"; each keystroke goes to the model at once.
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void destroyEditor(QWidget* editor, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model,
                      const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override;

signals:
    // Return or Enter in a value field: the field has closed, its text stored.
    void valueFieldReturnPressed();

protected:
    bool eventFilter(QObject* object, QEvent* event) override;

private:
    mutable QPointer<QLineEdit> activeEditor_;
};

} // namespace driftwell::ui
