/*
 * Places controls by absolute geometry instead of a Qt layout. The place methods return the
 * resulting rectangle, from which a caller works out the next position. Fixed controls widen the
 * size hint, while stretched ones are remembered and refitted at each resize. SettingsDialog hands
 * the same job to a function it is given.
 */
#include "ui/pinned_form.h"

#include <algorithm>

namespace driftwell::ui {

PinnedForm::PinnedForm(QWidget* parent) : QWidget(parent) {}

QRect PinnedForm::place(QWidget* widget, int x, int y, int width, int rightMargin) {
    widget->setParent(this);
    const QSize hint = widget->sizeHint();
    const int w = width > 0 ? width : hint.width();
    widget->setGeometry(x, y, w, hint.height());
    if (rightMargin >= 0) {
        stretched_.push_back({widget, rightMargin});
        stretch(stretched_.back());
    } else {
        contentWidth_ = std::max(contentWidth_, x + w);
    }
    return widget->geometry();
}

QRect PinnedForm::placeCentredOn(QWidget* widget, const QWidget* other, int x, int width) {
    widget->setParent(this);
    const QSize hint = widget->sizeHint();
    const int w = width > 0 ? width : hint.width();
    const QRect base = other->geometry();
    // With other at top 100 and 16 high, a 24 high widget gets y = 100 + (16 - 24) / 2 = 96.
    const int y = base.top() + (base.height() - hint.height()) / 2;
    widget->setGeometry(x, y, w, hint.height());
    contentWidth_ = std::max(contentWidth_, x + w);
    return widget->geometry();
}

void PinnedForm::setContentHeight(int height) {
    contentHeight_ = height;
    updateGeometry();
}

QSize PinnedForm::sizeHint() const {
    return {contentWidth_, contentHeight_};
}

QSize PinnedForm::minimumSizeHint() const {
    return {0, contentHeight_};
}

void PinnedForm::stretch(const Stretched& item) {
    const QRect r = item.widget->geometry();
    // In a form 500 wide, a control at x 20 with margin 20 becomes 460 wide; the floor of 1 covers
    // a form narrower than its margins.
    const int width = std::max(1, this->width() - item.rightMargin - r.left());
    item.widget->setGeometry(
        r.left(), r.top(), width,
        item.widget->heightForWidth(width) > 0 ? item.widget->heightForWidth(width) : r.height());
}

void PinnedForm::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    for (const Stretched& item : stretched_) {
        stretch(item);
    }
}

SettingsDialog::SettingsDialog(QWidget* parent)
    : QDialog(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
    setModal(false);
}

void SettingsDialog::setLayoutFunction(std::function<void()> layout) {
    layout_ = std::move(layout);
    // Runs at once, so whatever the function uses must already exist.
    if (layout_) {
        layout_();
    }
}

void SettingsDialog::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    if (layout_) {
        layout_();
    }
}

} // namespace driftwell::ui
