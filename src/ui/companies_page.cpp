/*
 * Shows the companies in a left column and the selected one's accounts on the right, and adds,
 * renames and deletes both. The page keeps copies of the database rows in _companies, _selected
 * and _accounts, and _redraw() rebuilds all rows from these alone. A change therefore runs in a
 * fixed order: write to the database, refresh the copies through _load() or _selectCompany(),
 * which both redraw, then notify the rest of the program. Deletions first ask for confirmation and
 * take a safety copy, and either step can stop them.
 */
#include "companies_page.h"

#include "app_state.h"
#include "db.h"
#include "dialogs.h"
#include "elided_label.h"
#include "notice.h"
#include "progress.h"
#include "safety_copy.h"
#include "theme.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>

namespace {
// The scroll area takes ownership of content, so callers only have to place the returned widget in
// a layout.
QScrollArea *scroller(QWidget *content) {
    auto *s = new QScrollArea;
    // The content follows the width of the area; without this, long names would widen it instead
    // of being cut, as there is no horizontal scroll bar.
    s->setWidgetResizable(true);
    s->setFrameShape(QFrame::NoFrame);
    s->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff); // long names are cut, the row menus stay in view
    s->setWidget(content);
    return s;
}

// Puts a caption and an edit field into the layout, one under the other, and returns the field for
// reading later. The layout's widget owns both, so the caller must not delete the field.
QLineEdit *labelledField(QVBoxLayout *into, const QString &label, const QString &objectName, const QString &text) {
    into->addWidget(theme::label(label, -1, false, theme::grey));
    auto *f = new QLineEdit(text);
    f->setObjectName(objectName);
    f->setMinimumWidth(340);
    into->addWidget(f);
    return f;
}

// Empties a layout so that it can be filled again. Nested layouts are cleared first, since
// deleting a layout does not delete the widgets it arranges; a spacer has neither widget nor
// layout and just goes with its item.
void clear(QLayout *layout) {
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *w = item->widget())
            w->deleteLater();
        else if (QLayout *l = item->layout())
            clear(l);
        delete item;
    }
}
} // namespace

CompaniesPage::CompaniesPage(AppState &state, QWidget *parent) : QWidget(parent), _state(state) {
    setObjectName(QStringLiteral("companiesPage"));
    auto *root = new QHBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    auto *left = new QWidget;
    left->setFixedWidth(280);
    auto *leftCol = new QVBoxLayout(left);
    leftCol->setContentsMargins(12, 12, 12, 12);
    auto *add = theme::button(tr("ເພີ່ມບໍລິສັດ"), theme::Role::Filled, QStringLiteral("add"));
    add->setObjectName(QStringLiteral("addCompany"));
    leftCol->addWidget(add);
    auto *listContent = new QWidget;
    _companyList = new QVBoxLayout(listContent);
    _companyList->setContentsMargins(0, 4, 0, 4);
    _companyList->setSpacing(2);
    leftCol->addWidget(scroller(listContent), 1);
    root->addWidget(left);
    root->addWidget(theme::divider(Qt::Vertical));

    _right = new QWidget;
    _rightLayout = new QVBoxLayout(_right);
    _rightLayout->setContentsMargins(16, 12, 16, 12);
    root->addWidget(_right, 1);

    connect(add, &QPushButton::clicked, this, [this] { _companyDialog(std::nullopt); });
    _load();
}

// Turns an exception into an error notice under the given action name, so callers can go by the
// returned flag. It undoes nothing: whatever work had assigned before it threw stays assigned.
bool CompaniesPage::_guard(const QString &action, const std::function<void()> &work) {
    try {
        work();
        return true;
    } catch (const std::exception &e) {
        notice::error(this, action, e);
        return false;
    }
}

// Reads the companies again and keeps the selection by id. With companies 3, 5 and 8 and 5
// selected, 5 stays selected; if 5 is gone, 3 takes its place.
void CompaniesPage::_load() {
    const bool ok = _guard(tr("ໂຫຼດບໍລິສັດ"), [&] {
        _companies = _state.db->companies(false);
        // Must come before the fallback to first(), which needs a list with at least one entry.
        // Returning here leaves only the lambda, so the redraw still happens and shows the empty
        // text.
        if (_companies.isEmpty()) {
            _selected.reset();
            _accounts.clear();
            return;
        }
        auto it = std::find_if(_companies.begin(), _companies.end(),
                               [&](const Company &c) { return _selected && c.id == _selected->id; });
        // Takes the row just read even when the id is unchanged, so a new name or code shows at
        // once.
        _selected = it != _companies.end() ? *it : _companies.first();
        _accounts = _state.db->accountsOf(_selected->id);
    });
    // The selection may already have moved on when reading the accounts failed; an empty list is
    // shown rather than accounts that belong to another company.
    if (!ok)
        _accounts.clear();
    _redraw();
}

// Does not read the company list again. The argument may be _selected itself, as when an account
// dialog refreshes the page; the assignment then changes nothing and only the accounts are
// reloaded.
void CompaniesPage::_selectCompany(const Company &company) {
    _selected = company;
    if (!_guard(tr("ໂຫຼດບັນຊີ"), [&] { _accounts = _state.db->accountsOf(company.id); }))
        _accounts.clear();
    _redraw();
}

// Rebuilds both columns from the page's copies without touching the database, so those must be up
// to date before the call.
void CompaniesPage::_redraw() {
    clear(_companyList);
    for (const Company &c : _companies) {
        auto *row = new ClickableFrame; // a click anywhere but on its menu selects the company
        row->setObjectName(QStringLiteral("company-%1").arg(c.id));
        const bool isSelected = _selected && _selected->id == c.id;
        row->setProperty("selected", isSelected);
        row->setStyleSheet(isSelected ? QStringLiteral("QFrame { background: #D6E3F7; border-radius: 8px; }")
                                      : QStringLiteral("QFrame { border-radius: 8px; } QFrame:hover { background: #EEF2F8; }"));
        row->setCursor(Qt::PointingHandCursor);
        auto *h = new QHBoxLayout(row);
        h->setContentsMargins(10, 6, 4, 6);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(0);
        auto *name = new ElidedLabel(c.name);
        theme::style(name, 0, isSelected);
        name->setObjectName(QStringLiteral("name"));
        texts->addWidget(name);
        auto *code = new ElidedLabel(c.code);
        theme::style(code, -1, false, theme::grey);
        code->setObjectName(QStringLiteral("code"));
        texts->addWidget(code);
        h->addLayout(texts, 1);
        auto *menuButton = theme::iconButton(QStringLiteral("more_vert"), theme::grey, QString());
        menuButton->setObjectName(QStringLiteral("menu"));
        // A single click opens the menu, with no default action on the button; the style below
        // hides the arrow Qt would otherwise draw over the icon.
        menuButton->setPopupMode(QToolButton::InstantPopup);
        menuButton->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; }"));
        auto *menu = new QMenu(menuButton);
        QAction *edit = menu->addAction(tr("ແກ້ໄຂ"));
        edit->setData(QStringLiteral("edit"));
        QAction *del = menu->addAction(tr("ລຶບ"));
        del->setData(QStringLiteral("del"));
        menuButton->setMenu(menu);
        h->addWidget(menuButton);
        // Queued: the dialogs run after the menu has closed.
        connect(edit, &QAction::triggered, this, [this, c] { _companyDialog(c); }, Qt::QueuedConnection);
        // The company is captured by value, because the list can be replaced before the queued
        // call runs.
        connect(del, &QAction::triggered, this, [this, c] { _deleteCompany(c); }, Qt::QueuedConnection);
        row->onClick = [this, c] { _selectCompany(c); };
        _companyList->addWidget(row);
    }
    // Takes up the spare height so that a few rows stay together at the top.
    _companyList->addStretch(1);

    clear(_rightLayout);
    if (!_selected) {
        auto *empty = theme::label(tr("ກະລຸນາເລືອກ ຫຼື ເພີ່ມບໍລິສັດ"), 1, false, theme::grey);
        empty->setObjectName(QStringLiteral("emptyText"));
        empty->setAlignment(Qt::AlignCenter);
        _rightLayout->addWidget(empty, 1);
        return;
    }
    auto *header = new QHBoxLayout;
    auto *title = new ElidedLabel(tr("%1 — ລາຍການບັນຊີ").arg(_selected->name), Qt::ElideMiddle);
    theme::style(title, 3, true);
    title->setObjectName(QStringLiteral("accountsTitle"));
    header->addWidget(title, 1);
    auto *addAccount = theme::button(tr("ເພີ່ມບັນຊີ"), theme::Role::Filled, QStringLiteral("add"));
    addAccount->setObjectName(QStringLiteral("addAccount"));
    connect(addAccount, &QPushButton::clicked, this, &CompaniesPage::_addAccount);
    header->addWidget(addAccount);
    _rightLayout->addLayout(header);

    auto *cards = new QWidget;
    auto *cardCol = new QVBoxLayout(cards);
    cardCol->setContentsMargins(0, 4, 4, 4);
    cardCol->setSpacing(8);
    for (const Account &a : _accounts) {
        const Currency &cur = currencyOf(a.currency);
        auto *card = new QFrame;
        card->setObjectName(QStringLiteral("account-%1").arg(a.id));
        card->setProperty("card", true);
        auto *h = new QHBoxLayout(card);
        h->setContentsMargins(12, 8, 8, 8);
        auto *badge = new QLabel(cur.symbol);
        // The fixed size and the corner radius belong together: 19 is half of 38, which makes the
        // badge a circle.
        badge->setFixedSize(38, 38);
        badge->setAlignment(Qt::AlignCenter);
        badge->setStyleSheet(QStringLiteral("background: #1565C0; color: white; border-radius: 19px;"
                                            " font-weight: bold; font-size: 13pt;"));
        h->addWidget(badge);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(0);
        // A long name is cut with "…" (whole in its tooltip): the row's buttons always stay in view.
        auto *name = new ElidedLabel(QStringLiteral("%1(%2) · %3").arg(cur.name, cur.code, a.name));
        theme::style(name, 0, true);
        name->setObjectName(QStringLiteral("title"));
        texts->addWidget(name);
        auto *cat = theme::label(catLabel(a.category), -1, false, theme::grey);
        cat->setObjectName(QStringLiteral("category"));
        texts->addWidget(cat);
        h->addLayout(texts, 1);
        auto *rename = theme::iconButton(QStringLiteral("edit"), theme::seed, tr("ປ່ຽນຊື່"));
        rename->setObjectName(QStringLiteral("rename"));
        auto *del = theme::iconButton(QStringLiteral("delete"), theme::danger, tr("ລຶບ"));
        del->setObjectName(QStringLiteral("delete"));
        h->addWidget(rename);
        h->addWidget(del);
        // Each button carries its own copy of the account, since the loop variable refers into
        // _accounts, which the next reload replaces.
        connect(rename, &QToolButton::clicked, this, [this, a] { _renameAccount(a); });
        connect(del, &QToolButton::clicked, this, [this, a] { _deleteAccount(a); });
        cardCol->addWidget(card);
    }
    cardCol->addStretch(1);
    _rightLayout->addWidget(scroller(cards), 1);
}

// Serves both adding and editing: without a company the fields start empty and a note is added,
// with one they start from its values.
void CompaniesPage::_companyDialog(const std::optional<Company> &company) {
    FormDialog d(this, company ? tr("ແກ້ໄຂບໍລິສັດ") : tr("ເພີ່ມບໍລິສັດ"), tr("ບັນທຶກ"));
    QLineEdit *name = labelledField(d.content(), tr("ຊື່ບໍລິສັດ *"), QStringLiteral("name"),
                                    company ? company->name : QString());
    QLineEdit *code = labelledField(d.content(), tr("ຕົວຫຍໍ້/ລະຫັດ"), QStringLiteral("code"),
                                    company ? company->code : QString());
    if (!company) {
        auto *note = theme::label(tr("ຈະສ້າງບັນຊີເງິນສົດ/ທະນາຄານ 4 ສະກຸນເງິນໃຫ້ອັຕໂນມັດ, ປັບໄດ້ທາງຂວາ."), -1, false,
                                  theme::grey);
        note->setObjectName(QStringLiteral("note"));
        note->setWordWrap(true);
        d.content()->addWidget(note);
    }
    // Filled in by the validator when a company is added, and needed after the dialog to find and
    // select the new one.
    qint64 id = company ? company->id : 0;
    // The lambda holds the local variables by reference, so it may only run while this function
    // does. The database write is part of validation and has been made by the time the dialog is
    // accepted.
    d.setValidator([&] {
        // Trimmed before the test, so a name of blanks counts as missing. The code may stay empty.
        const QString n = name->text().trimmed(), c = code->text().trimmed();
        if (n.isEmpty()) {
            d.showError(tr("ກະລຸນາໃສ່ຊື່ບໍລິສັດ"));
            name->setFocus();
            return false;
        }
        if (!company)
            return d.attempt(tr("ເພີ່ມບໍລິສັດ"), [&] { id = _state.db->addCompany(n, c); });
        return d.attempt(tr("ແກ້ໄຂບໍລິສັດ"), [&] { _state.db->renameCompany(company->id, n, c); });
    });
    if (d.exec() != QDialog::Accepted)
        return;
    // The list must be read before the search below, as the new company is not in it yet. On its
    // own, _load() would keep the earlier selection. After an edit the selection stays where it
    // was.
    _load();
    if (!company)
        for (const Company &x : _companies)
            if (x.id == id)
                _selectCompany(x);
    _state.notify();
}

// How many transfers would lose their other side, said before deleting: those legs stay as plain
// movements in the other accounts.
QString CompaniesPage::_transfersNote(const QList<qint64> &accountIds) {
    qint64 n = 0;
    try {
        n = _state.db->transfersLosingSide(accountIds);
    } catch (const std::exception &) {
        return QString(); // only a note: the deletion itself says what fails
    }
    // The text starts with a line break because callers append it to their question; with no such
    // transfers, the question stays as it is.
    return n > 0 ? tr("\n%1 ການໂອນກັບບັນຊີອື່ນຈະເຫຼືອພຽງລາຍການຝັ່ງດຽວ (ບັນທຶກຊື່ບັນຊີນີ້ໄວ້ໃນລາຍລະອຽດ).").arg(n)
                 : QString();
}

void CompaniesPage::_deleteCompany(const Company &company) {
    // The ids serve only the note about transfers. If reading them fails the list stays empty and
    // the question is still asked, as the deletion itself does not use them.
    QList<qint64> ids;
    try {
        for (const Account &a : _state.db->accountsOf(company.id))
            ids << a.id;
    } catch (const std::exception &) {
    }
    const QString text =
        tr("ຢືນຢັນລຶບ\"%1\"? \nບັນຊີ, ຍອດຕົ້ນງວດ ແລະ ລາຍການທັງໝົດຂອງບໍລິສັດນີ້ຈະຖືກລຶບໝົດ. ໂປຣແກຣມຈະເກັບສຳເນົາປ້ອງກັນໄວ້ກ່ອນ; ກູ້ຄືນໄດ້ຈາກໜ້າຕັ້ງຄ່າ.").arg(company.name) +
        _transfersNote(ids);
    if (!confirm(this, tr("ລຶບບໍລິສັດ"), text, tr("ຢືນຢັນລຶບ"), true))
        return;
    // Comes after the confirmation, so a cancelled deletion makes no copy, and before the delete,
    // so the copy still holds the company. Without a copy nothing is deleted.
    if (!takeSafetyCopy(this, *_state.db, QStringLiteral("delete-company")))
        return;
    const bool ok = _guard(tr("ລຶບບໍລິສັດ"), [&] {
        // Lives only inside the lambda, so it is gone before _guard shows an error.
        BusyCursor busy;
        _state.db->deleteCompany(company.id);
    });
    if (ok) // a failed deletion keeps the company selected
        _selected.reset();
    // With the selection cleared, this moves on to the first remaining company, or to the empty
    // text when none is left.
    _load();
    if (ok)
        _state.notify();
}

void CompaniesPage::_addAccount() {
    if (!_selected)
        return;
    FormDialog d(this, tr("ເພີ່ມບັນຊີ"), tr("ເພີ່ມ"));
    auto *currencyRow = new QHBoxLayout;
    currencyRow->addWidget(new QLabel(tr("ສະກຸນເງິນ:")));
    auto *currency = new QComboBox;
    currency->setObjectName(QStringLiteral("currency"));
    // The name and code are for the eye; the code alone is the item's data and goes to the
    // database. The categories below work likewise, so a translated label never gets stored.
    for (const Currency &c : currencies())
        currency->addItem(QStringLiteral("%1(%2)").arg(c.name, c.code), c.code);
    currencyRow->addWidget(currency, 1);
    d.content()->addLayout(currencyRow);
    auto *categoryRow = new QHBoxLayout;
    categoryRow->addWidget(new QLabel(tr("ປະເພດ:")));
    auto *category = new QComboBox;
    category->setObjectName(QStringLiteral("category"));
    category->addItem(tr("ເງິນສົດ"), QStringLiteral("cash"));
    category->addItem(tr("ທະນາຄານ"), QStringLiteral("bank"));
    category->addItem(tr("ອື່ນໆ (e-wallet)"), QStringLiteral("other"));
    categoryRow->addWidget(category, 1);
    d.content()->addLayout(categoryRow);
    // The starting name matches the first category, which the box shows until the user picks
    // another.
    QLineEdit *name = labelledField(d.content(), tr("ຊື່ບັນຊີ"), QStringLiteral("name"), tr("ເງິນສົດ"));
    // Picking a category replaces whatever was typed with that category's default name.
    connect(category, &QComboBox::activated, &d, [category, name, this] {
        const QString c = category->currentData().toString();
        name->setText(c == QLatin1String("cash")   ? tr("ເງິນສົດ")
                      : c == QLatin1String("bank") ? tr("ທະນາຄານ BCEL")
                                                   : QStringLiteral("e-wallet"));
    });
    d.setValidator([&] {
        const QString n = name->text().trimmed();
        if (n.isEmpty()) {
            d.showError(tr("ກະລຸນາໃສ່ຊື່ບັນຊີ"));
            name->setFocus();
            return false;
        }
        return d.attempt(tr("ເພີ່ມບັນຊີ"), [&] {
            _state.db->addAccount(_selected->id, currency->currentData().toString(),
                                  category->currentData().toString(), n);
        });
    });
    if (d.exec() != QDialog::Accepted)
        return;
    // Reloads the accounts of the same company, which is enough here as the company list has not
    // changed.
    _selectCompany(*_selected);
    _state.notify();
}

void CompaniesPage::_renameAccount(const Account &account) {
    FormDialog d(this, tr("ແກ້ໄຂຊື່ບັນຊີ"), tr("ບັນທຶກ"));
    QLineEdit *name =
        labelledField(d.content(), tr("ຊື່ບັນຊີ (ເຊັ່ນ WeChat / ກະເປົາເງິນ)"), QStringLiteral("name"), account.name);
    name->setFocus();
    // Only the name can change here; the account is found by its id, and currency and category are
    // not passed on.
    d.setValidator([&] {
        const QString n = name->text().trimmed();
        if (n.isEmpty()) {
            d.showError(tr("ກະລຸນາໃສ່ຊື່ບັນຊີ"));
            return false;
        }
        return d.attempt(tr("ປ່ຽນຊື່ບັນຊີ"), [&] { _state.db->renameAccount(account.id, n); });
    });
    if (d.exec() != QDialog::Accepted)
        return;
    _selectCompany(*_selected);
    _state.notify();
}

void CompaniesPage::_deleteAccount(const Account &account) {
    if (!confirm(this, tr("ລຶບບັນຊີ"),
                 tr("ຍອດຕົ້ນງວດ ແລະ ລາຍການທັງໝົດຂອງບັນຊີນີ້ຈະຖືກລຶບ, ຢືນຢັນບໍ?") + _transfersNote({account.id}), tr("ລຶບ"),
                 true))
        return;
    if (!takeSafetyCopy(this, *_state.db, QStringLiteral("delete-account")))
        return;
    const bool ok = _guard(tr("ລຶບບັນຊີ"), [&] {
        BusyCursor busy;
        _state.db->deleteAccount(account.id);
    });
    // Runs after a failed deletion too, so the cards show what the database really holds. The rest
    // of the program is told only when the account is gone.
    _selectCompany(*_selected);
    if (ok)
        _state.notify();
}
