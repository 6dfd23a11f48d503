/*
 * AutoLoad binds the object to one button of the dialog and gives that button a callback into
 * DrawItem. LoadBitmaps fills the four pixmaps and judges success by the normal one alone.
 * SizeToContent needs both the button and that pixmap, so it comes after a successful load.
 */
#include "ui/mfc/bitmap_button.h"

#include <QPainter>

#include "ui/mfc/dialog.h"
#include "ui/mfc/owner_draw_button.h"
#include "ui/mfc/pictures.h"

namespace mfc {

CBitmapButton::~CBitmapButton()
{
    // The callback captures this, so it must be cleared before the object goes. The button may
    // have been destroyed earlier with its window, in which case button_ is null.
    if (button_) button_->setDrawItem({});
}

bool CBitmapButton::AutoLoad(int id, CDialog* parent)
{
    CWnd* control = parent ? parent->GetDlgItem(id) : nullptr;
    auto* button = control ? qobject_cast<OwnerDrawButton*>(control->widget()) : nullptr;
    if (!button) return false;
    button_ = button;
    button_->setDrawItem(
        [this](QPainter& painter, const OwnerDrawButton& b) { DrawItem(painter, b); });
    const CString stem = button->text();
    if (!LoadBitmaps(stem + 'U', stem + 'D', stem + 'F', stem + 'X')) return false;
    SizeToContent();
    return true;
}

bool CBitmapButton::LoadBitmaps(const CString& up, const CString& down, const CString& focus,
                                const CString& disabled)
{
    // Pictures for the screen the button is on: at a device pixel ratio above 1 their
    // high-resolution versions, where the program has them.
    const qreal ratio = button_ ? button_->devicePixelRatioF() : 1.0;
    up_ = loadBitmap(up, ratio);
    down_ = loadBitmap(down, ratio);
    focus_ = loadBitmap(focus, ratio);
    disabled_ = loadBitmap(disabled, ratio);
    if (button_) button_->update();
    return !up_.isNull();
}

void CBitmapButton::SizeToContent()
{
    // Pixmap sizes count device pixels: a picture 200 pixels wide with ratio 2 makes the button
    // 100 wide.
    if (button_ && !up_.isNull()) button_->resize(up_.size() / up_.devicePixelRatio());
}

void CBitmapButton::DrawItem(QPainter& painter, const OwnerDrawButton& button) const
{
    const QPixmap* picture = &up_;
    // Disabled outranks pressed, and pressed outranks focused. A state without a picture falls
    // through to the next test, so a pressed, focused button lacking a pressed picture shows the
    // focused one.
    if (!button.isEnabled() && !disabled_.isNull()) {
        picture = &disabled_;
    } else if (button.isDown() && !down_.isNull()) {
        picture = &down_;
    } else if (button.hasFocus() && !focus_.isNull()) {
        picture = &focus_;
    }
    painter.drawPixmap(0, 0, *picture);
}

} // namespace mfc
