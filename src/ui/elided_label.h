// A one-line label for names that can be long (a company of 150 characters): it takes the room it
// is given, ends in "…" when the text does not fit, and shows the whole text as its tooltip.
#pragma once

#include <QLabel>

class ElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit ElidedLabel(const QString &text = QString(), Qt::TextElideMode mode = Qt::ElideRight,
                         QWidget *parent = nullptr);
    void setFullText(const QString &text);
    QString fullText() const { return _full; }
    // True when the text is shown cut.
    bool isElided() const;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *e) override;

private:
    void _fit();
    QString _full;
    Qt::TextElideMode _mode;
};
