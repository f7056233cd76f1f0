/*
 * Shows one-line messages over the bottom edge of a window, with a button when an action goes with
 * them. The free functions look up the window's bar through barOf(), which makes it on first use,
 * and hand it to showText(). That call replaces the text, the button and the pending action
 * together and restarts the timer that hides the bar again.
 */
#include "notice.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <exception>

namespace {
class NoticeBar : public QFrame {
public:
    explicit NoticeBar(QWidget *window) : QFrame(window) {
        setObjectName(QStringLiteral("notice"));
        setStyleSheet(QStringLiteral("#notice { background: #323232; border-radius: 6px; } #notice QLabel { color: white; } "
                                     "#notice QPushButton { color: #A8C7FA; background: transparent; border: none; "
                                     "font-weight: bold; padding: 2px 8px; }"));
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(16, 10, 10, 10);
        row->setSpacing(12);
        _label = new QLabel(this);
        _label->setWordWrap(false);
        row->addWidget(_label, 1);
        _action = new QPushButton(this);
        _action->setObjectName(QStringLiteral("noticeAction"));
        _action->setFocusPolicy(Qt::NoFocus); // the keyboard has Ctrl+Z; focus stays where it is
        _action->setCursor(Qt::PointingHandCursor);
        row->addWidget(_action);
        _action->hide();
        QObject::connect(_action, &QPushButton::clicked, this, [this] {
            // The action is moved out and the bar hidden before it runs, so a notice shown by the
            // action itself stays up and keeps its own button.
            const std::function<void()> run = std::exchange(_run, {});
            _timer.stop();
            hide();
            if (run)
                run();
        });
        _timer.setSingleShot(true);
        QObject::connect(&_timer, &QTimer::timeout, this, [this] {
            _label->clear();
            // Dropping the function also frees whatever it captured once the offer has lapsed.
            _run = {};
            hide();
        });
        // The bar is in no layout of the window, so it watches the window's resizes to keep its
        // place.
        window->installEventFilter(this);
        hide();
    }
    void showText(const QString &text, const QString &action = {}, std::function<void()> run = {}) {
        _label->setText(text);
        _action->setText(action);
        _action->setVisible(!action.isEmpty());
        _run = std::move(run);
        // Text and button are set before this, because the size is taken from them.
        place();
        QFrame::show();
        raise();
        _timer.start(action.isEmpty() ? 4000 : 8000);
        _shown.start();
    }
    QString text() const { return _label->text(); }
    // Shown less than a moment ago: the notice of the action that made the change.
    bool fresh() const { return isVisible() && _shown.isValid() && _shown.elapsed() < 1500; }

protected:
    bool eventFilter(QObject *o, QEvent *e) override {
        if (e->type() == QEvent::Resize && isVisible())
            place();
        return QFrame::eventFilter(o, e);
    }

private:
    void place() {
        QWidget *w = parentWidget();
        adjustSize();
        // Leaves at least 16 pixels on each side: in a window 400 wide, a hint of 500 becomes 368,
        // placed at x = 16.
        const int width = qMin(w->width() - 32, sizeHint().width());
        resize(width, sizeHint().height());
        move((w->width() - width) / 2, w->height() - height() - 16);
    }
    QLabel *_label;
    QPushButton *_action;
    std::function<void()> _run;
    QTimer _timer;
    QElapsedTimer _shown;
};

NoticeBar *barOf(QWidget *origin, bool create) {
    QWidget *window = origin->window();
    // Notices belong to the main window, not to a dialog that happens to be open.
    if (window->isWindow() && window->parentWidget())
        window = window->parentWidget()->window();
    // The name must match the one set in the constructor, or each call would stack another bar on
    // the window.
    auto *bar = window->findChild<NoticeBar *>(QStringLiteral("notice"), Qt::FindDirectChildrenOnly);
    if (!bar && create)
        bar = new NoticeBar(window);
    return bar;
}
} // namespace

namespace notice {
void show(QWidget *origin, const QString &text) { barOf(origin, true)->showText(text); }

void error(QWidget *origin, const QString &action, const std::exception &e) {
    // Both values go into one arg() call, so a "%2" inside action is not taken for a placeholder.
    show(origin, QCoreApplication::translate("Notice", "%1 ບໍ່ສຳເລັດ: %2").arg(action, QString::fromUtf8(e.what())));
}

void offer(QWidget *origin, const QString &text, const QString &actionLabel, std::function<void()> action,
           bool replace) {
    NoticeBar *bar = barOf(origin, true);
    // fresh() is asked before showText() restarts its clock: a text shown 1000 ms ago stays, one
    // shown 2000 ms ago is replaced.
    bar->showText(bar->fresh() && !replace ? bar->text() : text, actionLabel, std::move(action));
}

QString current(QWidget *origin) {
    NoticeBar *bar = barOf(origin, false);
    // isHidden() rather than !isVisible(), so a notice counts even while its window is not on
    // screen.
    return bar && !bar->isHidden() ? bar->text() : QString();
}
} // namespace notice
