#include "notice.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QTimer>
#include <exception>

namespace {
class NoticeBar : public QLabel {
public:
    explicit NoticeBar(QWidget *window) : QLabel(window) {
        setObjectName(QStringLiteral("notice"));
        setStyleSheet(QStringLiteral("background: #323232; color: white; padding: 10px 16px; border-radius: 6px;"));
        setWordWrap(false);
        _timer.setSingleShot(true);
        _timer.setInterval(4000);
        QObject::connect(&_timer, &QTimer::timeout, this, [this] {
            clear();
            hide();
        });
        window->installEventFilter(this);
        hide();
    }
    void showText(const QString &text) {
        setText(text);
        place();
        QLabel::show();
        raise();
        _timer.start();
    }

protected:
    bool eventFilter(QObject *o, QEvent *e) override {
        if (e->type() == QEvent::Resize && isVisible())
            place();
        return QLabel::eventFilter(o, e);
    }

private:
    void place() {
        QWidget *w = parentWidget();
        adjustSize();
        const int width = qMin(w->width() - 32, sizeHint().width());
        resize(width, sizeHint().height());
        move((w->width() - width) / 2, w->height() - height() - 16);
    }
    QTimer _timer;
};

NoticeBar *barOf(QWidget *origin, bool create) {
    QWidget *window = origin->window();
    // Notices belong to the main window, not to a dialog that happens to be open.
    if (window->isWindow() && window->parentWidget())
        window = window->parentWidget()->window();
    auto *bar = window->findChild<NoticeBar *>(QStringLiteral("notice"), Qt::FindDirectChildrenOnly);
    if (!bar && create)
        bar = new NoticeBar(window);
    return bar;
}
} // namespace

namespace notice {
void show(QWidget *origin, const QString &text) { barOf(origin, true)->showText(text); }

void error(QWidget *origin, const QString &action, const std::exception &e) {
    show(origin, QCoreApplication::translate("Notice", "%1 ບໍ່ສຳເລັດ: %2").arg(action, QString::fromUtf8(e.what())));
}

QString current(QWidget *origin) {
    NoticeBar *bar = barOf(origin, false);
    return bar && !bar->isHidden() ? bar->text() : QString();
}
} // namespace notice
