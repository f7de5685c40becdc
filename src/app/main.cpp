// The desktop program's entry point. Apart from --version and --help, which answer on the
// terminal without opening a window, command-line arguments are not used.

#include "app/app_delegate.h"
#include "base/build_info.h"

#include <QApplication>

#include <cstdio>
#include <string_view>

namespace {

constexpr const char* kUsage = "usage: driftwell [--version | --help]\n"
                               "Driftwell, a viewer for the log of attached Android devices.\n"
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
    {
        driftwell::app::AppDelegate delegate;
        delegate.applicationDidFinishLaunching();
        QApplication::exec();
    }
    return 0;
}
