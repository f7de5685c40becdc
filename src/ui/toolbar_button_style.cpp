#include "ui/toolbar_button_style.h"

#include <QAbstractButton>
#include <QDir>
#include <QFileInfo>
#include <QStringList>
#include <QToolButton>

#include <array>
#include <initializer_list>

namespace driftwell::ui {

namespace {

struct SymbolIcons {
    std::string_view symbol;
    std::array<const char*, 2> names; // nearest first; nullptr for none
};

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

} // namespace

void ensureIconTheme() {
    // Without a desktop session the platform may name "hicolor", which has none of our symbols.
    if (!QIcon::themeName().isEmpty() && !toolbarIcon("arrow.clockwise").isNull()) {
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
        add(QDir::cleanPath(dir + QStringLiteral("/icons")));
    }
    QIcon::setThemeSearchPaths(paths);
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

void configureToolbarButton(QAbstractButton* button, const QString& text, std::string_view symbol,
                            const QString& tooltip, bool iconMode) {
    if (button == nullptr) {
        return;
    }
    const QString tip = tooltip.isEmpty() ? text : tooltip;
    button->setToolTip(tip);
    auto* toolButton = qobject_cast<QToolButton*>(button);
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
    button->setAccessibleName(QString());
    if (toolButton != nullptr) {
        toolButton->setToolButtonStyle(Qt::ToolButtonTextOnly);
    }
}

} // namespace driftwell::ui
