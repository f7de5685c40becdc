#pragma once
// The "AND" | "OR" segmented control of a filter's top level: two checkable buttons of which one
// is on. It has no action; the filter windows read its segment when they store.

#include <QWidget>

#include <cstdint>

class QButtonGroup;
class QToolButton;

namespace driftwell::ui {

class CombinationControl : public QWidget {
    Q_OBJECT

public:
    explicit CombinationControl(QWidget* parent = nullptr);

    // 0 for AND, 1 for OR.
    int selectedSegment() const;
    // Any combination other than 0 shows OR.
    void setCombination(std::int64_t combination);

    QToolButton* andButton = nullptr;
    QToolButton* orButton = nullptr;

private:
    QButtonGroup* group_ = nullptr;
};

} // namespace driftwell::ui
