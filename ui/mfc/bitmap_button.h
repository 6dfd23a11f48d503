#pragma once
// A button drawn from named pictures: "<stem>U" normal, "<stem>D" pressed, "<stem>F" focused,
// "<stem>X" disabled (only the first is required). AutoLoad takes the stem from the caption of
// an owner-drawn button of the dialog and sizes the button to the normal picture.

#include <QPixmap>
#include <QPointer>

#include "ui/mfc/afx.h"

namespace mfc {

class CDialog;
class OwnerDrawButton;

class CBitmapButton {
public:
    CBitmapButton() = default;
    ~CBitmapButton();
    CBitmapButton(const CBitmapButton&) = delete;
    CBitmapButton& operator=(const CBitmapButton&) = delete;

    bool AutoLoad(int id, CDialog* parent);
    bool LoadBitmaps(const CString& up, const CString& down = {}, const CString& focus = {},
                     const CString& disabled = {});
    void SizeToContent();

private:
    void DrawItem(QPainter& painter, const OwnerDrawButton& button) const;

    QPointer<OwnerDrawButton> button_;
    QPixmap up_, down_, focus_, disabled_;
};

} // namespace mfc
