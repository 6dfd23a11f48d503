/*
 * Delegates painting to a stored callback and schedules a repaint when it is replaced.
 */
#include "ui/mfc/owner_draw_button.h"

#include <QPainter>

namespace mfc {

void OwnerDrawButton::setDrawItem(DrawItem draw)
{
    draw_ = std::move(draw);
    update();
}

void OwnerDrawButton::paintEvent(QPaintEvent*)
{
    if (!draw_) return;
    QPainter painter(this);
    draw_(painter, *this);
}

} // namespace mfc
