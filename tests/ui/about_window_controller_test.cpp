// The About window: its column of items with their sizes, gaps and fonts, one window at a time,
// Escape, the link, and the full-size icon window with its side from the icon's renderings.

#include "ui/about_window_controller.h"

#include "presentation/about_panel.h"
#include "store/product_settings.h"
#include "ui/about_window.h"
#include "ui/app_icon.h"
#include "ui/system_font.h"
#include "ui_fixture.h"

#include <QApplication>
#include <QDesktopServices>
#include <QLabel>
#include <QPixmap>
#include <QPointer>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

namespace driftwell::ui {
namespace {

using presentation::AboutLayout;
using testing::settle;
using testing::waitUntil;

// Takes what QDesktopServices would hand to the browser.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    // Qt calls the handler by its name through the meta-object system, so open() has to remain a
    // slot (or be invokable) and the class needs Q_OBJECT.
    UrlRecorder() {
        QDesktopServices::setUrlHandler(QStringLiteral("http"), this, "open");
        QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "open");
    }
    // The handlers are registered for the whole process, so they are taken back before this
    // recorder goes away.
    ~UrlRecorder() override {
        QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    }
    // Addresses in the order they were opened; comparing the whole vector checks their number as
    // well as their text.
    std::vector<QString> opened;

public slots:
    void open(const QUrl& url) { opened.push_back(url.toString()); }
};

// The fixed version and date make the expected line predictable: 2.1.0 and 2026-06-21 appear as
// "Version 2.1.0 (2026-06-21)". An empty version selects the fallback.
AboutWindowController::Info info(QString version = QStringLiteral("2.1.0")) {
    return {applicationIcon(), std::move(version), QStringLiteral("2026-06-21"),
            QStringLiteral("https://home.example.test/"),
            QStringLiteral("Copyright \u00A9 2026 Example")};
}

// A missing child is reported by name and null is still returned, because the fatal ASSERT macros
// cannot be used in a function that returns a value.
template <typename T> T* child(QWidget* window, const char* name) {
    T* found = window->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
}

// Accepting null lets a QPointer whose window has already been deleted count as not visible.
bool visible(QWidget* window) {
    return window != nullptr && window->isVisible();
}

std::vector<QWidget*> visibleWindowsTitled(const QString& title) {
    std::vector<QWidget*> windows;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        // A closed window can stay among the top-level widgets until it is deleted, so visibility
        // has to be checked as well as the title.
        if (widget->isVisible() && widget->windowTitle() == title) {
            windows.push_back(widget);
        }
    }
    return windows;
}

// Walks down the column from the icon, working out where each label should start from the item
// above it. The gaps come from AboutLayout, while sizes, margins and fonts are spelled out as
// numbers.
TEST(AboutWindow, ColumnHasTheSizesGapsFontsAndTexts) {
    AboutWindowController controller(info());
    controller.showAboutPanel();
    AboutWindow* window = controller.aboutWindow();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    EXPECT_EQ(window->windowTitle(), "About Driftwell");
    EXPECT_EQ(window->size(), QSize(320, 324));
    EXPECT_EQ(window->minimumSize(), window->maximumSize()); // not resizable
    EXPECT_FALSE(window->windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_TRUE(window->windowFlags() & Qt::WindowCloseButtonHint);

    auto* icon = child<ClickableImageView>(window, "aboutIcon");
    ASSERT_NE(icon, nullptr);
    // Centring a 96-wide icon in a 320-wide window puts its left edge at (320 - 96) / 2 = 112.
    EXPECT_EQ(icon->geometry(), QRect((320 - 96) / 2, 24, 96, 96));
    EXPECT_EQ(icon->toolTip(), "Click to view full size icon");
    EXPECT_EQ(icon->cursor().shape(), Qt::PointingHandCursor);

    struct Item {
        const char* name;
        QString text;
        int gap;
        double points;
        bool bold;
    };
    const Item items[] = {
        {"aboutName", "Driftwell", AboutLayout::kNameGap, 18, true},
        {"aboutVersion", "Version 2.1.0 (2026-06-21)", AboutLayout::kVersionGap, 12, false},
        {"aboutDescription", "Android Logcat Viewer", AboutLayout::kDescriptionGap, 13, false},
        {"aboutLink", "https://home.example.test/", AboutLayout::kLinkGap, 11, false},
        {"aboutCopyright", "Copyright \u00A9 2026 Example", AboutLayout::kCopyrightGap, 10, false},
    };
    // QRect::bottom() is the last row inside the rectangle: 24 + 96 - 1 = 119 for the icon. Adding
    // one gives 120, the first free row, so the name is expected at 120 + kNameGap.
    int bottomAbove = icon->geometry().bottom() + 1;
    for (const Item& item : items) {
        auto* label = child<QLabel>(window, item.name);
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->text(), item.text) << item.name;
        EXPECT_EQ(label->y(), bottomAbove + item.gap) << item.name;
        // A left edge of 20 and a width of 280 leave 20 on the right as well, since 20 + 280 + 20
        // = 320.
        EXPECT_EQ(label->x(), 20) << item.name;
        EXPECT_EQ(label->width(), 280) << item.name;
        EXPECT_GE(label->height(), label->sizeHint().height()) << item.name;
        EXPECT_TRUE(label->alignment() & Qt::AlignHCenter) << item.name;
        EXPECT_DOUBLE_EQ(fontPoints(label->font()), item.points) << item.name;
        EXPECT_EQ(label->font().bold(), item.bold) << item.name;
        // Every text fits on its single line.
        EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->width())
            << item.name;
        // The next gap is measured from the height the text asks for, not from the label's
        // geometry, which may be taller. Starting from the label's real position keeps one wrong
        // gap from failing the items below it too.
        bottomAbove = label->y() + label->sizeHint().height();
    }
    EXPECT_LE(bottomAbove, 324 - 20); // the copyright line keeps 20 points below it

    auto* link = child<QLabel>(window, "aboutLink");
    EXPECT_TRUE(link->font().underline());
    EXPECT_EQ(link->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_EQ(link->textInteractionFlags(), Qt::NoTextInteraction);
    // Compared with the palette's own link colour instead of a fixed one, so that the check holds
    // under any colour scheme.
    EXPECT_EQ(link->palette().color(QPalette::WindowText), link->palette().color(QPalette::Link));
    // Secondary and tertiary label colours are dimmer than the name.
    const QColor name = child<QLabel>(window, "aboutName")->palette().color(QPalette::WindowText);
    const QColor version =
        child<QLabel>(window, "aboutVersion")->palette().color(QPalette::WindowText);
    const QColor copyright =
        child<QLabel>(window, "aboutCopyright")->palette().color(QPalette::WindowText);
    EXPECT_GT(name.alphaF(), version.alphaF());
    EXPECT_GT(version.alphaF(), copyright.alphaF());
    window->close();
}

TEST(AboutWindow, TheBuiltInAddressAndCopyrightFitAndLongerOnesEndInAnEllipsis) {
    const store::ProductSettings product = store::defaultProductSettings();
    AboutWindowController::Info built = info();
    built.homepageAddress = QString::fromStdString(product.homepageAddress);
    built.copyrightLine = QString::fromStdString(product.copyrightLine);
    AboutWindowController controller(built);
    controller.showAboutPanel();
    // A shortened label would hold a different text, so equality with the full address shows that
    // nothing was cut.
    EXPECT_EQ(child<QLabel>(controller.aboutWindow(), "aboutLink")->text(), built.homepageAddress);
    EXPECT_EQ(child<QLabel>(controller.aboutWindow(), "aboutCopyright")->text(),
              built.copyrightLine);
    controller.aboutWindow()->close();

    const QString longLine = QStringLiteral("Copyright \u00A9 2026 A Packager With A Very Long "
                                            "Name Indeed. All rights reserved.");
    built.copyrightLine = longLine;
    AboutWindowController packaged(built);
    packaged.showAboutPanel();
    auto* copyright = child<QLabel>(packaged.aboutWindow(), "aboutCopyright");
    // The ending is the single character U+2026, not three full stops. The complete line remains
    // readable in the tooltip.
    EXPECT_TRUE(copyright->text().endsWith(QChar(0x2026))) << copyright->text().toStdString();
    EXPECT_LE(copyright->fontMetrics().horizontalAdvance(copyright->text()), 280);
    EXPECT_EQ(copyright->toolTip(), longLine);
    packaged.aboutWindow()->close();
}

// An empty version falls back to 1.0.0, while the date from info() is still shown in the brackets.
TEST(AboutWindow, WithoutAVersionShows100AndTheBuildDate) {
    AboutWindowController controller(info(QString()));
    controller.showAboutPanel();
    EXPECT_EQ(child<QLabel>(controller.aboutWindow(), "aboutVersion")->text(),
              "Version 1.0.0 (2026-06-21)");
    controller.aboutWindow()->close();
}

TEST(AboutWindow, OneWindowAtATimeAndEscapeMakesTheNextOneFresh) {
    AboutWindowController controller(info());
    controller.showAboutPanel();
    // A QPointer turns null when its object is deleted, which lets the test tell a window that is
    // merely closed from one that is gone.
    QPointer<AboutWindow> first = controller.aboutWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(first));
    controller.showAboutPanel();
    EXPECT_EQ(controller.aboutWindow(), first.data());
    EXPECT_EQ(visibleWindowsTitled("About Driftwell").size(), 1u);

    QTest::keyClick(first, Qt::Key_Escape);
    EXPECT_FALSE(visible(first));
    EXPECT_EQ(controller.aboutWindow(), first.data()); // kept until the next one

    controller.showAboutPanel();
    // By now first is either the old window or null, and both differ from a new window, so memory
    // reused for the new one cannot confuse the comparison.
    EXPECT_NE(controller.aboutWindow(), first.data());
    EXPECT_TRUE(visible(controller.aboutWindow()));
    // The old window may be deleted only once the event loop runs, hence the wait instead of an
    // immediate check.
    EXPECT_TRUE(waitUntil([&] { return first.isNull(); }));
    EXPECT_EQ(visibleWindowsTitled("About Driftwell").size(), 1u);
    controller.aboutWindow()->close();
}

TEST(AboutWindow, TheLinkOpensTheHomepage) {
    // Installed before the click, since otherwise the address would go to the desktop's real
    // browser.
    UrlRecorder browser;
    AboutWindowController controller(info());
    controller.showAboutPanel();
    QTest::mouseClick(child<QLabel>(controller.aboutWindow(), "aboutLink"), Qt::LeftButton);
    EXPECT_EQ(browser.opened, std::vector<QString>{"https://home.example.test/"});
    controller.aboutWindow()->close();
}

TEST(AboutWindow, EveryClickOnTheIconOpensAFullSizeIconWindow) {
    AboutWindowController controller(info());
    controller.showAboutPanel();
    auto* icon = child<ClickableImageView>(controller.aboutWindow(), "aboutIcon");
    // Two clicks must give two separate windows, unlike showAboutPanel(), which reuses the one on
    // screen. The second click also needs the first icon window not to block the About window.
    QTest::mouseClick(icon, Qt::LeftButton);
    QTest::mouseClick(icon, Qt::LeftButton);
    std::vector<QWidget*> windows = visibleWindowsTitled("Driftwell Icon");
    ASSERT_EQ(windows.size(), 2u);
    for (QWidget* window : windows) {
        auto* iconWindow = qobject_cast<IconWindow*>(window);
        ASSERT_NE(iconWindow, nullptr);
        // The program's icon has a 1024-pixel rendering.
        EXPECT_EQ(iconWindow->size(), QSize(1064, 1064));
        // The image keeps a margin of 20 on each side, so the window measures 1024 + 2 * 20 =
        // 1064.
        EXPECT_EQ(iconWindow->imageView()->geometry(), QRect(20, 20, 1024, 1024));
        // The vector holds raw pointers that dangle once a window is deleted, so each entry is
        // closed last and followed from then on through the QPointer.
        QPointer<QWidget> closed = window;
        window->close();
        EXPECT_TRUE(waitUntil([&] { return closed.isNull(); })); // nothing keeps it
    }
    controller.aboutWindow()->close();
}

TEST(AboutWindow, IconWindowSideFollowsTheWidestRendering) {
    struct Case {
        std::vector<int> sizes;
        int side;
    };
    // The expected sides fit an image held between 512 and 1024 plus 40 for the margins: 256 is
    // raised to 512 and gives 552, 2048 is cut to 1024 and gives 1064, and 700 lies between and
    // gives 740. In the last case the 16-pixel rendering must not win over the wider one.
    const Case cases[] = {{{256}, 552}, {{2048}, 1064}, {{16, 700}, 740}};
    for (const Case& c : cases) {
        QIcon icon;
        for (const int size : c.sizes) {
            QPixmap pixmap(size, size);
            // A new QPixmap has undefined contents until it is filled.
            pixmap.fill(Qt::darkCyan);
            icon.addPixmap(pixmap);
        }
        // Only the icon is given, and the About panel is never shown: the icon window has to work
        // without either the texts or the panel.
        AboutWindowController controller({icon, {}, {}, {}, {}});
        IconWindow* window = controller.showFullSizeIcon();
        EXPECT_EQ(window->size(), QSize(c.side, c.side));
        EXPECT_EQ(window->imageView()->geometry(), QRect(20, 20, c.side - 40, c.side - 40));
        window->close();
    }
    settle();
}

} // namespace
} // namespace driftwell::ui

#include "about_window_controller_test.moc"
