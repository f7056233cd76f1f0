// A layout that places items left to right and wraps them onto further lines when narrow.
#pragma once

#include <QLayout>
#include <QList>

// Wrapping layout whose height depends on its width: heightForWidth runs the same placement as
// setGeometry, without moving anything. The size hint is just the minimum, that of the largest
// item plus margins, so the parent decides how wide the rows get.
class FlowLayout : public QLayout {
public:
    explicit FlowLayout(QWidget *parent = nullptr, int spacing = 8);
    ~FlowLayout() override;
    void addItem(QLayoutItem *item) override;
    int count() const override { return int(_items.size()); }
    QLayoutItem *itemAt(int i) const override { return _items.value(i); }
    // Hands the item over to the caller, who then owns it; null once the index is out of range,
    // which ends the destructor's loop.
    QLayoutItem *takeAt(int i) override { return i >= 0 && i < _items.size() ? _items.takeAt(i) : nullptr; }
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return _place(QRect(0, 0, width, 0), false); }
    QSize minimumSize() const override;
    QSize sizeHint() const override { return minimumSize(); }
    void setGeometry(const QRect &rect) override;

private:
    int _place(const QRect &rect, bool apply) const;
    QList<QLayoutItem *> _items;
    int _spacing;
};
