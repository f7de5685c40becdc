/*
 * Builds two adjoining buttons in one exclusive group, so checking either unchecks the other; the
 * segment is read back from the OR button alone.
 */
#include "ui/combination_control.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QToolButton>

namespace driftwell::ui {

CombinationControl::CombinationControl(QWidget* parent) : QWidget(parent) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    group_ = new QButtonGroup(this);
    group_->setExclusive(true);
    int id = 0;
    // Looping over the members' addresses creates both: id 0 becomes AND and id 1 OR, the numbers
    // selectedSegment returns.
    for (QToolButton** button : {&andButton, &orButton}) {
        *button = new QToolButton(this);
        (*button)->setText(id == 0 ? QStringLiteral("AND") : QStringLiteral("OR"));
        (*button)->setCheckable(true);
        (*button)->setToolButtonStyle(Qt::ToolButtonTextOnly);
        (*button)->setMinimumWidth(44);
        group_->addButton(*button, id++);
        layout->addWidget(*button);
    }
    // An exclusive group starts with nothing checked, so one button is chosen here.
    andButton->setChecked(true);
}

int CombinationControl::selectedSegment() const {
    return orButton->isChecked() ? 1 : 0;
}

void CombinationControl::setCombination(std::int64_t combination) {
    (combination != 0 ? orButton : andButton)->setChecked(true);
}

} // namespace driftwell::ui
