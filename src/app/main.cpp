// The desktop program's entry point: `driftwell [FILE]` opens the log file FILE at start.

#include "app/app_delegate.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Driftwell"));
    QApplication::setApplicationVersion(QStringLiteral(DRIFTWELL_VERSION));
    {
        driftwell::app::AppDelegate delegate;
        // Qt's own options are gone from arguments() by now.
        delegate.applicationDidFinishLaunching(QCoreApplication::arguments().value(1));
        QApplication::exec();
    }
    return 0;
}
