/*
 * Lets the user enter or edit a transfer between two accounts, with one amount when both share a
 * currency and two when they differ. A change of account goes through _accountsChanged, which sets
 * the labels and the second amount, then _showRate and _fit; typing in an amount goes straight to
 * _showRate. The validator _save checks the fields, builds _result and passes it to _saver if one
 * is set. A snapshot of the fields taken at the end of construction tells touched() whether
 * leaving would lose anything. At the end, transferNotes turns transfer marks into short texts
 * naming the other account.
 */
#include "transfer_dialog.h"

#include "amount_field.h"
#include "date_picker.h"
#include "db.h"
#include "format.h"
#include "kip.h"
#include "platform.h"
#include "termination.h"
#include "theme.h"
#include "txn_dialog.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QToolButton>
#include <cmath>

namespace {
QLabel *fieldLabel(const QString &text) {
    return theme::label(text, -1, false, theme::grey);
}
} // namespace

// Builds the fields first and connects the account and amount signals only once they are filled,
// so no slot runs while a widget it uses is still missing. The first refresh is therefore called
// by hand at the end.
TransferDialog::TransferDialog(AppDb &db, qint64 fromAccountId, int year, const std::optional<Transfer> &existing,
                               const QString &suggestedVoucher, QWidget *parent)
    : FormDialog(parent, existing ? tr("ແກ້ໄຂການໂອນ") : tr("ໂອນເງິນລະຫວ່າງບັນຊີ"), tr("ບັນທຶກ")), _db(db), _year(year),
      _existing(existing) {
    setObjectName(QStringLiteral("transferDialog"));
    const QDate today = Platform::instance().today();
    // An edited transfer keeps its own date, or 1 January of the working year if the stored text
    // cannot be parsed. A new one starts today if today lies in that year: with a working year of
    // 2024 and a clock in 2025 it starts on 1 January 2024.
    _date = existing ? parseDate(existing->txnDate).value_or(QDate(year, 1, 1))
                     : (today.year() == year ? today : QDate(year, 1, 1));
    for (const Company &c : db.companies())
        _companyNames.insert(c.id, c.name);
    // Accounts whose company is not among those just read are left out of both boxes.
    for (const Account &a : db.allAccounts())
        if (_companyNames.contains(a.companyId))
            _accounts << a;

    auto *body = new QWidget;
    body->setMinimumWidth(470);
    auto *col = new QVBoxLayout(body);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(6);

    auto *dateRow = new QHBoxLayout;
    dateRow->addWidget(new QLabel(tr("ວັນທີ:")));
    _dateButton = theme::button(fmtDate(_date), theme::Role::Outlined, QStringLiteral("calendar_today"));
    _dateButton->setObjectName(QStringLiteral("date"));
    dateRow->addWidget(_dateButton);
    dateRow->addStretch(1);
    col->addLayout(dateRow);

    // Both boxes are filled from _accounts in the same order, so a position in the list is also a
    // position in either box. The choice of a target account and the swap in prefill() depend on
    // that.
    auto accountBox = [&](const QString &caption, const char *name) {
        col->addWidget(fieldLabel(caption));
        auto *box = new QComboBox;
        box->setObjectName(QString::fromLatin1(name));
        theme::nameBox(box, 40);
        for (const Account &a : _accounts) {
            const Currency &cur = currencyOf(a.currency);
            // The account id travels as item data, and _accountAt reads it back from there.
            box->addItem(QStringLiteral("%1 · %2 (%3)").arg(_companyNames.value(a.companyId), a.name, cur.code), a.id);
        }
        theme::tipItems(box);
        col->addWidget(box);
        return box;
    };
    _from = accountBox(tr("ຈາກບັນຊີ"), "fromAccount");
    _to = accountBox(tr("ໄປບັນຊີ"), "toAccount");
    const qint64 from = existing ? existing->fromAccountId : fromAccountId;
    // findData gives -1 for an account that is not listed, and qMax turns that into the first
    // entry.
    _from->setCurrentIndex(qMax(0, _from->findData(from)));
    if (existing) {
        _to->setCurrentIndex(qMax(0, _to->findData(existing->toAccountId)));
    } else {
        // The first other account of the same company, else the first other account.
        int pick = -1;
        // Read after the source box has been set, since the choice of target depends on it.
        const std::optional<Account> source = _accountAt(_from);
        // With accounts A1 and A2 of one company and B1 of another, listed A1, B1, A2, the source
        // A1 picks index 2. Without A2 this loop finds nothing and the next one picks B1. With a
        // single account pick stays -1, both boxes show that account, and _save refuses the pair.
        for (int i = 0; i < _accounts.size() && pick < 0; ++i)
            if (source && _accounts[i].id != source->id && _accounts[i].companyId == source->companyId)
                pick = i;
        for (int i = 0; i < _accounts.size() && pick < 0; ++i)
            if (!source || _accounts[i].id != source->id)
                pick = i;
        _to->setCurrentIndex(qMax(0, pick));
    }

    auto *amounts = new QHBoxLayout;
    // Builds one amount with its caption. The label is taken by reference because it is created
    // here and the caller's member must point to it; column hands back the enclosing widget so
    // that it can be hidden as a whole.
    auto amountColumn = [&](QLabel *&label, const char *name, double value, QWidget **column) {
        auto *w = new QWidget;
        auto *c = new QVBoxLayout(w);
        c->setContentsMargins(0, 0, 0, 0);
        label = fieldLabel(QString());
        c->addWidget(label);
        auto *f = new AmountField;
        f->setObjectName(QString::fromLatin1(name));
        // _save compares the field with this same text to recognise an amount that was not edited.
        if (existing && value != 0)
            f->setText(fmtAmountExact(value)); // exactly what is stored
        c->addWidget(f);
        amounts->addWidget(w, 1);
        if (column)
            *column = w;
        return f;
    };
    _out = amountColumn(_outLabel, "amountOut", existing ? existing->amountOut : 0, nullptr);
    _in = amountColumn(_inLabel, "amountIn", existing ? existing->amountIn : 0, &_inColumn);
    col->addLayout(amounts);
    auto *rateRow = new QHBoxLayout;
    _rate = theme::label(QString(), -1, false, theme::seed);
    _rate->setObjectName(QStringLiteral("rate"));
    rateRow->addWidget(_rate, 1);
    _offerRate = theme::button(tr("ໃສ່ໃນຕາຕະລາງອັດຕາ"), theme::Role::Text, QStringLiteral("add"));
    _offerRate->setObjectName(QStringLiteral("offerRate"));
    _offerRate->setToolTip(tr("ບັນທຶກອັດຕານີ້ເປັນອັດຕາແລກປ່ຽນຂອງວັນທີຂອງການໂອນ (ອັດຕາຈິງຂອງການແລກ)"));
    _offerRate->setAutoDefault(false);
    _offerRate->hide();
    rateRow->addWidget(_offerRate);
    col->addLayout(rateRow);
    connect(_offerRate, &QPushButton::clicked, this, &TransferDialog::_putRateInTable);

    col->addWidget(fieldLabel(tr("ໃບບິນເລກທີ")));
    _voucher = new QLineEdit(existing ? existing->voucherNo : suggestedVoucher);
    _voucher->setObjectName(QStringLiteral("voucher"));
    col->addWidget(_voucher);
    col->addWidget(fieldLabel(tr("ລາຍລະອຽດ *")));
    _desc = new QPlainTextEdit(existing ? existing->description : QString());
    _desc->setObjectName(QStringLiteral("description"));
    // Tab moves on to the next field instead of putting a tab character in the description.
    _desc->setTabChangesFocus(true);
    _desc->setFixedHeight(_desc->fontMetrics().lineSpacing() * 2 + 18);
    col->addWidget(_desc);

    // Receipts go with the transfer once: they are kept on its outgoing leg and counted on both.
    auto *filesHead = new QHBoxLayout;
    filesHead->addWidget(theme::label(tr("ໃບບິນ / ຫລັກຖານ (ຮູບ ຫຼື PDF)"), 0, true), 1);
    auto *add = theme::button(tr("ເພີ່ມໄຟລ໌"), theme::Role::Outlined, QStringLiteral("upload"));
    add->setObjectName(QStringLiteral("addFiles"));
    filesHead->addWidget(add);
    col->addLayout(filesHead);
    _files = new QVBoxLayout;
    _files->setSpacing(2);
    col->addLayout(_files);

    _error = theme::label(QString(), 0, false, theme::danger);
    _error->setObjectName(QStringLiteral("error"));
    _error->setWordWrap(true);
    _error->hide();
    theme::keepRoom(_error);
    col->addWidget(_error);
    content()->addWidget(body);

    connect(_dateButton, &QPushButton::clicked, this, &TransferDialog::_pickDate);
    connect(add, &QPushButton::clicked, this, &TransferDialog::_pick);
    connect(_from, &QComboBox::currentIndexChanged, this, &TransferDialog::_accountsChanged);
    connect(_to, &QComboBox::currentIndexChanged, this, &TransferDialog::_accountsChanged);
    connect(_out, &QLineEdit::textChanged, this, &TransferDialog::_showRate);
    connect(_in, &QLineEdit::textChanged, this, &TransferDialog::_showRate);
    auto clearError = [this] { _error->hide(); };
    // textEdited reports typing only, so setting an amount from code leaves a message standing.
    // The description's textChanged fires for both.
    connect(_out, &QLineEdit::textEdited, this, clearError);
    connect(_in, &QLineEdit::textEdited, this, clearError);
    connect(_desc, &QPlainTextEdit::textChanged, this, clearError);
    // A false result from _save refuses the confirmation, with the reason shown in the error line.
    setValidator([this] { return _save(); });
    if (!existing) {
        auto *again = theme::button(tr("ບັນທຶກ ແລະ ເພີ່ມອີກ"), theme::Role::Outlined);
        again->setObjectName(QStringLiteral("saveAndAdd"));
        insertBeforeConfirm(again);
        connect(again, &QPushButton::clicked, this, [this] {
            // Set before accept() so that it already holds while the dialog is being accepted. If
            // the dialog is still showing afterwards, the save was refused, and the flag is taken
            // back so that a later plain save does not count as "add another".
            _addAnother = true;
            accept();
            if (isVisible())
                _addAnother = false;
        });
    }
    // The snapshot comes last, after the fields have their first values; taken earlier, it could
    // make an untouched dialog look edited.
    _accountsChanged();
    _redrawFiles();
    _startState = _state();
}

// Looks the selected id up in _accounts and returns a copy. An empty box has no data and reads as
// id 0.
std::optional<Account> TransferDialog::_accountAt(QComboBox *box) const {
    const qint64 id = box->currentData().toLongLong();
    for (const Account &a : _accounts)
        if (a.id == id)
            return a;
    return std::nullopt;
}

void TransferDialog::_accountsChanged() {
    const std::optional<Account> from = _accountAt(_from), to = _accountAt(_to);
    const QString outCode = from ? from->currency : QString(), inCode = to ? to->currency : QString();
    // Only differing currencies call for a second amount. With equal ones the first caption reads
    // as a plain amount, and _save uses that figure for both sides, whatever the hidden field
    // still contains.
    const bool two = from && to && outCode != inCode;
    _outLabel->setText(two ? tr("ຈຳນວນທີ່ໂອນອອກ (%1)").arg(outCode) : tr("ຈຳນວນເງິນ (%1)").arg(outCode));
    _inLabel->setText(tr("ຈຳນວນທີ່ໄດ້ຮັບ (%1)").arg(inCode));
    _inColumn->setVisible(two);
    _showRate();
    _fit();
}

// Grows the dialog to its size hint but does not shrink it for a smaller one. At 500 pixels high
// with a hint of 620 it becomes 620, and stays there if the hint later falls to 560.
void TransferDialog::_fit() {
    // As tall as what it shows (the second amount, the rate, a message, the receipts), within the
    // screen: nothing scrolls while there is room.
    if (!isVisible())
        return;
    // Layouts cache their size hints. They are recalculated from the inside out, so that
    // sizeHint() below already counts what was just shown or hidden.
    content()->invalidate();
    content()->activate();
    if (QWidget *outer = findChild<QWidget *>(QStringLiteral("dialogBody")))
        outer->updateGeometry();
    if (layout()) {
        layout()->invalidate();
        layout()->activate();
    }
    const QScreen *s = screen();
    // Leaves 40 pixels of the usable screen height free: 1080 gives a limit of 1040. Without a
    // known screen the limit is 800.
    const int room = s ? s->availableGeometry().height() - 40 : 800;
    const QSize hint = sizeHint();
    resize(qMax(width(), hint.width()), qMin(qMax(height(), hint.height()), room));
}

QString TransferDialog::rateText() const {
    // isHidden() reports the label's own state, while isVisible() would also be false as long as
    // the dialog itself is not on screen.
    return _rate->isHidden() ? QString() : _rate->text();
}

void TransferDialog::_showRate() {
    const std::optional<Account> from = _accountAt(_from), to = _accountAt(_to);
    const double out = parseNum(_out->text()), in = parseNum(_in->text());
    QString text;
    if (from && to && from->currency != to->currency && out > 0 && in > 0 && std::isfinite(out) &&
        std::isfinite(in)) {
        // One unit of the foreign currency in kip; between two foreign currencies, one unit of
        // what left in what arrived. Shown only: the stored figures are the typed amounts.
        const bool kipOut = from->currency == QLatin1String("LAK");
        const QString unit = kipOut ? to->currency : from->currency;
        const QString other = kipOut ? currencyOf(from->currency).name : currencyOf(to->currency).name;
        text = QStringLiteral("1 %1 = %2 %3").arg(unit, fmtRate(kipOut ? out / in : in / out), other);
    }
    _rate->setText(text);
    // Puts back the caption and enabled state that _putRateInTable may have changed, since an
    // edited amount can imply a different rate.
    _offerRate->setText(tr("ໃສ່ໃນຕາຕະລາງອັດຕາ"));
    _offerRate->setEnabled(true);
    const bool offer = _impliedRate().has_value();
    // True when either widget's visibility no longer matches what it should be. Refitting only on
    // such a change keeps the dialog from being resized at every key press.
    if (_rate->isHidden() != text.isEmpty() || _offerRate->isHidden() == offer) {
        _rate->setVisible(!text.isEmpty());
        _offerRate->setVisible(offer);
        _fit();
    }
}

// Gives the rate the two amounts amount to, as a record for the rate table, or nothing when they
// do not yield one. It decides whether _showRate offers the button, and _putRateInTable calls it
// again for the record to save.
std::optional<ExchangeRate> TransferDialog::_impliedRate() const {
    const std::optional<Account> from = _accountAt(_from), to = _accountAt(_to);
    const double out = parseNum(_out->text()), in = parseNum(_in->text());
    // Written as !(x > 0) so that a NaN is refused too; x <= 0 would let it through.
    if (!from || !to || !(out > 0) || !(in > 0) || !std::isfinite(out) || !std::isfinite(in))
        return std::nullopt;
    const bool kipOut = from->currency == QLatin1String("LAK"), kipIn = to->currency == QLatin1String("LAK");
    if (kipOut == kipIn)
        return std::nullopt; // no kip side, or both: nothing for the table
    // Rounded to six decimals: 1,000,000 LAK for 47 USD is 21276.59574468…, kept as 21276.595745.
    // The check that follows looks at the rounded figure, because that is the one to be stored.
    const double perUnit = std::round((kipOut ? out / in : in / out) * 1e6) / 1e6;
    if (!kip::isRate(perUnit))
        return std::nullopt;
    return ExchangeRate{0, _date.toString(Qt::ISODate), kipOut ? to->currency : from->currency, perUnit,
                        tr("ອັດຕາຈິງຂອງການແລກ")};
}

// Works the rate out afresh at the click, from the fields as they stand then. A failure in the
// database is shown as a message and leaves the button as it was.
void TransferDialog::_putRateInTable() {
    std::optional<ExchangeRate> rate = _impliedRate();
    if (!rate)
        return;
    try {
        // The day's rate of the currency, if the table has one, is replaced only when asked.
        const std::optional<ExchangeRate> held = _db.rateOn(rate->currency, rate->rateDate);
        // rateOn may answer with a rate of another day, so only one dated exactly on the
        // transfer's day counts as already held.
        if (held && held->rateDate == rate->rateDate) {
            if (held->kipPerUnit == rate->kipPerUnit)
                return _offerRate->setText(tr("ມີໃນຕາຕະລາງແລ້ວ"));
            if (!confirm(this, tr("ອັດຕາແລກປ່ຽນ"),
                         tr("ວັນທີ %1 ມີອັດຕາ %2 ແລ້ວ: 1 %2 = %3 ກີບ. ປ່ຽນເປັນ %4 ກີບ ບໍ?")
                             .arg(_date.toString(QStringLiteral("dd/MM/yyyy")), rate->currency,
                                  fmtRate(held->kipPerUnit), fmtRate(rate->kipPerUnit)),
                         tr("ປ່ຽນ"), false))
                return;
            // Passes on the id of the rate being replaced; otherwise the record would go to
            // saveRate with id 0, as a new one does.
            rate->id = held->id;
        }
        _db.saveRate(*rate);
        _offerRate->setText(tr("ໃສ່ໃນຕາຕະລາງແລ້ວ"));
        // Stays disabled until _showRate next runs, so the same rate is not sent twice by repeated
        // clicks.
        _offerRate->setEnabled(false);
    } catch (const std::exception &e) {
        showError(tr("ບັນທຶກອັດຕາບໍ່ສຳເລັດ: %1").arg(QString::fromUtf8(e.what())));
    }
}

// Joins the date, both accounts, the amounts, the texts and the new files into one string for
// comparison. The control character 0x1f keeps neighbours apart: without it "12" and "3" would
// equal "1" and "23".
QString TransferDialog::_state() const {
    return QStringList{_date.toString(Qt::ISODate), _from->currentData().toString(), _to->currentData().toString(),
                       _out->text(), _in->text(), _voucher->text(), _desc->toPlainText(),
                       _newFiles.join(QLatin1Char('\n'))}
        .join(QChar(0x1f));
}

bool TransferDialog::touched() const {
    return _state() != _startState;
}

// Sets the date from code without counting it as an edit. The whole snapshot is renewed, so
// anything entered before this call also stops counting; call it before the user can type.
void TransferDialog::setDate(const QDate &date) {
    if (!date.isValid())
        return;
    _date = date;
    _dateButton->setText(fmtDate(_date));
    _startState = _state();
}

// Fills in a description and, if it is a positive finite number, an amount. For incoming money the
// two accounts change places, so that the account first chosen as the source becomes the target.
// The snapshot is not renewed, so prefilled values count as unsaved input.
void TransferDialog::prefill(const QString &description, double amount, bool incoming) {
    if (incoming) {
        // Both positions are read before either box changes. They can be swapped between the boxes
        // because the two lists have the same order.
        const int here = _from->currentIndex();
        const int other = _to->currentIndex();
        _to->setCurrentIndex(here);
        _from->setCurrentIndex(other);
    }
    if (amount > 0 && std::isfinite(amount))
        (incoming && _inColumn->isVisible() ? _in : _out)->setText(fmtAmountExact(amount));
    _desc->setPlainText(description);
}

void TransferDialog::reject() {
    // A request to end the program skips the question. termination::request() rejects the open
    // modal dialogs one after another, and a confirmation opened here would hold it up waiting for
    // an answer.
    if (touched() && !termination::requested() &&
        !confirm(this, tr("ຍົກເລີກການໂອນນີ້ບໍ?"), tr("ສິ່ງທີ່ພິມໄວ້ຈະບໍ່ຖືກບັນທຶກ."), tr("ຖິ້ມສິ່ງທີ່ພິມ"), true))
        return;
    FormDialog::reject();
}

QString TransferDialog::error() const {
    return _error->isHidden() ? QString() : _error->text();
}

// The message wraps and may need several lines, so the dialog is fitted again after showing it.
void TransferDialog::_setError(const QString &text) {
    _error->setText(text);
    _error->show();
    _fit();
}

void TransferDialog::_pickDate() {
    if (const auto d = datePicker::pick(this, _date)) {
        _date = *d;
        _dateButton->setText(fmtDate(_date));
        // An earlier consent to a date outside the working year does not carry over to a newly
        // picked one. Cancelling the picker changes nothing.
        _dateConfirmed = false;
    }
}

void TransferDialog::_pick() {
    const QString refused = entry::pickReceipts(this, _newFiles);
    if (!refused.isEmpty())
        _setError(refused);
    // Runs after a refusal as well, so the rows match _newFiles in either case.
    _redrawFiles();
}

// Rebuilds the rows from _newFiles, or shows a hint when there are none: for an existing transfer,
// that attached receipts are managed from the list.
void TransferDialog::_redrawFiles() {
    while (QLayoutItem *item = _files->takeAt(0)) {
        if (item->widget())
            item->widget()->deleteLater();
        delete item;
    }
    if (_newFiles.isEmpty()) {
        _files->addWidget(theme::label(_existing ? tr("ໃບບິນທີ່ແນບແລ້ວ ຈັດການໄດ້ຈາກລາຍການ") : tr("ຍັງບໍ່ມີໄຟລ໌ແນບ"), -1,
                                       false, theme::grey));
        return;
    }
    for (int i = 0; i < _newFiles.size(); ++i) {
        auto *w = new QWidget;
        w->setObjectName(QStringLiteral("newFile"));
        auto *h = new QHBoxLayout(w);
        h->setContentsMargins(0, 0, 0, 0);
        auto *name = new QLabel(QFileInfo(_newFiles[i]).fileName());
        name->setToolTip(_newFiles[i]);
        h->addWidget(name, 1);
        auto *remove = theme::iconButton(QStringLiteral("close"), theme::grey, tr("ເອົາອອກ"));
        // The captured position is good only for the current rows. Removing the first of three
        // files moves the others from 1 and 2 to 0 and 1, so the rows are rebuilt to capture the
        // new positions.
        connect(remove, &QToolButton::clicked, this, [this, i] {
            if (i < _newFiles.size())
                _newFiles.removeAt(i);
            _redrawFiles();
        });
        h->addWidget(remove);
        _files->addWidget(w);
    }
    _fit();
}

// Checks accounts, amounts, description and date in that order and stops at the first problem,
// whose message replaces any earlier one. Only when all pass does it build the result.
bool TransferDialog::_save() {
    const std::optional<Account> from = _accountAt(_from), to = _accountAt(_to);
    if (!from || !to || from->id == to->id) {
        _setError(tr("ກະລຸນາເລືອກສອງບັນຊີທີ່ຕ່າງກັນ"));
        return false;
    }
    const bool two = from->currency != to->currency;
    auto amount = [this](AmountField *f, double stored) {
        // An amount whose text is still the formatted stored value keeps the stored number itself,
        // so saving an edited description cannot shift the figure through formatting and parsing.
        return _existing && f->text() == fmtAmountExact(stored) ? stored : parseNum(f->text());
    };
    const double out = amount(_out, _existing ? _existing->amountOut : 0);
    // Within one currency the same figure leaves one account and arrives in the other; the hidden
    // second field is not read.
    const double in = two ? amount(_in, _existing ? _existing->amountIn : 0) : out;
    if (!AppDb::isBookableAmount(out) || !AppDb::isBookableAmount(in)) {
        _setError(tr("ຈຳນວນເງິນບໍ່ຖືກຕ້ອງ"));
        return false;
    }
    if (out <= 0 || in <= 0) {
        _setError(two ? tr("ກະລຸນາໃສ່ທັງຈຳນວນທີ່ໂອນອອກ ແລະ ຈຳນວນທີ່ໄດ້ຮັບ") : tr("ກະລຸນາໃສ່ຈຳນວນເງິນ"));
        return false;
    }
    const QString description = _desc->toPlainText().trimmed();
    if (description.isEmpty()) {
        _setError(tr("ກະລຸນາໃສ່ລາຍລະອຽດ"));
        return false;
    }
    // Comes after the other checks, so the user is asked about the date only once everything else
    // is in order.
    if (!entry::dateOutsideYearAccepted(this, _date, _year, _dateConfirmed))
        return false;
    // Starts from the existing transfer, so the fields not assigned below keep their values when
    // editing.
    Transfer t = _existing.value_or(Transfer());
    t.fromAccountId = from->id;
    t.toAccountId = to->id;
    // The transfer is booked in the dialog's working year even when an accepted date lies outside
    // it: 2 January 2025 entered in a dialog for 2024 keeps year 2024.
    t.year = _year;
    t.txnDate = fmtDate(_date);
    t.voucherNo = _voucher->text().trimmed();
    t.description = description;
    t.amountOut = out;
    t.amountIn = in;
    _result = TransferDialogResult{t, _newFiles};
    // Without a saver, the result is only kept for the caller. If the saver throws, the save
    // counts as refused and the typed values stay in the fields for another try.
    if (_saver) {
        try {
            _saver(*_result);
        } catch (const std::exception &e) {
            _setError(QCoreApplication::translate("Notice", "%1 ບໍ່ສຳເລັດ: %2")
                          .arg(tr("ບັນທຶກການໂອນ"), QString::fromUtf8(e.what())));
            return false;
        }
    }
    return true;
}

// Returns one text per mark under the same key, such as "→ Cash (USD)" for money sent to that
// account and "← Cash (USD)" for money received from it. ownCompany maps a mark's key to the
// company it belongs to.
QHash<qint64, QString> transferNotes(AppDb &db, const QHash<qint64, TransferMark> &marks,
                                     const std::function<qint64(qint64)> &ownCompany) {
    QHash<qint64, QString> notes;
    // With no marks there is nothing to name, and the database is not read.
    if (marks.isEmpty())
        return notes;
    QHash<qint64, QString> companies;
    for (const Company &c : db.companies(false))
        companies.insert(c.id, c.name);
    // Reads the accounts once into a table, so that each mark costs a lookup and not another
    // query.
    QHash<qint64, Account> accounts;
    for (const Account &a : db.allAccounts())
        accounts.insert(a.id, a);
    for (auto it = marks.cbegin(); it != marks.cend(); ++it) {
        const Account other = accounts.value(it->otherAccountId);
        QString name = QStringLiteral("%1 (%2)").arg(other.name, other.currency);
        // The company is named only when the money crosses from one to another, giving for example
        // "→ B · Cash (USD)"; within one company the account name is enough.
        if (other.companyId != ownCompany(it.key()))
            name = companies.value(other.companyId) + QStringLiteral(" · ") + name;
        notes.insert(it.key(), (it->outgoing ? QStringLiteral("→ ") : QStringLiteral("← ")) + name);
    }
    return notes;
}
