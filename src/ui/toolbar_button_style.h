#pragma once
// Styling of the toolbar buttons: an icon for each of the toolbar's symbol names, shown alone in
// icon mode, or the button's text when there is no icon or in text mode. The icons are the
// program's own symbols; the freedesktop icon theme is the fallback.

#include <QIcon>
#include <QString>

#include <string_view>

class QAbstractButton;

namespace driftwell::ui {

// Without a desktop session Qt has no icon theme: then look in /usr/share/icons and
// $XDG_DATA_DIRS/icons and use the first installed of Adwaita, breeze and hicolor.
void ensureIconTheme();

// The nearest freedesktop icon name of a toolbar symbol ("arrow.clockwise" gives
// "view-refresh"); empty for a symbol without one.
QString freedesktopIconName(std::string_view symbolName);

// The program's own symbol (an SVG of its resources) drawn in the label colour of the palette in
// use when it is painted; a null icon for a name it has no symbol for.
QIcon symbolIcon(std::string_view symbolName);

// The theme icon of a symbol (also its "-symbolic" variant and alternative names), or a null
// icon when the theme has none.
QIcon themeIcon(std::string_view symbolName);

// The symbol of the program, else the theme's icon, else a null icon.
QIcon toolbarIcon(std::string_view symbolName);

// Styles one toolbar button. The tooltip is the given one, or the text when it is empty. In
// icon mode with an icon found: the icon alone, an empty title and the tooltip as accessible
// description; otherwise no icon and the text. A null button is left alone.
void configureToolbarButton(QAbstractButton* button, const QString& text, std::string_view symbol,
                            const QString& tooltip, bool iconMode);

} // namespace driftwell::ui
