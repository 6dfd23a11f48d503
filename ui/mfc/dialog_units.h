#pragma once
// Dialog units: a horizontal unit is a quarter of the dialog font's average character width,
// a vertical unit an eighth of its height. Templates give every rectangle in these units.

#include <QFont>
#include <QRect>

namespace mfc {

struct DialogBaseUnits {
    int x = 4; // average character width in pixels
    int y = 8; // character height in pixels
};

// The font a template names, as this platform has it: the classic 8-point dialog face is the
// system's dialog font, so it becomes the application's font (the desktop's face and size);
// Chinese text falls back to an installed CJK font through the font configuration.
QFont dialogFont(const QString& face, int points);

// The average width is measured over the 52 Latin letters, rounded, the usual measure of a
// dialog font for dialog units; the height is the font's ascent plus descent.
DialogBaseUnits dialogBaseUnits(const QFont& font);

QRect mapDialogRect(const QRect& units, const DialogBaseUnits& base);

} // namespace mfc
