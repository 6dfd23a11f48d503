// Which platform theme the program names for the desktop's own file dialog.

#include <QTest>

#include "ui/desktop_theme.h"

// The desktop's facts are passed in as plain values, so the cases don't depend on the machine that
// runs the test.
class DesktopThemeTest : public QObject {
    Q_OBJECT

private slots:
    void themeForTheDesktop_data();
    void themeForTheDesktop();
};

// The rows fix an order of precedence: a theme already named, or KDE, gives an empty result;
// otherwise the portal is chosen if both its plugin and its service are there, then GTK, then
// nothing.
void DesktopThemeTest::themeForTheDesktop_data()
{
    QTest::addColumn<bool>("themeNamed");
    QTest::addColumn<QByteArray>("desktop");
    QTest::addColumn<bool>("portalTheme");
    QTest::addColumn<bool>("portalService");
    QTest::addColumn<bool>("gtkTheme");
    QTest::addColumn<QByteArray>("theme");

    QTest::newRow("portal there") << false << QByteArray("XFCE") << true << true << true
                                  << QByteArray("xdgdesktopportal");
    QTest::newRow("portal plugin, no service: GTK")
        << false << QByteArray("XFCE") << true << false << true << QByteArray("gtk3");
    QTest::newRow("portal service, no plugin: GTK")
        << false << QByteArray("") << false << true << true << QByteArray("gtk3");
    QTest::newRow("neither: Qt's own") << false << QByteArray("LXDE") << false << false << false
                                       << QByteArray();
    // Portal and GTK are both available here, so only themeNamed can account for the empty result.
    // The KDE row works the same way through the desktop's name.
    QTest::newRow("the user's theme stands")
        << true << QByteArray("XFCE") << true << true << true << QByteArray();
    QTest::newRow("KDE brings its own") << false << QByteArray("KDE") << true << true << true
                                        << QByteArray();
    // The desktop's name can be a colon-separated list, as here, and not just one word.
    QTest::newRow("GNOME, portal there") << false << QByteArray("ubuntu:GNOME") << true << true
                                         << true << QByteArray("xdgdesktopportal");
}

void DesktopThemeTest::themeForTheDesktop()
{
    DesktopFacts facts;
    QFETCH(bool, themeNamed);
    QFETCH(QByteArray, desktop);
    QFETCH(bool, portalTheme);
    QFETCH(bool, portalService);
    QFETCH(bool, gtkTheme);
    QFETCH(QByteArray, theme);
    facts.themeNamed = themeNamed;
    facts.currentDesktop = desktop;
    facts.portalTheme = portalTheme;
    facts.portalService = portalService;
    facts.gtkTheme = gtkTheme;
    QCOMPARE(platformThemeFor(facts), theme);
}

// The choice is made from plain data, so no application object is created.
QTEST_APPLESS_MAIN(DesktopThemeTest)
#include "desktop_theme_test.moc"
