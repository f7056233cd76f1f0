/*
 * Fills a read-only table with the stored history of one movement, a row for each entry. The
 * constructor reads the entries once, then turns each into a first cell with time and kind of
 * change, followed by one cell for each name in kFields. The static changedFields decides which of
 * those cells are highlighted, and shown formats the values, so a cell and its tooltip with the
 * old value look alike.
 */
#include "history_dialog.h"

#include "db.h"
#include "format.h"
#include "notice.h"
#include "theme.h"

#include <QDateTime>
#include <QHeaderView>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>

namespace {
// The columns and the history's field each shows.
const char *const kFields[] = {"date", "voucher", "description", "income", "expense", "receipts"};

QString shown(const QString &field, const QVariant &value) {
    if (field == QLatin1String("date"))
        return fmtShownDate(value.toString());
    // Zero becomes an empty cell, so a movement with income alone leaves its expense cell blank.
    if (field == QLatin1String("income") || field == QLatin1String("expense"))
        return value.toDouble() == 0 ? QString() : fmtMoneyFull(value.toDouble());
    if (field == QLatin1String("receipts"))
        return value.toStringList().join(QStringLiteral(", "));
    return value.toString();
}
} // namespace

QStringList HistoryDialog::changedFields(const HistoryEntry &e) {
    QStringList out;
    if (e.item != QLatin1String("movement"))
        return {QStringLiteral("receipts")};
    for (const char *f : kFields) {
        const QString field = QLatin1String(f);
        // A change lists the fields that differ: if only the description went from "Fuel" to
        // "Diesel", the result is just "description". An added movement lists every field and a
        // deleted one lists none.
        if (e.kind == HistoryEntry::Changed ? e.before.value(field) != e.after.value(field) : e.kind == HistoryEntry::Added)
            out << field;
    }
    return out;
}

HistoryDialog::HistoryDialog(AppDb &db, qint64 txnId, QWidget *parent)
    : FormDialog(parent, tr("ປະຫວັດ"), tr("ປິດ")) {
    setObjectName(QStringLiteral("historyDialog"));
    cancelButton()->hide(); // one way out: "ປິດ", Enter or Esc
    _model = new QStandardItemModel(0, 7, this);
    _model->setHorizontalHeaderLabels({tr("ເວລາ ແລະ ການປ່ຽນແປງ"), tr("ວັນທີ"), tr("ໃບບິນເລກທີ"), tr("ລາຍລະອຽດ"),
                                       tr("ລາຍຮັບ"), tr("ລາຍຈ່າຍ"), tr("ໃບບິນ")});
    // Column 0 holds time and kind, so field i of kFields stands in column i + 1: income and
    // expense, at 3 and 4, are columns 4 and 5. The headings and widths follow the same order.
    for (int c = 4; c <= 5; ++c)
        _model->horizontalHeaderItem(c)->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    _table = theme::listTable(QStringLiteral("historyTable"), _model, 3, {215, 95, 105, 0, 115, 115, 120});
    _table->setMinimumSize(900, 320); // within the smallest screen the program runs on
    content()->addWidget(_table, 1);
    QList<HistoryEntry> entries;
    try {
        entries = db.history(txnId);
    } catch (const std::exception &e) {
        showError(tr("ອ່ານປະຫວັດບໍ່ໄດ້: %1").arg(QString::fromUtf8(e.what())));
    }
    const QColor highlight(0xFF, 0xF3, 0xC4);
    for (const HistoryEntry &e : entries) {
        const QDateTime at = QDateTime::fromString(e.madeAt, Qt::ISODateWithMs);
        QString what;
        if (e.item == QLatin1String("receipt"))
            what = e.kind == HistoryEntry::Added ? tr("ແນບໃບບິນ") : tr("ລຶບໃບບິນ");
        else if (e.item == QLatin1String("import"))
            what = tr("ນຳເຂົ້າ (%1 ລາຍການ)").arg(e.after.value(QStringLiteral("count")).toLongLong());
        else
            what = e.kind == HistoryEntry::Added ? tr("ເພີ່ມ") : e.kind == HistoryEntry::Deleted ? tr("ລຶບ") : tr("ແກ້ໄຂ");
        // A time that cannot be parsed is shown as it was stored, so the entry still has its row.
        QList<QStandardItem *> row{
            new QStandardItem(QStringLiteral("%1  ·  %2").arg(at.isValid() ? at.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss")) : e.madeAt, what))};
        // A movement's values as the change left them (as they were, for a delete); a receipt's name.
        const QVariantMap &values = e.kind == HistoryEntry::Deleted ? e.before : e.after;
        const QStringList changed = changedFields(e);
        for (const char *f : kFields) {
            const QString field = QLatin1String(f);
            QString text;
            if (e.item == QLatin1String("receipt"))
                text = field == QLatin1String("receipts") ? values.value(QStringLiteral("file")).toString() : QString();
            else
                text = shown(field, values.value(field));
            auto *item = new QStandardItem(text);
            item->setToolTip(text); // a long description is cut in its column
            if (field == QLatin1String("income") || field == QLatin1String("expense"))
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            // Only a change has two versions to compare. The tooltip set above is replaced by the
            // old value, while the cell keeps the new one.
            if (e.kind == HistoryEntry::Changed && changed.contains(field)) {
                item->setBackground(highlight);
                QFont bold = item->font();
                bold.setBold(true);
                item->setFont(bold);
                item->setToolTip(tr("ກ່ອນ: %1").arg(shown(field, e.before.value(field))));
            }
            if (e.kind == HistoryEntry::Deleted)
                item->setForeground(theme::danger);
            row << item;
        }
        _model->appendRow(row);
    }
    // The list is also empty when reading failed, since the error shown above does not end the
    // constructor.
    if (entries.isEmpty())
        _model->appendRow(new QStandardItem(tr("ບໍ່ມີປະຫວັດການປ່ຽນແປງ")));
}
