#pragma once
// "The system font at N points": the application font's family at that size and weight.

#include <QFont>

namespace driftwell::ui {

QFont systemFont(double points, QFont::Weight weight = QFont::Normal);

inline QFont boldSystemFont(double points) {
    return systemFont(points, QFont::Bold);
}

} // namespace driftwell::ui
