#include "lock_page.h"

#include "app_state.h"
#include "db.h"
#include "notice.h"
#include "theme.h"

#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

LockPage::LockPage(AppState &state, QWidget *parent) : QWidget(parent), _state(state) {
    setObjectName(QStringLiteral("lockPage"));
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, theme::seed);
    setPalette(p);

    auto *card = new QFrame;
    card->setProperty("card", true);
    card->setFixedWidth(380);
    auto *col = new QVBoxLayout(card);
    col->setContentsMargins(32, 28, 32, 28);
    col->setSpacing(14);
    auto *icon = new QLabel;
    icon->setPixmap(theme::icon(QStringLiteral("lock"), theme::seed).pixmap(72, 72));
    icon->setAlignment(Qt::AlignCenter);
    col->addWidget(icon);
    auto *title = theme::label(QStringLiteral("TAVO ZUVA"), 8, true);
    title->setAlignment(Qt::AlignCenter);
    col->addWidget(title);
    col->addWidget(theme::label(tr("ກະລຸນາໃສ່ລະຫັດເປີດໂປຣແກຣມ"), 0, false, theme::grey));
    _field = new QLineEdit;
    _field->setObjectName(QStringLiteral("password"));
    _field->setEchoMode(QLineEdit::Password);
    _field->setStyleSheet(QStringLiteral("lineedit-password-character: 8226;"));
    col->addWidget(_field);
    _error = theme::label(QString(), -1, false, theme::danger);
    _error->setObjectName(QStringLiteral("error"));
    _error->hide();
    theme::keepRoom(_error); // nothing below or beside it jumps when it shows
    col->addWidget(_error);
    auto *enter = theme::button(tr("ເຂົ້າ"), theme::Role::Filled);
    enter->setObjectName(QStringLiteral("enter"));
    enter->setMinimumHeight(40);
    col->addWidget(enter);

    auto *outer = new QVBoxLayout(this);
    outer->addStretch(1);
    outer->addWidget(card, 0, Qt::AlignHCenter);
    outer->addStretch(1);

    connect(enter, &QPushButton::clicked, this, &LockPage::_try);
    connect(_field, &QLineEdit::returnPressed, this, &LockPage::_try);
}

void LockPage::showEvent(QShowEvent *e) {
    QWidget::showEvent(e);
    QTimer::singleShot(0, _field, [f = _field] { f->setFocus(); });
}

void LockPage::_try() {
    bool ok = false;
    try {
        ok = _state.db->verifyPassword(_field->text()); // exactly as typed
    } catch (const std::exception &e) {
        notice::error(this, tr("ກວດລະຫັດ"), e);
        return;
    }
    if (ok) {
        _state.unlock(); // replaces this page
        return;
    }
    _error->setText(tr("ລະຫັດຜິດ"));
    _error->show();
}
