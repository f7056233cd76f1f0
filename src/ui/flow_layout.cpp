/*
 * Places the items row by row, wrapping when the next one does not fit. One routine does the walk
 * both for measuring a height and for setting positions, so the two cannot disagree. The layout
 * owns its items and deletes them at the end.
 */
#include "flow_layout.h"

#include <QWidget>

FlowLayout::FlowLayout(QWidget *parent, int spacing) : QLayout(parent), _spacing(spacing) {}

FlowLayout::~FlowLayout() {
    while (QLayoutItem *item = takeAt(0))
        delete item;
}

void FlowLayout::addItem(QLayoutItem *item) { _items.append(item); }

QSize FlowLayout::minimumSize() const {
    QSize size;
    for (const QLayoutItem *item : _items)
        size = size.expandedTo(item->minimumSize());
    const QMargins m = contentsMargins();
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

void FlowLayout::setGeometry(const QRect &rect) {
    QLayout::setGeometry(rect);
    _place(rect, true);
}

int FlowLayout::_place(const QRect &rect, bool apply) const {
    const QMargins m = contentsMargins();
    const QRect area = rect.adjusted(m.left(), m.top(), -m.right(), -m.bottom());
    int x = area.x(), y = area.y(), lineHeight = 0;
    // Items of one line share its height and are centred vertically.
    QList<std::pair<QLayoutItem *, QPoint>> line;
    auto flush = [&] {
        if (apply)
            for (auto &[item, pos] : line) {
                const QSize s = item->sizeHint();
                item->setGeometry(QRect(QPoint(pos.x(), pos.y() + (lineHeight - s.height()) / 2), s));
            }
        line.clear();
    };
    for (QLayoutItem *item : _items) {
        if (item->widget() && item->widget()->isHidden())
            continue;
        const QSize s = item->sizeHint();
        // lineHeight is 0 at the start of a line, so an item wider than the whole area still gets
        // placed there instead of wrapping forever onto empty lines.
        if (x + s.width() > area.right() + 1 && lineHeight > 0) {
            flush();
            x = area.x();
            y += lineHeight + _spacing;
            lineHeight = 0;
        }
        line.append({item, QPoint(x, y)});
        x += s.width() + _spacing;
        lineHeight = qMax(lineHeight, s.height());
    }
    flush();
    return y + lineHeight - rect.y() + m.bottom();
}
