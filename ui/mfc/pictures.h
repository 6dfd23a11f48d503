#pragma once
// The pictures of the program's resources. A bitmap is ":/bitmap/NAME", with ":/bitmap/NAME@2x"
// the same picture at twice the resolution where there is one; an icon group is the folder
// ":/icon/ID", one picture per size.

#include <QIcon>
#include <QPixmap>

#include "ui/mfc/afx.h"

namespace mfc {

// The bitmap for a screen of this device pixel ratio: above 1, the high-resolution version where
// there is one (its device pixel ratio 2, so it covers the same logical size). Null when there
// is no such bitmap.
QPixmap loadBitmap(const CString& name, qreal devicePixelRatio);

// Every size of the icon group; null when there is no such group.
QIcon loadIconGroup(const CString& id);

// The message boxes' exclamation icon, sharp at every size and resolution: the desktop theme's
// "dialog-warning" where it has one, else the program's own drawing (":/icon/warning.svg").
QIcon warningIcon();

// The program file's icon: its first icon group.
QIcon programFileIcon();

} // namespace mfc
