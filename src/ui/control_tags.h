#pragma once
// Numeric tags on controls, so that an operation can find a control that another window built:
// the tag is the control's "tag" property, found among a window's children.

#include <QObject>
#include <QVariant>
#include <QWidget>

namespace driftwell::ui {

inline constexpr const char* kTagProperty = "tag";

inline void setTag(QObject* control, int tag) {
    control->setProperty(kTagProperty, tag);
}

inline int tagOf(const QObject* control) {
    const QVariant tag = control->property(kTagProperty);
    return tag.isValid() ? tag.toInt() : 0;
}

// The first control of type T under root with that tag; null when root is null or has none.
template <typename T> T* findTagged(const QWidget* root, int tag) {
    if (root == nullptr) {
        return nullptr;
    }
    for (T* control : root->findChildren<T*>()) {
        if (tagOf(control) == tag) {
            return control;
        }
    }
    return nullptr;
}

} // namespace driftwell::ui
