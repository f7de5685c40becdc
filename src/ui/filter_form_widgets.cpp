/*
 * Creates form controls with a common look; each function returns one widget owned by the given
 * parent, leaving placement and connections to the caller.
 */
#include "ui/filter_form_widgets.h"

#include "ui/system_font.h"
#include "ui/theme_color.h"

#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

namespace driftwell::ui {

QToolButton* makeSmallSquareButton(const QString& text, double points, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setText(text);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    button->setFont(systemFont(points));
    // Makes layouts measure the button by its real rectangle instead of one adjusted by the style,
    // so the spacing around it comes out as given.
    button->setAttribute(Qt::WA_LayoutUsesWidgetRect);
    return button;
}

QLabel* makeFormLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setFont(systemFont(12));
    return label;
}

QLineEdit* makeFilterNameField(int width, QWidget* parent) {
    auto* field = new QLineEdit(parent);
    field->setFont(systemFont(12));
    field->setFixedWidth(width);
    field->setPlaceholderText(QStringLiteral("Filter name"));
    return field;
}

QLabel* makeFilterHint(QWidget* parent) {
    auto* hint = new QLabel(kFilterHintText, parent);
    hint->setFont(systemFont(10));
    QPalette palette = hint->palette();
    // QLabel draws its text in WindowText, so that is the role to change.
    palette.setColor(QPalette::WindowText, ThemeColor(SystemColor::TertiaryLabel).resolve(palette));
    hint->setPalette(palette);
    return hint;
}

} // namespace driftwell::ui
