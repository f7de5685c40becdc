// The desktop program's entry point. --version and --help answer on the terminal without
// opening a window; `driftwell FILE` opens the log file FILE at start.

#include "app/app_delegate.h"
#include "app/termination_signals.h"
#include "base/build_info.h"

#include <QApplication>

#include <cstdio>
#include <string_view>

namespace {

constexpr const char* kUsage = "usage: driftwell [--version | --help | FILE]\n"
                               "Driftwell, a viewer for the log of attached Android devices.\n"
                               "  FILE       open this log file at start\n"
                               "  --version  print the version and build date, then exit\n"
                               "  --help     print this text, then exit\n";

} // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--version") {
            std::printf("%s\n", driftwell::base::versionLine("driftwell").c_str());
            return 0;
        }
        if (argument == "--help" || argument == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
    }

    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Driftwell"));
    QApplication::setApplicationVersion(QString::fromUtf8(driftwell::base::programVersion()));
    // The desktop entry's name, so the desktop matches the window to its entry and icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("com.orvanta.Driftwell"));
    // A logout, `kill` or Ctrl+C ends the program as a quit does.
    const driftwell::app::TerminationSignals termination([] { QApplication::quit(); });
    {
        driftwell::app::AppDelegate delegate;
        // Qt's own options are gone from arguments() by now.
        delegate.applicationDidFinishLaunching(QCoreApplication::arguments().value(1));
        QApplication::exec();
    }
    return 0;
}
