#pragma once
// The About window's controller: one About window at a time, built anew after it was closed,
// with the icon, name, version and build date, description, the web site link and the copyright
// line; a click on the icon opens another window with the icon at full size.

#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QString>

#include <vector>

namespace driftwell::ui {

class AboutWindow;
class IconWindow;

class AboutWindowController : public QObject {
    Q_OBJECT
public:
    struct Info {
        QIcon icon;
        QString version; // empty shows "1.0.0"
        QString buildDate;
        QString homepageAddress;
        QString copyrightLine;
    };

    explicit AboutWindowController(Info info, QObject* parent = nullptr);
    ~AboutWindowController() override;

    // Brings a visible About window to the front, or builds a fresh one.
    void showAboutPanel();
    // Opens the web site in the default browser.
    void openHomepage();
    // Opens one more full-size icon window; it is deleted when closed.
    IconWindow* showFullSizeIcon();

    // The About window while it exists (also after it was closed, until the next one).
    AboutWindow* aboutWindow() const { return aboutWindow_; }

    // The pixel widths of the icon's renderings.
    static std::vector<int> pixelWidths(const QIcon& icon);

private:
    AboutWindow* buildAboutWindow();

    Info info_;
    QPointer<AboutWindow> aboutWindow_;
};

} // namespace driftwell::ui
