/*
 * Turns template rectangles into pixels: the font gives the base units, and these scale each
 * coordinate by a fraction that is rounded to a whole pixel.
 */
#include "ui/mfc/dialog_units.h"

#include <QFontMetrics>
#include <QGuiApplication>

namespace mfc {
namespace {

int scale(int value, int numerator, int denominator)
{
    // Rounded to nearest, as the original's MulDiv does.
    const long long product = static_cast<long long>(value) * numerator;
    const long long half = denominator / 2;
    // Division truncates toward zero, so negatives are rounded by magnitude: -18 over 4 gives -(20
    // / 4) = -5.
    return static_cast<int>(product >= 0 ? (product + half) / denominator
                                         : -((-product + half) / denominator));
}

} // namespace

QFont dialogFont(const QString& face, int points)
{
    // The classic face is the system's dialog font: here, the desktop's own.
    if (face == QLatin1String("MS Sans Serif")) return QGuiApplication::font();
    QFont font(face);
    font.setPointSize(points);
    font.setStyleHint(QFont::SansSerif);
    return font;
}

DialogBaseUnits dialogBaseUnits(const QFont& font)
{
    const QFontMetrics metrics(font);
    const QString letters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    const int total = metrics.horizontalAdvance(letters);
    DialogBaseUnits base;
    // Over 52 letters, total / 26 is twice the average width, so adding 1 and halving rounds it:
    // 338 gives 13, then 7.
    base.x = (total / 26 + 1) / 2;
    base.y = metrics.height();
    return base;
}

QRect mapDialogRect(const QRect& units, const DialogBaseUnits& base)
{
    // With base.x 7, a width of 50 units becomes 350 / 4, rounded to 88 pixels.
    return QRect(scale(units.x(), base.x, 4), scale(units.y(), base.y, 8),
                 scale(units.width(), base.x, 4), scale(units.height(), base.y, 8));
}

} // namespace mfc
