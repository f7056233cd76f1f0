#include "dialogs.h"

#include "theme.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QTextEdit>
#include <QPlainTextEdit>
#include <QLineEdit>
#include <QComboBox>
#include <QAbstractSpinBox>
#include <QAbstractButton>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>

namespace {
// The dialog's body: as large as its content wants (not the few lines a scroll area asks for by
// default), scrolling only when the screen has no room for it, so that the buttons stay in view.
class BodyScroll : public QScrollArea {
public:
    int room = QWIDGETSIZE_MAX; // the body's largest height that keeps the dialog on screen
    QSize sizeHint() const override {
        const QSize inner = widget() ? widget()->sizeHint() : QSize();
        return QSize(inner.width() + 2 * frameWidth(), qMin(inner.height(), room) + 2 * frameWidth());
    }
    QSize minimumSizeHint() const override {
        const QSize inner = widget() ? widget()->minimumSizeHint() : QSize();
        return QSize(inner.width() + 2 * frameWidth(), qMin(inner.height(), room) + 2 * frameWidth());
    }
};
} // namespace

FormDialog::FormDialog(QWidget *parent, const QString &title, const QString &confirmLabel, bool destructive)
    : QDialog(parent) {
    setWindowTitle(title);
    setModal(true);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(20, 16, 20, 14);
    outer->setSpacing(12);
    auto *heading = theme::label(title, 3, true);
    heading->setObjectName(QStringLiteral("dialogTitle"));
    outer->addWidget(heading);
    auto *scroll = new BodyScroll;
    _scroll = scroll;
    scroll->setObjectName(QStringLiteral("dialogBody"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFocusPolicy(Qt::NoFocus); // a frame around the fields, not a Tab stop of its own
    auto *body = new QWidget;
    body->setObjectName(QStringLiteral("dialogBodyContent"));
    _content = new QVBoxLayout(body);
    _content->setContentsMargins(0, 0, 0, 0);
    _content->setSpacing(10);
    scroll->setWidget(body);
    outer->addWidget(scroll, 1);
    _error = theme::label(QString(), 0, false, theme::danger);
    _error->setObjectName(QStringLiteral("formError"));
    _error->setWordWrap(true);
    _error->hide();
    theme::keepRoom(_error); // nothing below or beside it jumps when it shows
    outer->addWidget(_error);
    auto *row = _buttons = new QHBoxLayout;
    row->addStretch(1);
    _cancel = theme::button(tr("ຍົກເລີກ"), theme::Role::Text);
    _confirm = theme::button(confirmLabel, destructive ? theme::Role::Danger : theme::Role::Filled);
    _cancel->setObjectName(QStringLiteral("cancel"));
    _confirm->setObjectName(QStringLiteral("confirm"));
    row->addWidget(_cancel);
    row->addWidget(_confirm);
    outer->addLayout(row);
    connect(_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(_confirm, &QPushButton::clicked, this, &QDialog::accept);
    // Enter confirms, Esc cancels. A destructive question is never answered by a stray Enter:
    // there Enter presses "ຍົກເລີກ", and the red button needs its own press.
    (destructive ? _cancel : _confirm)->setDefault(true);
}

void FormDialog::_fitScreen() {
    const QScreen *screen = parentWidget() ? parentWidget()->screen() : this->screen();
    if (!screen)
        return;
    const QRect available = screen->availableGeometry();
    // The title bar, the heading, the message line and the buttons stay; the body gets the rest.
    auto *scroll = static_cast<BodyScroll *>(_scroll);
    const int chrome = 32 + (height() - scroll->height());
    scroll->room = qMax(120, available.height() - chrome - 8);
    scroll->updateGeometry();
    if (layout())
        layout()->activate();
    setMaximumHeight(qMax(minimumSizeHint().height(), available.height() - 32));
    QSize size = this->size().boundedTo(available.size() - QSize(0, 32));
    resize(size);
    // Wholly on the screen.
    QPoint at = pos();
    at.setX(qBound(available.left(), at.x(), qMax(available.left(), available.right() - width())));
    at.setY(qBound(available.top(), at.y(), qMax(available.top(), available.bottom() - height() - 32)));
    if (at != pos())
        move(at);
}

void FormDialog::showEvent(QShowEvent *e) {
    QDialog::showEvent(e);
    _fitScreen();
    if (_tabOrdered)
        return;
    _tabOrdered = true;
    // The buttons are made before the fields a dialog adds, so the creation order would put them first.
    QList<QWidget *> row;
    for (int i = 0; i < _buttons->count(); ++i)
        if (QWidget *b = _buttons->itemAt(i)->widget())
            row << b;
    QList<QWidget *> chain;
    for (QWidget *w : findChildren<QWidget *>())
        if ((w->focusPolicy() & Qt::TabFocus) && !row.contains(w) && w->window() == this) // not a popup's
            chain << w;
    chain += row;
    for (int i = 1; i < chain.size(); ++i)
        QWidget::setTabOrder(chain[i - 1], chain[i]);
    // The keyboard starts in the first field, not on a button (where a typed letter goes nowhere
    // and Space would press it), unless the dialog chose a widget itself.
    QWidget *current = focusWidget();
    if (!current || qobject_cast<QAbstractButton *>(current)) {
        for (QWidget *w : chain)
            if ((qobject_cast<QLineEdit *>(w) || qobject_cast<QAbstractSpinBox *>(w) || qobject_cast<QComboBox *>(w) ||
                 qobject_cast<QPlainTextEdit *>(w) || qobject_cast<QTextEdit *>(w)) &&
                w->isEnabled() && w->isVisibleTo(this)) {
                w->setFocus(Qt::TabFocusReason);
                break;
            }
    }
    // A message about a field goes once a field changes.
    auto clear = [this] {
        if (!_error->isHidden())
            showError(QString());
    };
    for (QLineEdit *e : findChildren<QLineEdit *>())
        connect(e, &QLineEdit::textEdited, this, clear);
    for (QPlainTextEdit *e : findChildren<QPlainTextEdit *>())
        connect(e, &QPlainTextEdit::textChanged, this, clear);
}

void FormDialog::insertBeforeConfirm(QPushButton *button) { _buttons->insertWidget(_buttons->indexOf(_confirm), button); }

void FormDialog::showError(const QString &text) {
    _error->setText(text);
    _error->setVisible(!text.isEmpty());
    // Grows to fit the reason; a dialog the user (or the dialog itself) made larger keeps its size.
    resize(size().expandedTo(minimumSizeHint()));
}

QString FormDialog::errorText() const { return _error->isHidden() ? QString() : _error->text(); }

bool FormDialog::attempt(const QString &action, const std::function<void()> &save) {
    try {
        save();
    } catch (const std::exception &e) {
        showError(QCoreApplication::translate("Notice", "%1 ບໍ່ສຳເລັດ: %2").arg(action, QString::fromUtf8(e.what())));
        return false;
    }
    showError(QString());
    return true;
}

void FormDialog::accept() {
    if (_validator && !_validator())
        return;
    QDialog::accept();
}

bool confirm(QWidget *parent, const QString &title, const QString &text, const QString &confirmLabel,
             bool destructive) {
    FormDialog d(parent, title, confirmLabel, destructive);
    auto *body = new QLabel(text);
    body->setObjectName(QStringLiteral("confirmText"));
    body->setWordWrap(true);
    body->setMinimumWidth(380);
    d.content()->addWidget(body);
    return d.exec() == QDialog::Accepted;
}
