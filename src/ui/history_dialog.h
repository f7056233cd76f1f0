// "ປະຫວັດ": the versions of a movement, newest first, each with when it was made; what a change
// changed (date, voucher, description, amounts, receipts) is highlighted.
#pragma once

#include "dialogs.h"
#include "models.h"

class AppDb;
class QStandardItemModel;
class QTableView;

class HistoryDialog : public FormDialog {
    Q_OBJECT
public:
    HistoryDialog(AppDb &db, qint64 txnId, QWidget *parent = nullptr);
    QTableView *table() const { return _table; }
    QStandardItemModel *model() const { return _model; }
    // The fields whose value a change made different (for highlighting), by the history's names.
    static QStringList changedFields(const HistoryEntry &e);

private:
    QTableView *_table;
    QStandardItemModel *_model;
};
