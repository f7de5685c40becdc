// The desktop program's entry point. Command-line arguments are not used.

#include "app/app_delegate.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Driftwell"));
    QApplication::setApplicationVersion(QStringLiteral(DRIFTWELL_VERSION));
    {
        driftwell::app::AppDelegate delegate;
        delegate.applicationDidFinishLaunching();
        QApplication::exec();
    }
    return 0;
}
