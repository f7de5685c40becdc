#include "ui/app_icon.h"

#include <QString>

// A resource compiled into a static library must be registered by hand.
static void registerIconResources() {
    Q_INIT_RESOURCE(app_icon);
}

namespace driftwell::ui {

QIcon applicationIcon() {
    static const bool registered = (registerIconResources(), true);
    (void)registered;
    QIcon icon;
    for (const int size : {16, 22, 24, 32, 48, 64, 128, 256, 512, 1024}) {
        icon.addFile(QStringLiteral(":/icons/driftwell-%1.png").arg(size), QSize(size, size));
    }
    return icon;
}

} // namespace driftwell::ui
