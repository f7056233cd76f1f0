/*
 * Builds the form in which one movement of an account is entered or changed and turns what was
 * typed into a Txn. The constructor fills the fields and ends with a snapshot of them, against
 * which touched() later decides whether closing needs a question. accept() reaches _save() through
 * the validator; it checks the fields, builds the result and hands it to the saver, and an
 * exception there becomes a message in the dialog, which stays open. Anything that changes the
 * height of the content goes through _fitHeight(). The two entry:: functions work only on what
 * they are given, so they do not depend on this dialog.
 */
#include "txn_dialog.h"

#include "amount_field.h"
#include "date_picker.h"
#include "db.h"
#include "format.h"
#include "history_dialog.h"
#include "notice.h"
#include "platform.h"
#include "termination.h"
#include "theme.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QShortcut>
#include <QToolButton>
#include <cmath>

namespace {
QLabel *fieldLabel(const QString &text) { return theme::label(text, -1, false, theme::grey); }

// The text is cut once, for the label's font at creation and a width in pixels, and is not cut
// anew when the label is resized. The tooltip keeps the whole text.
QLabel *elided(const QString &text, int width) {
    auto *l = new QLabel;
    l->setText(l->fontMetrics().elidedText(text, Qt::ElideRight, width));
    l->setToolTip(text);
    return l;
}
} // namespace


// The notes, the receipt rows and the error line all end in _fitHeight(), which uses _body, _files
// and _scroll. That is why they are first filled at the end, when these widgets exist and sit in
// their layouts.
TxnDialog::TxnDialog(AppDb &db, qint64 accountId, int year, const std::optional<Txn> &existing,
                     const QString &suggestedVoucher, QWidget *parent)
    : FormDialog(parent, existing ? tr("ແກ້ໄຂລາຍການ") : tr("ເພີ່ມລາຍການ"), tr("ບັນທຶກ")), _db(db),
      _accountId(accountId), _year(year), _existing(existing) {
    setObjectName(QStringLiteral("txnDialog"));
    const QDate today = Platform::instance().today();
    // A stored date that cannot be parsed falls back to 1 January of the working year. A new
    // movement gets today only if today lies in that year: with 2023 open during 2024 it starts at
    // 1 January 2023, so it does not begin with the warning about the year.
    if (existing)
        _date = parseDate(existing->txnDate).value_or(QDate(year, 1, 1));
    else
        _date = today.year() == year ? today : QDate(year, 1, 1);

    auto *body = _body = new QWidget;
    // The scroll area below is at least 490 wide, which leaves 20 pixels beside the body for a
    // vertical scroll bar. Horizontal scrolling is switched off, so a wider body would be cut.
    body->setFixedWidth(470);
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
    _dateNote = theme::label(QString(), -1, false, theme::danger);
    _dateNote->setObjectName(QStringLiteral("dateOutsideYear"));
    _dateNote->setWordWrap(true);
    _dateNote->hide();
    col->addWidget(_dateNote);

    col->addWidget(fieldLabel(tr("ໃບບິນເລກທີ")));
    _voucher = new QLineEdit(existing ? existing->voucherNo : suggestedVoucher);
    _voucher->setObjectName(QStringLiteral("voucher"));
    col->addWidget(_voucher);
    col->addWidget(theme::label(tr("ສ້າງອັຕໂນມັດ ຕາມລະຫັດບໍລິສັດ (ແກ້ໄຂໄດ້)"), -2, false, theme::grey));
    // A typed number that another movement of the company already carries is allowed, but said.
    _voucherNote = theme::label(QString(), -2, false, theme::grey);
    _voucherNote->setObjectName(QStringLiteral("voucherInUse"));
    _voucherNote->setWordWrap(true);
    _voucherNote->hide();
    col->addWidget(_voucherNote);
    connect(_voucher, &QLineEdit::textChanged, this, &TxnDialog::_checkVoucher);

    col->addWidget(fieldLabel(tr("ລາຍລະອຽດ *")));
    _desc = new QPlainTextEdit(existing ? existing->description : QString());
    _desc->setObjectName(QStringLiteral("description"));
    // Tab moves on to the amounts instead of putting a tab character into the description.
    _desc->setTabChangesFocus(true);
    _desc->setFixedHeight(_desc->fontMetrics().lineSpacing() * 2 + 18);
    col->addWidget(_desc);

    auto *amounts = new QHBoxLayout;
    // Builds one label and field pair and returns the field, so that income and expense share the
    // row equally. A stored 0 leaves its field blank: a movement with income 500 and expense 0
    // shows a single figure.
    auto amountColumn = [&](const QString &label, const QString &name, double value) {
        auto *c = new QVBoxLayout;
        c->addWidget(fieldLabel(label));
        auto *f = new AmountField;
        f->setObjectName(name);
        if (existing && value != 0)
            f->setText(fmtAmountExact(value)); // exactly what is stored: re-saving changes nothing
        c->addWidget(f);
        amounts->addLayout(c, 1);
        return f;
    };
    _income = amountColumn(tr("ລາຍຮັບ"), QStringLiteral("income"), existing ? existing->income : 0);
    _expense = amountColumn(tr("ລາຍຈ່າຍ"), QStringLiteral("expense"), existing ? existing->expense : 0);
    col->addLayout(amounts);

    auto *box = new QFrame;
    box->setObjectName(QStringLiteral("receipts"));
    box->setStyleSheet(QStringLiteral("#receipts { border: 1px solid #CFD6DE; border-radius: 8px; }"));
    auto *boxCol = new QVBoxLayout(box);
    auto *boxHead = new QHBoxLayout;
    boxHead->addWidget(theme::label(tr("ໃບບິນ / ຫລັກຖານ (ຮູບ ຫຼື PDF)"), 0, true), 1);
    auto *add = theme::button(tr("ເພີ່ມໄຟລ໌"), theme::Role::Outlined, QStringLiteral("upload"));
    add->setObjectName(QStringLiteral("addFiles"));
    boxHead->addWidget(add);
    boxCol->addLayout(boxHead);
    _files = new QVBoxLayout;
    _files->setSpacing(2);
    boxCol->addLayout(_files);
    col->addWidget(box);

    _error = theme::label(QString(), 0, false, theme::danger);
    _error->setObjectName(QStringLiteral("error"));
    _error->setWordWrap(true);
    _error->hide();
    theme::keepRoom(_error); // nothing below or beside it jumps when it shows
    col->addWidget(_error);

    _scroll = new QScrollArea;
    _scroll->setWidget(body);
    _scroll->setWidgetResizable(true);
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _scroll->setMinimumWidth(490);
    _scroll->setFocusPolicy(Qt::NoFocus); // Tab goes from field to field, never to the frame around them
    content()->addWidget(_scroll);

    connect(_dateButton, &QPushButton::clicked, this, &TxnDialog::_pickDate);
    connect(add, &QPushButton::clicked, this, &TxnDialog::_pick);
    // A false from _save() keeps the dialog open, and the buttons below rely on that when they
    // look at isVisible() after accept().
    setValidator([this] { return _save(); });
    if (!existing) {
        // Bookkeepers enter dozens of receipts at a sitting.
        auto *again = theme::button(tr("ບັນທຶກ ແລະ ເພີ່ມອີກ"), theme::Role::Outlined);
        again->setObjectName(QStringLiteral("saveAndAdd"));
        insertBeforeConfirm(again);
        connect(again, &QPushButton::clicked, this, [this] {
            // Raised before accept(), because the saver runs inside that call and on success the
            // dialog is already closed when it returns. Still being visible afterwards therefore
            // means the save was refused.
            _addAnother = true;
            accept();
            if (isVisible())
                _addAnother = false; // not saved: the dialog stays as it was
        });
        // Money moved to or from another of the user's own accounts is a transfer: what was typed
        // goes on in the transfer dialog.
        auto *transfer = theme::button(tr("ເປັນການໂອນ"), theme::Role::Text, QStringLiteral("swap_horiz"));
        transfer->setObjectName(QStringLiteral("asTransfer"));
        transfer->setToolTip(tr("ເງິນທີ່ຍ້າຍລະຫວ່າງບັນຊີຂອງຕົນເອງ: ບັນທຶກເປັນການໂອນ"));
        insertBeforeConfirm(transfer);
        connect(transfer, &QPushButton::clicked, this, [this] {
            // The base class is called directly: TxnDialog::reject() would ask whether to throw
            // away what was typed, which here is carried on into the transfer.
            _asTransfer = true;
            FormDialog::reject();
        });
    }
    // The voucher is printed from what was saved: the button saves first (Ctrl+P alike).
    auto *print = theme::button(tr("ພິມໃບສຳຄັນ"), theme::Role::Text, QStringLiteral("picture_as_pdf"));
    print->setObjectName(QStringLiteral("saveAndPrint"));
    print->setToolTip(tr("ບັນທຶກ ແລະ ພິມໃບສຳຄັນ (Ctrl+P)"));
    insertBeforeConfirm(print);
    auto saveAndPrint = [this] {
        _printAfter = true;
        accept();
        if (isVisible())
            _printAfter = false; // not saved: the dialog stays as it was
    };
    connect(print, &QPushButton::clicked, this, saveAndPrint);
    connect(new QShortcut(QKeySequence(QKeySequence::Print), this), &QShortcut::activated, this, saveAndPrint);
    if (existing) {
        // Its versions so far, newest first.
        auto *history = theme::button(tr("ປະຫວັດ"), theme::Role::Text, QStringLiteral("refresh"));
        history->setObjectName(QStringLiteral("history"));
        insertBeforeConfirm(history);
        // The id is copied into the lambda, since the constructor's parameter existing may be gone
        // by the time the button is clicked.
        connect(history, &QPushButton::clicked, this, [this, id = existing->id] { HistoryDialog(_db, id, this).exec(); });
        _loadExisting();
    }
    _redrawFiles();
    _showDateNote();
    // The voucher's first text was set before textChanged was connected, so the first look-up has
    // to be made by hand.
    _checkVoucher();
    // A message goes once the field it is about changes.
    auto clearError = [this] {
        if (!_error->isHidden()) {
            _error->hide();
            _fitHeight();
        }
    };
    connect(_desc, &QPlainTextEdit::textChanged, this, clearError);
    // textEdited reports typing only and stays silent when code calls setText(). QPlainTextEdit
    // has no such signal, so the description uses textChanged.
    connect(_income, &QLineEdit::textEdited, this, clearError);
    connect(_expense, &QLineEdit::textEdited, this, clearError);
    // Must come after everything that fills a field, or a freshly opened dialog would count as
    // touched.
    _startState = _state();
}

// The separator keeps text that moves between neighbouring fields visible as a change: voucher
// "12" with description "3" differs from "1" with "23". Amounts are compared as text, not as
// numbers. Deleted stored receipts are left out, because that deletion is already done and
// cancelling would lose nothing.
QString TxnDialog::_state() const {
    return QStringList{_date.toString(Qt::ISODate), _voucher->text(), _desc->toPlainText(), _income->text(),
                       _expense->text(), _newFiles.join(QLatin1Char('\n'))}
        .join(QChar(0x1f));
}

// Compares contents and does not count edits, so typing something and taking it out again leaves
// the dialog untouched.
bool TxnDialog::touched() const { return _state() != _startState; }

// For a date preset by the caller: the snapshot is taken again so that the preset does not count
// as the user's change. The new snapshot takes in all fields, so call this before the user types;
// later it would make typed text look untouched and reject() would drop it without asking. An
// invalid date is ignored.
void TxnDialog::setDate(const QDate &date) {
    if (!date.isValid())
        return;
    _date = date;
    _dateButton->setText(fmtDate(_date));
    _showDateNote();
    _startState = _state();
}

// Picked files that are not saved yet count as typed, since _state() lists them. The question
// stands last in the condition so that it appears only when the other two tests call for it.
void TxnDialog::reject() {
    // Nothing typed, or the program is ending: close at once.
    if (touched() && !termination::requested() &&
        !confirm(this, tr("ຍົກເລີກລາຍການນີ້ບໍ?"), tr("ສິ່ງທີ່ພິມໄວ້ຈະບໍ່ຖືກບັນທຶກ."), tr("ຖິ້ມສິ່ງທີ່ພິມ"), true))
        return;
    FormDialog::reject();
}

void TxnDialog::_showDateNote() {
    const bool outside = _date.year() != _year;
    _dateNote->setText(outside ? tr("ວັນທີນີ້ຢູ່ນອກປີ %1").arg(_year) : QString());
    // True just when the visibility has to change: hidden with a date outside the year, or shown
    // with one inside it. The dialog is thus not resized on every call. isHidden() is used because
    // isVisible() is false for every child until the dialog itself is on screen, as during the
    // constructor.
    if (_dateNote->isHidden() == outside) {
        _dateNote->setVisible(outside);
        _fitHeight();
    }
}

// Runs on each change of the number. The result is a hint only: _save() does not look at it, so a
// number already in use can still be stored.
void TxnDialog::_checkVoucher() {
    std::optional<Txn> other;
    try {
        other = _db.voucherInUse(_accountId, _voucher->text(), _existing ? _existing->id : 0);
    } catch (const std::exception &) {
        other.reset(); // only a hint: a failed look-up hides it
    }
    // Both values go into one arg() call, which fills the places in a single pass. With chained
    // calls, a "%2" inside the first value would be replaced as well.
    _voucherNote->setText(other ? tr("ເລກນີ້ມີແລ້ວ: %1 %2").arg(other->txnDate, other->description) : QString());
    if (_voucherNote->isHidden() == other.has_value()) {
        _voucherNote->setVisible(other.has_value());
        _fitHeight(); // the dialog grows with the hint instead of scrolling
    }
}

// These getters go by isHidden(), so they also give the text while the dialog has not been shown
// yet.
QString TxnDialog::voucherNote() const { return _voucherNote->isHidden() ? QString() : _voucherNote->text(); }
QString TxnDialog::dateNote() const { return _dateNote->isHidden() ? QString() : _dateNote->text(); }

QString TxnDialog::error() const { return _error->isHidden() ? QString() : _error->text(); }

// Needs _existing to be set. If the query throws, the list loaded before stays and is drawn again.
// The message prefers the parent window, because the first load runs in the constructor, when this
// dialog is not yet on screen.
void TxnDialog::_loadExisting() {
    try {
        _existingAttachments = _db.attachmentsOf(_existing->id);
    } catch (const std::exception &e) {
        notice::error(parentWidget() ? parentWidget() : this, tr("ໂຫຼດໃບບິນ"), e);
    }
    _redrawFiles();
}

void TxnDialog::_redrawFiles() {
    // Deleting a layout item does not delete its widget, so both are released. The widget goes by
    // deleteLater() because this function is also reached from the click of a button inside one of
    // these rows, and that button must outlive its own signal.
    while (QLayoutItem *item = _files->takeAt(0)) {
        if (item->widget())
            item->widget()->deleteLater();
        delete item;
    }
    if (_existingAttachments.isEmpty() && _newFiles.isEmpty()) {
        auto *none = theme::label(tr("ຍັງບໍ່ມີໄຟລ໌ແນບ"), -1, false, theme::grey);
        none->setObjectName(QStringLiteral("noFiles"));
        _files->addWidget(none);
        _fitHeight();
        return;
    }
    for (const QVariantMap &row : _existingAttachments) {
        auto *w = new QWidget;
        w->setObjectName(QStringLiteral("existingFile"));
        auto *h = new QHBoxLayout(w);
        h->setContentsMargins(0, 0, 0, 0);
        // Any kind other than "image" gets the PDF icon.
        const bool image = row.value(QStringLiteral("kind")).toString() == QLatin1String("image");
        auto *icon = new QLabel;
        icon->setPixmap(theme::icon(image ? QStringLiteral("image") : QStringLiteral("picture_as_pdf"),
                                    image ? theme::seed : theme::danger)
                            .pixmap(22, 22));
        h->addWidget(icon);
        h->addWidget(elided(row.value(QStringLiteral("file_name")).toString(), 340), 1);
        auto *del = theme::iconButton(QStringLiteral("delete"), theme::danger, tr("ລຶບ"));
        del->setObjectName(QStringLiteral("deleteExisting"));
        const qint64 id = row.value(QStringLiteral("id")).toLongLong();
        connect(del, &QToolButton::clicked, this, [this, id] { _delExisting(id); });
        h->addWidget(del);
        _files->addWidget(w);
    }
    for (int i = 0; i < _newFiles.size(); ++i) {
        auto *w = new QWidget;
        w->setObjectName(QStringLiteral("newFile"));
        auto *h = new QHBoxLayout(w);
        h->setContentsMargins(0, 0, 0, 0);
        auto *icon = new QLabel;
        icon->setPixmap(theme::icon(QStringLiteral("attach_file"), theme::green).pixmap(22, 22));
        h->addWidget(icon);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(0);
        texts->addWidget(elided(QFileInfo(_newFiles[i]).fileName(), 340));
        texts->addWidget(theme::label(tr("ໃໝ່ (ຈະບັນທຶກເມື່ອກົດ ບັນທຶກ)"), -2, false, theme::green));
        h->addLayout(texts, 1);
        auto *remove = theme::iconButton(QStringLiteral("close"), theme::grey, QString());
        remove->setObjectName(QStringLiteral("removeNew"));
        // The position is fixed when the row is drawn, so each change of _newFiles must be
        // followed by _redrawFiles(). After the first of three files is removed, the third moves
        // from index 2 to 1, and only a new row knows that.
        connect(remove, &QToolButton::clicked, this, [this, i] { _removeNew(i); });
        h->addWidget(remove);
        _files->addWidget(w);
    }
    _fitHeight();
}

// Call it after anything that changes the height of the content. The order runs from the inside
// out, receipts box, body, content, dialog, because each outer size hint is worked out from the
// cached inner ones; a skipped level would give the old height.
void TxnDialog::_fitHeight() {
    // As tall as the content, scrolling only when the screen has no room for it.
    const QScreen *screen = parentWidget() ? parentWidget()->screen() : this->screen();
    const int screenHeight = screen ? screen->availableGeometry().height() : 800;
    const int room = screenHeight - 260; // the title bar, heading, message line and buttons
    // The receipt rows were just added: a row added to a visible dialog is only shown by a queued
    // call, and until then counts for nothing in the sizes below (the dialog shrank instead).
    for (int i = 0; i < _files->count(); ++i)
        if (QWidget *w = _files->itemAt(i)->widget(); w && w->isHidden() && isVisible())
            w->show();
    // Refresh the cached size hints up to the scrolled body.
    QWidget *box = _files->parentWidget();
    box->layout()->invalidate();
    box->updateGeometry();
    _body->layout()->invalidate();
    _body->layout()->activate();
    const int wanted = _body->layout()->totalSizeHint().height() + 4;
    // On a screen with 1040 usable pixels room is 780: content wanting 600 gets 600, content
    // wanting 900 gets 780 and scrolls. With 400 usable pixels room would be 140, so the inner
    // qMax lifts the upper bound to 200, as qBound() needs a maximum not below its minimum.
    _scroll->setMinimumHeight(qBound(200, wanted, qMax(200, room)));
    // Not adjustSize(): it keeps a window within two thirds of the screen, so the dialog stopped
    // growing (and then cut the receipt rows) long before the screen was full.
    // The dialog's own body scrolls too (on small screens): its sizes are refreshed the same way.
    content()->invalidate();
    content()->activate();
    if (QWidget *outer = findChild<QWidget *>(QStringLiteral("dialogBody")))
        outer->updateGeometry();
    if (layout()) {
        layout()->invalidate();
        layout()->activate();
    }
    const QSize hint = sizeHint();
    // The width only grows, so the dialog does not become narrower when a note goes. The height
    // follows the content both ways, up to 40 pixels less than the screen: 1000 of 1040.
    resize(qMax(width(), hint.width()), qMin(hint.height(), screenHeight - 40));
}

void TxnDialog::_pickDate() {
    if (const auto d = datePicker::pick(this, _date)) {
        _date = *d;
        _dateButton->setText(fmtDate(_date));
        // The consent was given for the earlier date, so another date outside the year is asked
        // about again on saving. Cancelling the picker changes nothing.
        _dateConfirmed = false;
        _showDateNote();
    }
}

QString entry::pickReceipts(QWidget *parent, QStringList &files) {
    // A free function has no tr() of its own; this one looks the texts up in the TxnDialog
    // context, whichever dialog calls.
    auto tr = [](const char *text) { return QCoreApplication::translate("TxnDialog", text); };
    const QStringList chosen =
        Platform::instance().openFiles(parent, tr("ເລືອກໃບບິນ (ຮູບ ຫຼື PDF)"), AppDb::receiptExtensions());
    QStringList refused;
    for (const QString &path : chosen) {
        // Each path is checked here as well, so the list does not depend on the picker keeping to
        // the extensions it was given.
        if (AppDb::isReceiptFile(path))
            files << path;
        else
            refused << QFileInfo(path).fileName();
    }
    return refused.isEmpty() ? QString()
                             : tr("ຮັບແຕ່ຮູບ ຫຼື PDF (jpg, jpeg, png, gif, bmp, webp, pdf): %1")
                                   .arg(refused.join(QStringLiteral(", ")));
}

// The caller keeps confirmed between calls. After a yes, a second attempt, for example when the
// saver failed, does not ask again; after a no it stays false and the next attempt asks once more.
// The caller must clear it when the date changes.
bool entry::dateOutsideYearAccepted(QWidget *parent, const QDate &date, int year, bool &confirmed) {
    if (date.year() == year || confirmed)
        return true;
    auto tr = [](const char *text) { return QCoreApplication::translate("TxnDialog", text); };
    confirmed = confirm(parent, tr("ວັນທີຢູ່ນອກປີ %1").arg(year),
                        tr("ວັນທີ %1 ຢູ່ນອກປີ %2. ລາຍການຈະຖືກບັນທຶກໄວ້ໃນປີ %2. ບັນທຶກແທ້ບໍ?").arg(fmtDate(date)).arg(year),
                        tr("ບັນທຶກ"), false);
    return confirmed;
}

void TxnDialog::_pick() {
    const QString refused = entry::pickReceipts(this, _newFiles);
    if (!refused.isEmpty())
        _setError(refused);
    _redrawFiles();
}

void TxnDialog::_delExisting(qint64 attachmentId) {
    try {
        _db.deleteAttachment(attachmentId); // final, even if the dialog is cancelled afterwards
    } catch (const std::exception &e) {
        notice::error(parentWidget() ? parentWidget() : this, tr("ລຶບໃບບິນ"), e);
    }
    // Also done after a failed deletion, so that the rows come from the database again and not
    // from an assumption about what was deleted.
    _loadExisting();
}

void TxnDialog::_removeNew(int index) {
    // A click can still arrive from a row that is waiting for deleteLater(), with an index the
    // shortened list no longer has.
    if (index >= 0 && index < _newFiles.size())
        _newFiles.removeAt(index);
    _redrawFiles();
}

void TxnDialog::_setError(const QString &text) {
    _error->setText(text);
    _error->show();
    _fitHeight();
}

// The date question comes after the field checks, so the user is not asked about an entry that
// would be refused anyway. The checks stop at the first failure, which leaves one message at a
// time.
bool TxnDialog::_save() {
    // An untouched field keeps the stored amount as it is.
    auto amount = [this](AmountField *f, double stored) {
        return _existing && f->text() == fmtAmountExact(stored) ? stored : parseNum(f->text());
    };
    const double income = amount(_income, _existing ? _existing->income : 0);
    const double expense = amount(_expense, _existing ? _existing->expense : 0);
    const QString description = _desc->toPlainText().trimmed();
    if (description.isEmpty()) {
        _setError(tr("ກະລຸນາໃສ່ລາຍລະອຽດ"));
        return false;
    }
    // Beyond 10^15 cents are no longer whole in a double, and an overflow turns every balance
    // after it into ∞ or NaN.
    if (!AppDb::isBookableAmount(income) || !AppDb::isBookableAmount(expense)) {
        _setError(tr("ຈຳນວນເງິນບໍ່ຖືກຕ້ອງ"));
        return false;
    }
    // Only two zeros are refused; a movement carrying both an income and an expense passes.
    if (income == 0 && expense == 0) {
        _setError(tr("ລາຍຮັບ ແລະ ລາຍຈ່າຍ ຫ້າມເປັນ 0 ພ້ອມກັນ"));
        return false;
    }
    // Filed under the working year, a date of another year shows in no closing of either year the
    // same way: the user confirms it once.
    if (!entry::dateOutsideYearAccepted(this, _date, _year, _dateConfirmed))
        return false;
    Txn t;
    t.id = _existing ? _existing->id : 0;
    t.accountId = _accountId;
    // The working year, not the year of the date: 3 January 2025 entered while 2024 is open is
    // stored under 2024, as the question above announced.
    t.year = _year;
    t.txnDate = fmtDate(_date);
    t.voucherNo = _voucher->text().trimmed();
    t.description = description;
    t.income = income;
    t.expense = expense;
    _result = TxnDialogResult{t, _newFiles};
    // Without a saver the dialog simply closes and the caller stores result() itself. With one,
    // storing happens while the dialog is still open, so a failure costs none of the typing.
    if (_saver) {
        try {
            _saver(*_result);
        } catch (const std::exception &e) {
            _setError(QCoreApplication::translate("Notice", "%1 ບໍ່ສຳເລັດ: %2")
                          .arg(tr("ບັນທຶກລາຍການ"), QString::fromUtf8(e.what())));
            return false;
        }
    }
    return true;
}

// Trimmed as in _save(), so a description of blanks only comes back empty.
QString TxnDialog::description() const {
    return _desc->toPlainText().trimmed();
}

// Reads the field as it stands, without the isBookableAmount() check of _save(), so the caller may
// get an amount that saving would refuse. The same goes for typedExpense().
double TxnDialog::typedIncome() const {
    return parseNum(_income->text());
}

double TxnDialog::typedExpense() const {
    return parseNum(_expense->text());
}
