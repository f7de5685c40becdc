#include "ui/system_font.h"

#include <QApplication>

namespace driftwell::ui {

QFont systemFont(double points, QFont::Weight weight) {
    QFont font = QApplication::font();
    font.setPointSizeF(points);
    font.setWeight(weight);
    return font;
}

} // namespace driftwell::ui
