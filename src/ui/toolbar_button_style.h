#pragma once
// Styling of the toolbar buttons: a theme icon for each of the toolbar's symbol names, shown
// alone in icon mode, or the button's text when there is no icon or in text mode.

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

// The theme icon of a symbol (also its "-symbolic" variant and alternative names), or a null
// icon when the theme has none.
QIcon toolbarIcon(std::string_view symbolName);

// Styles one toolbar button. The tooltip is the given one, or the text when it is empty. In
// icon mode with an icon found: the icon alone, an empty title and the tooltip as accessible
// description; otherwise no icon and the text. A null button is left alone.
void configureToolbarButton(QAbstractButton* button, const QString& text, std::string_view symbol,
                            const QString& tooltip, bool iconMode);

} // namespace driftwell::ui
