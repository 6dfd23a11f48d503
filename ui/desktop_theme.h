#pragma once
// Which Qt platform theme gives the desktop's own file dialog. Qt loads a theme by itself only
// under some desktops, or when QT_QPA_PLATFORMTHEME names one; the program names one where the
// user has not, so that a portal's or GTK's file chooser is used without any setting.

#include <QByteArray>

struct DesktopFacts {
    bool themeNamed = false;       // QT_QPA_PLATFORMTHEME is set: the user's word stands
    QByteArray currentDesktop;     // XDG_CURRENT_DESKTOP
    bool portalTheme = false;      // Qt's xdgdesktopportal theme plugin is installed
    bool portalService = false;    // a session bus and the desktop portal service are there
    bool gtkTheme = false;         // Qt's gtk3 theme plugin is installed
};

// The theme to name, or an empty text to leave Qt's own choice.
QByteArray platformThemeFor(const DesktopFacts& facts);

// The facts of this process and machine.
DesktopFacts currentDesktopFacts();

// Names the theme for this process, before the application object is made. A GTK file chooser
// keeps its settings in memory only: the program writes no settings.
void chooseDesktopTheme();
