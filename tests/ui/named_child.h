#pragma once
// Finding a view's controls by their object names, as a user finds them by their place.

#include <QObject>
#include <QString>

#include <stdexcept>
#include <string>

namespace driftwell::ui::testing {

// The child of root named name, of type T. Throws when there is none, so the test fails there.
template <typename T> T& namedChild(const QObject& root, const char* name) {
    T* found = root.findChild<T*>(QString::fromLatin1(name));
    if (found == nullptr) {
        throw std::runtime_error(std::string("no child named ") + name);
    }
    return *found;
}

} // namespace driftwell::ui::testing
