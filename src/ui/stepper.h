#pragma once
// A stepper: the up and down arrows of a spin box without its text, for a number shown in a
// text field beside it. The value moves by the step within the range; the field is the
// caller's to update.

#include <QSpinBox>
#include <QStyle>

namespace driftwell::ui {

class Stepper : public QSpinBox {
    Q_OBJECT

public:
    explicit Stepper(QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // The arrows' rectangles, for a click where the user would click.
    QRect upArrowRect() const;
    QRect downArrowRect() const;

private:
    QRect arrowRect(QStyle::SubControl arrow, const QRect& frame) const;
};

} // namespace driftwell::ui
