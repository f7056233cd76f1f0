/*
 * Shows a text cut to the label's width: the full text is kept apart, and what is painted is
 * worked out again whenever the text or the size changes.
 */
#include "elided_label.h"

#include <QResizeEvent>

ElidedLabel::ElidedLabel(const QString &text, Qt::TextElideMode mode, QWidget *parent)
    : QLabel(parent), _mode(mode) {
    // Ignored across, so the layout disregards the width of the current text; otherwise each cut
    // text would change the width it was cut for.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    setFullText(text);
}

void ElidedLabel::setFullText(const QString &text) {
    _full = text;
    setToolTip(text);
    _fit();
}

bool ElidedLabel::isElided() const { return text() != _full; }

QSize ElidedLabel::minimumSizeHint() const {
    return {fontMetrics().horizontalAdvance(QStringLiteral("…")) * 3, QLabel::minimumSizeHint().height()};
}

void ElidedLabel::resizeEvent(QResizeEvent *e) {
    QLabel::resizeEvent(e);
    _fit();
}

void ElidedLabel::_fit() {
    const int room = contentsRect().width();
    setText(room > 0 ? fontMetrics().elidedText(_full, _mode, room) : _full);
}
