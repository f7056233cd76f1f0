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
    _content = new QVBoxLayout;
    _content->setSpacing(10);
    outer->addLayout(_content, 1);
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

void FormDialog::showEvent(QShowEvent *e) {
    QDialog::showEvent(e);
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
