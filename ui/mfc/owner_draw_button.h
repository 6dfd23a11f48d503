#pragma once
// A button that draws nothing itself: whoever owns it (a CBitmapButton) draws it.

#include <QAbstractButton>
#include <functional>

namespace mfc {

class OwnerDrawButton final : public QAbstractButton {
    Q_OBJECT
public:
    using DrawItem = std::function<void(QPainter&, const OwnerDrawButton&)>;

    explicit OwnerDrawButton(QWidget* parent) : QAbstractButton(parent) {}
    void setDrawItem(DrawItem draw);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    DrawItem draw_;
};

} // namespace mfc
