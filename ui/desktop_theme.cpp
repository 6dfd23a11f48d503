/*
 * Gathers facts about the environment and installed plugins, lets a function that depends on those
 * facts alone pick a theme, and passes the choice to Qt through the process environment. An empty
 * choice leaves the environment untouched.
 */
#include "ui/desktop_theme.h"

#include <QFileInfo>
#include <QLibraryInfo>
#include <QString>
#include <QtGlobal>

namespace {

bool pluginInstalled(const char* file)
{
    return QFileInfo::exists(QLibraryInfo::path(QLibraryInfo::PluginsPath) +
                             QStringLiteral("/platformthemes/") + QLatin1String(file));
}

} // namespace

QByteArray platformThemeFor(const DesktopFacts& facts)
{
    if (facts.themeNamed) return {};
    // KDE Plasma brings its own theme, which Qt loads by itself.
    if (facts.currentDesktop.toUpper().contains("KDE")) return {};
    // The portal needs both its plugin and its service, and wins over GTK: with the plugin but no
    // session bus, an installed gtk3 plugin is chosen instead.
    if (facts.portalTheme && facts.portalService) return "xdgdesktopportal";
    if (facts.gtkTheme) return "gtk3";
    return {};
}

DesktopFacts currentDesktopFacts()
{
    DesktopFacts facts;
    // A variable set to an empty value also counts as named.
    facts.themeNamed = qEnvironmentVariableIsSet("QT_QPA_PLATFORMTHEME");
    facts.currentDesktop = qgetenv("XDG_CURRENT_DESKTOP");
    facts.portalTheme = pluginInstalled("libqxdgdesktopportal.so");
    facts.portalService = qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS") &&
                          QFileInfo::exists(QStringLiteral("/usr/libexec/xdg-desktop-portal"));
    facts.gtkTheme = pluginInstalled("libqgtk3.so");
    return facts;
}

void chooseDesktopTheme()
{
    const QByteArray theme = platformThemeFor(currentDesktopFacts());
    if (theme.isEmpty()) return;
    qputenv("QT_QPA_PLATFORMTHEME", theme);
    // A backend already set in the environment is kept.
    if (!qEnvironmentVariableIsSet("GSETTINGS_BACKEND")) qputenv("GSETTINGS_BACKEND", "memory");
}
