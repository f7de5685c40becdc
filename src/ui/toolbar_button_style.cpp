/*
 * Finds the picture for a toolbar button's symbol name and puts either it or the text on the
 * button. The program's own SVG is tried first, then the icon theme; both go through one symbol
 * table, so a name outside it has no icon and its button shows text. The SVG supplies only a
 * shape, which an icon engine colours at each rendering. Theme icons depend on Qt's global theme
 * name and search paths, which ensureIconTheme() sets, so one looked up before that call may come
 * out null.
 */
#include "ui/toolbar_button_style.h"

#include "ui/theme_color.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QIconEngine>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QStringList>
#include <QSvgRenderer>
#include <QToolButton>

#include <array>
#include <initializer_list>
#include <memory>
#include <mutex>

// The resources of a static library must be registered by name, outside any namespace.
static void registerSymbolResources() {
    Q_INIT_RESOURCE(symbols);
}

namespace driftwell::ui {

namespace {

struct SymbolIcons {
    std::string_view symbol;
    std::array<const char*, 2> names; // nearest first; nullptr for none
};

// Also the list of names symbolIcon() accepts: an SVG in the resources is not used until its
// symbol has a row here. The first name of a row must not be null, as freedesktopIconName()
// returns it unchecked.
constexpr std::array<SymbolIcons, 5> kSymbolIcons = {{
    {"arrow.clockwise", {"view-refresh", nullptr}},
    {"play.fill", {"media-playback-start", nullptr}},
    {"stop.fill", {"media-playback-stop", nullptr}},
    {"trash", {"user-trash", "edit-delete"}},
    {"gearshape", {"preferences-system", nullptr}},
}};

const SymbolIcons* findSymbol(std::string_view symbolName) {
    for (const auto& entry : kSymbolIcons) {
        if (entry.symbol == symbolName) {
            return &entry;
        }
    }
    return nullptr;
}

// Draws one of our symbols, whose shapes are black on transparent, in the palette's label
// colour at the moment of drawing, so the icon follows a change of palette without being made
// again. A disabled button's symbol takes the disabled label colour.
class SymbolIconEngine final : public QIconEngine {
public:
    explicit SymbolIconEngine(std::shared_ptr<QSvgRenderer> renderer)
        : renderer_(std::move(renderer)) {}

    // The rectangle is in logical units, so the image is made larger by the device's pixel ratio
    // and drawn back into it: 16x16 at ratio 2 is rendered as 32x32 pixels and stays sharp.
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
        const qreal scale =
            painter->device() != nullptr ? painter->device()->devicePixelRatioF() : 1.0;
        const QImage image = render(rect.size() * scale, mode, scale);
        painter->drawImage(rect, image);
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State) override {
        return QPixmap::fromImage(render(size, mode, 1.0));
    }

    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State, qreal scale) override {
        QPixmap pixmap = QPixmap::fromImage(render(size * scale, mode, scale));
        pixmap.setDevicePixelRatio(scale);
        return pixmap;
    }

    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override { return size; }
    // Copies share the renderer, so the SVG is parsed once for an icon and its clones.
    QIconEngine* clone() const override { return new SymbolIconEngine(renderer_); }
    QString key() const override { return QStringLiteral("driftwell-symbol"); }
    bool isNull() override { return !renderer_->isValid(); }

private:
    QImage render(const QSize& size, QIcon::Mode mode, qreal scale) const {
        // An empty size would give a null image, which a painter cannot draw on; one pixel is the
        // least.
        QImage image(size.expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
        // A new QImage has undefined contents, and any leftover opacity would be coloured along
        // with the shape.
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer_->render(&painter, QRectF(QPointF(0, 0), QSizeF(size)));
        // SourceIn keeps the alpha already drawn and takes the colour from the fill: an edge pixel
        // covered by half becomes the label colour at half its opacity, so the smooth edges
        // survive.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        QPalette palette = QGuiApplication::palette();
        // resolve() reads the current group, so this is what selects the disabled colour. Every
        // mode other than Disabled, selected ones included, uses the active group.
        palette.setCurrentColorGroup(mode == QIcon::Disabled ? QPalette::Disabled
                                                             : QPalette::Active);
        painter.fillRect(image.rect(), ThemeColor(SystemColor::Label).resolve(palette));
        painter.end();
        // Set only after painting: a painter on an image with a ratio scales its coordinates by
        // it, and the shape above is laid out in raw pixels.
        image.setDevicePixelRatio(scale);
        return image;
    }

    std::shared_ptr<QSvgRenderer> renderer_;
};

QString symbolResourcePath(std::string_view symbolName) {
    return QStringLiteral(":/driftwell/symbols/") +
           QString::fromUtf8(symbolName.data(), static_cast<qsizetype>(symbolName.size())) +
           QStringLiteral(".svg");
}

} // namespace

QIcon symbolIcon(std::string_view symbolName) {
    static std::once_flag registered;
    // Must come before the file check below, since the resource paths do not exist until
    // registration. call_once lets every call pass through here at little cost.
    std::call_once(registered, [] { registerSymbolResources(); });
    if (findSymbol(symbolName) == nullptr) {
        return {};
    }
    const QString path = symbolResourcePath(symbolName);
    if (!QFile::exists(path)) {
        return {};
    }
    auto renderer = std::make_shared<QSvgRenderer>(path);
    if (!renderer->isValid()) {
        return {};
    }
    // The QIcon takes ownership of the engine.
    return QIcon(new SymbolIconEngine(std::move(renderer)));
}

// One icon, the refresh symbol, serves as the probe for a working theme, so a repeated call
// returns early once it is found. If no listed theme is installed, the theme name stays as it was,
// though the search paths have been extended.
void ensureIconTheme() {
    // Without a desktop session the platform may name "hicolor", which has none of our symbols.
    if (!QIcon::themeName().isEmpty() && !themeIcon("arrow.clockwise").isNull()) {
        return;
    }
    QStringList paths = QIcon::themeSearchPaths();
    const auto add = [&paths](const QString& path) {
        if (!paths.contains(path)) {
            paths.append(path);
        }
    };
    add(QStringLiteral("/usr/share/icons"));
    QString dataDirs = qEnvironmentVariable("XDG_DATA_DIRS");
    if (dataDirs.isEmpty()) {
        dataDirs = QStringLiteral("/usr/local/share:/usr/share");
    }
    for (const QString& dir : dataDirs.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        // Cleaning lets the duplicate check work: "/usr/share/" would give "/usr/share//icons",
        // which becomes "/usr/share/icons" and is already in the list.
        add(QDir::cleanPath(dir + QStringLiteral("/icons")));
    }
    QIcon::setThemeSearchPaths(paths);
    // The theme is the outer loop, so preference outranks path order: Adwaita in the last path
    // wins over breeze in the first. A theme directory counts only with its index.theme.
    for (const char* theme : {"Adwaita", "breeze", "hicolor"}) {
        for (const QString& path : paths) {
            if (QFileInfo::exists(path + QLatin1Char('/') + QLatin1String(theme) +
                                  QStringLiteral("/index.theme"))) {
                QIcon::setThemeName(QLatin1String(theme));
                return;
            }
        }
    }
}

QString freedesktopIconName(std::string_view symbolName) {
    const SymbolIcons* entry = findSymbol(symbolName);
    return entry == nullptr ? QString() : QString::fromLatin1(entry->names[0]);
}

QIcon toolbarIcon(std::string_view symbolName) {
    QIcon icon = symbolIcon(symbolName);
    return icon.isNull() ? themeIcon(symbolName) : icon;
}

// Both forms of a name are tried before the next name: "trash" looks for user-trash,
// user-trash-symbolic, edit-delete, then edit-delete-symbolic.
QIcon themeIcon(std::string_view symbolName) {
    const SymbolIcons* entry = findSymbol(symbolName);
    if (entry == nullptr) {
        return {};
    }
    for (const char* name : entry->names) {
        if (name == nullptr) {
            continue;
        }
        // Recent themes ship some icons only in their symbolic form.
        for (const QString& candidate :
             {QString::fromLatin1(name), QString::fromLatin1(name) + QStringLiteral("-symbolic")}) {
            if (QIcon::hasThemeIcon(candidate)) {
                return QIcon::fromTheme(candidate);
            }
        }
    }
    return {};
}

// Each outcome sets icon, text, accessible texts and button style afresh, so the same button can
// be switched between modes by calling this again.
void configureToolbarButton(QAbstractButton* button, const QString& text, std::string_view symbol,
                            const QString& tooltip, bool iconMode) {
    if (button == nullptr) {
        return;
    }
    const QString tip = tooltip.isEmpty() ? text : tooltip;
    button->setToolTip(tip);
    // Null for other kinds of button, which have no button style to set; they rely on the icon and
    // text alone.
    auto* toolButton = qobject_cast<QToolButton*>(button);
    // Text mode and a missing icon both give a null icon here and so share the text branch at the
    // end.
    const QIcon icon = iconMode ? toolbarIcon(symbol) : QIcon();
    if (!icon.isNull()) {
        button->setIcon(icon);
        button->setText(QString());
        button->setAccessibleDescription(tip);
        // Without a title the button would have no name for assistive tools.
        button->setAccessibleName(text);
        if (toolButton != nullptr) {
            toolButton->setToolButtonStyle(Qt::ToolButtonIconOnly);
        }
        return;
    }
    button->setIcon(QIcon());
    button->setText(text);
    button->setAccessibleDescription(QString());
    // An empty accessible name undoes an earlier icon mode and lets assistive tools read the
    // button's own text.
    button->setAccessibleName(QString());
    if (toolButton != nullptr) {
        toolButton->setToolButtonStyle(Qt::ToolButtonTextOnly);
    }
}

} // namespace driftwell::ui
