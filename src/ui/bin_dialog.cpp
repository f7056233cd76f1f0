/*
 * Shows the deleted movements of the current year and restores the selected ones or empties the
 * bin. _load fills _entries and the table in the same order, so a row number is also the index of
 * its entry, and restoreSelected depends on that. The restoring is done in the form's validator,
 * which a double click reaches through accept(). After a change or a failed restore the list is
 * read again from the store.
 */
#include "bin_dialog.h"

#include "app_state.h"
#include "db.h"
#include "format.h"
#include "notice.h"
#include "theme.h"

#include <QDateTime>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPushButton>
#include <QSet>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>

BinDialog::BinDialog(AppState &state, QWidget *parent)
    : FormDialog(parent, tr("ລາຍການທີ່ລຶບ"), tr("ກູ້ຄືນ")), _state(state) {
    setObjectName(QStringLiteral("binDialog"));
    cancelButton()->setText(tr("ປິດ"));
    _note = new QLabel;
    _note->setWordWrap(true);
    theme::style(_note, 0, false, theme::grey);
    content()->addWidget(_note);
    _model = new QStandardItemModel(0, 8, this);
    _model->setHorizontalHeaderLabels({tr("ລຶບເມື່ອ"), tr("ບັນຊີ"), tr("ວັນທີ"), tr("ໃບບິນເລກທີ"), tr("ລາຍລະອຽດ"),
                                       tr("ລາຍຮັບ"), tr("ລາຍຈ່າຍ"), tr("ໃບບິນ")});
    // Columns 5 and 6 hold the amounts; their headings are aligned to the right like the cells
    // that _load makes.
    for (int c = 5; c <= 6; ++c)
        _model->horizontalHeaderItem(c)->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    _table = theme::listTable(QStringLiteral("binTable"), _model, 4, {135, 170, 90, 95, 0, 105, 105, 50});
    _table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    _table->setMinimumSize(880, 300); // within the smallest screen the program runs on
    content()->addWidget(_table, 1);
    auto *empty = theme::button(tr("ລ້າງຖັງ"), theme::Role::Text, QStringLiteral("delete"));
    empty->setObjectName(QStringLiteral("emptyBin"));
    empty->setToolTip(tr("ລຶບລາຍການທັງໝົດໃນຖັງອອກຖາວອນ"));
    insertBeforeConfirm(empty);
    connect(empty, &QPushButton::clicked, this, &BinDialog::emptyBin);
    connect(_table, &QAbstractItemView::doubleClicked, this, [this] { accept(); });
    // The validator does the work itself: it returns true only after the restore went through, and
    // false after showing an error.
    setValidator([this] { return restoreSelected(); });
    _load();
}

void BinDialog::_load() {
    _model->removeRows(0, _model->rowCount());
    try {
        _accounts.clear();
        for (const Account &a : _state.db->allAccounts())
            _accounts.insert(a.id, a);
        _companies.clear();
        for (const Company &c : _state.db->companies(false))
            _companies.insert(c.id, c.name);
        _entries = _state.db->bin(_state.currentYear);
        _note->setText(tr("ລາຍການທີ່ລຶບໃນປີ %1. ລາຍການຈະອອກຈາກຖັງເອງຫຼັງ %2 ວັນ.")
                           .arg(_state.currentYear)
                           .arg(_state.db->binKeepDays()));
    } catch (const std::exception &e) {
        // The read may have failed halfway. Clearing the entries leads to the placeholder row and
        // a disabled confirm button below, so nothing half read can be picked.
        _entries.clear();
        showError(tr("ອ່ານລາຍການທີ່ລຶບບໍ່ໄດ້: %1").arg(QString::fromUtf8(e.what())));
    }
    for (const BinEntry &e : _entries) {
        // A time that cannot be parsed is shown as it is stored, so the cell is not left blank.
        const QDateTime at = QDateTime::fromString(e.deletedAt, Qt::ISODateWithMs);
        const Account a = _accounts.value(e.txn.accountId);
        const QString account = QStringLiteral("%1 · %2 (%3)").arg(_companies.value(a.companyId), a.name, a.currency);
        QList<QStandardItem *> row{
            new QStandardItem(at.isValid() ? at.toString(QStringLiteral("dd/MM/yyyy HH:mm")) : e.deletedAt),
            new QStandardItem(e.transferId ? tr("%1 · ໂອນ").arg(account) : account),
            new QStandardItem(fmtShownDate(e.txn.txnDate)),
            new QStandardItem(e.txn.voucherNo),
            new QStandardItem(e.txn.description),
            new QStandardItem(e.txn.income ? fmtMoneyFull(e.txn.income) : QString()),
            new QStandardItem(e.txn.expense ? fmtMoneyFull(e.txn.expense) : QString()),
            new QStandardItem(e.receipts ? QString::number(e.receipts) : QString())};
        for (QStandardItem *item : row) {
            item->setToolTip(item->text()); // a long name or description is cut in its column
            item->setEditable(false);
        }
        row[5]->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        row[6]->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        _model->appendRow(row);
    }
    // The placeholder is a table row without an entry. Row 0 then exists while _entries is empty,
    // which is why restoreSelected checks row numbers against the size of _entries.
    if (_entries.isEmpty()) {
        auto *none = new QStandardItem(tr("ບໍ່ມີລາຍການທີ່ລຶບ"));
        none->setEditable(false);
        none->setSelectable(false);
        _model->appendRow(none);
    }
    confirmButton()->setEnabled(!_entries.isEmpty());
    if (!_entries.isEmpty()) {
        // The first entry is selected from the start, so confirming works without a click in the
        // table.
        _table->setCurrentIndex(_model->index(0, 0));
        _table->selectRow(0);
    }
}

bool BinDialog::restoreSelected() {
    QList<int> rows;
    for (const QModelIndex &i : _table->selectionModel()->selectedRows())
        if (i.row() < _entries.size())
            rows << i.row();
    // With no row selected, the row that holds the cursor is taken, under the same check.
    if (rows.isEmpty() && _table->currentIndex().isValid() && _table->currentIndex().row() < _entries.size())
        rows << _table->currentIndex().row();
    if (rows.isEmpty()) {
        showError(tr("ເລືອກລາຍການທີ່ຈະກູ້ຄືນກ່ອນ"));
        return false;
    }
    // The selection need not come in table order. Sorted, the topmost row is restored first and
    // becomes the one shown at the end.
    std::sort(rows.begin(), rows.end());
    QSet<qint64> transfers; // a transfer's legs come back together, once
    int restored = 0, missing = 0;
    std::optional<BinEntry> first;
    for (int r : rows) {
        const BinEntry &e = _entries[r];
        // If both legs of transfer 7 are selected, the first brings back the whole transfer and
        // the second is skipped, so it counts as one restored entry.
        if (e.transferId && transfers.contains(e.transferId))
            continue;
        try {
            missing += _state.db->restoreDeleted(e.txn.id);
        } catch (const std::exception &ex) {
            // Entries restored before the failure stay restored, so the rest of the program is
            // told about them and the list is read again without them.
            if (restored)
                _state.dataChanged();
            showError(tr("ກູ້ຄືນບໍ່ສຳເລັດ: %1").arg(QString::fromUtf8(ex.what())));
            _load();
            return false;
        }
        if (e.transferId)
            transfers.insert(e.transferId);
        ++restored;
        if (!first)
            first = e;
    }
    notice::show(parentWidget() ? parentWidget() : this,
                 missing ? tr("ກູ້ຄືນແລ້ວ %1 ລາຍການ; ໄຟລ໌ໃບບິນ %2 ໄຟລ໌ບໍ່ມີແລ້ວ").arg(restored).arg(missing)
                         : tr("ກູ້ຄືນແລ້ວ %1 ລາຍການ").arg(restored));
    ++_state.dataSerial;
    // `first` is set here: there is at least one row, the first cannot be skipped as a repeated
    // transfer, and a failure has already returned.
    const Account a = _accounts.value(first->txn.accountId);
    _state.goToMovement(a.companyId, a.id, first->txn.year, first->txn.id);
    return true;
}

void BinDialog::emptyBin() {
    if (_entries.isEmpty())
        return;
    // This cannot be undone, so it goes ahead only after a confirmation. If the store then throws,
    // the list is left as it stands.
    if (!confirm(this, tr("ລ້າງຖັງ"),
                 tr("ລຶບລາຍການທີ່ລຶບແລ້ວທັງໝົດ ແລະ ໄຟລ໌ໃບບິນຂອງມັນອອກຖາວອນ?\nຫຼັງຈາກນີ້ຈະກູ້ຄືນບໍ່ໄດ້."),
                 tr("ລ້າງຖັງ"), true))
        return;
    try {
        _state.db->emptyBin();
    } catch (const std::exception &e) {
        showError(tr("ລ້າງຖັງບໍ່ສຳເລັດ: %1").arg(QString::fromUtf8(e.what())));
        return;
    }
    _load();
}
