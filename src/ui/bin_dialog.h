// "ລາຍການທີ່ລຶບ": the movements of the working year deleted since the bin was last emptied, with
// when each was deleted. "ກູ້ຄືນ" (Enter) puts the selected ones back exactly, receipts and all;
// "ລ້າງຖັງ" empties the bin after asking. Deletions leave it by themselves after the days set.
#pragma once

#include "dialogs.h"
#include "models.h"

class AppState;
class QLabel;
class QStandardItemModel;
class QTableView;

class BinDialog : public FormDialog {
    Q_OBJECT
public:
    explicit BinDialog(AppState &state, QWidget *parent = nullptr);
    QTableView *table() const { return _table; }
    QStandardItemModel *model() const { return _model; }
    // Puts the selected deletions back (a transfer's leg with its other leg); false, with the
    // reason shown, when one could not come back (those before it stay restored).
    bool restoreSelected();
    // Asks, then empties the bin.
    void emptyBin();

private:
    void _load();
    AppState &_state;
    QList<BinEntry> _entries;
    QHash<qint64, Account> _accounts;
    QHash<qint64, QString> _companies;
    QTableView *_table;
    QStandardItemModel *_model;
    QLabel *_note;
};
