#pragma once
// Controls that the filter editor and the filter manager build alike: the small square buttons,
// the "Name:" / "Root:" labels, the name field and the hint under them.

#include <QString>

class QLabel;
class QLineEdit;
class QToolButton;
class QWidget;

namespace driftwell::ui {

inline const QString kFilterHintText =
    QStringLiteral("Case insensitive. Level: W+ (W and above), W,E (multiple).");
inline const QString kReservedNameToolTip =
    QStringLiteral("This is a reserved internal filter. Its name cannot be changed.");
inline const QString kDuplicateToolTip =
    QStringLiteral("Duplicate the selected filter (name suffixed with Copied).");

// A small square button in the system font of the given size.
QToolButton* makeSmallSquareButton(const QString& text, double points, QWidget* parent);
// A label in the system font (12).
QLabel* makeFormLabel(const QString& text, QWidget* parent);
// The name field: the given width, placeholder "Filter name".
QLineEdit* makeFilterNameField(int width, QWidget* parent);
// The hint, 10-point system font in the tertiary label colour.
QLabel* makeFilterHint(QWidget* parent);

} // namespace driftwell::ui
