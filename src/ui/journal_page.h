// The cash book of one account for the working year: opening, movements with running balances,
// closing; add, edit and delete movements, set the opening, manage receipts.
#pragma once

#include <functional>

#include "models.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QStyledItemDelegate>
#include <QDate>
#include <QWidget>
#include <optional>

class AppState;
class QComboBox;
class QLabel;
class QPushButton;
class QStackedWidget;
class QTableView;

class JournalModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { Date, Voucher, Description, Income, Expense, Balance, Files, Actions, ColumnCount };
    enum Role { AmountRole = Qt::UserRole + 1, CountRole };
    using QAbstractTableModel::QAbstractTableModel;
    // notes: for transfer legs, where the money went or came from ("→ ທະນາຄານ (USD)").
    void reset(QList<Txn> txns, QHash<qint64, int> counts, QHash<qint64, QString> notes = {});
    const Txn &txnAt(int row) const { return _txns[row]; }
    QString noteAt(int row) const { return _notes.value(_txns[row].id); }
    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : int(_txns.size()); }
    int columnCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : ColumnCount; }
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    QList<Txn> _txns;
    QHash<qint64, int> _counts;
    QHash<qint64, QString> _notes;
};

// Paints the paper-clip count and the edit/delete buttons, and turns clicks on them into signals.
class JournalDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override;
    static QRect editRect(const QRect &cell);
    static QRect deleteRect(const QRect &cell);

private:
    // The painted control under a pressed mouse button: drawn pressed until the release.
    QPersistentModelIndex _pressedIndex;
    int _pressedPart = 0; // 1 edit, 2 delete, 3 receipts

signals:
    void filesClicked(int row);
    void editClicked(int row);
    void deleteClicked(int row);
};

class JournalPage : public QWidget {
    Q_OBJECT
public:
    explicit JournalPage(AppState &state, QWidget *parent = nullptr);

    std::optional<Company> company() const { return _company; }
    std::optional<Account> account() const { return _account; }
    const QList<Txn> &txns() const { return _txns; }
    double closing() const;
    // The row the keyboard and the context menu act on; -1 when none.
    int currentRow() const;
    JournalModel *model() const { return _model; }
    QTableView *table() const { return _table; }

    void _init();
    void _loadAccounts(std::optional<qint64> preferAccountId);
    void _loadTxns();
    // startDate: the date a new movement starts with (the last one's, for "save and add another").
    void _addOrEdit(const std::optional<Txn> &existing, const QDate &startDate = QDate());
    void _delete(const Txn &txn);
    // A new transfer from this account, or the transfer a leg belongs to.
    // The vouchers of movements (a transfer's, for a leg), in one preview or one PDF file; asks
    // which (and whether two to a sheet) when how is none.
    void printVouchers(const QList<Txn> &txns, std::optional<int> how = std::nullopt);
    // The selected movements in the journal's order (the current one when none is selected).
    QList<Txn> selectedTxns() const;
    // The journal of the account for a range of the working year, asked for, to preview or PDF.
    void printJournal();
    void _transfer(std::optional<qint64> transferId, const QDate &startDate = QDate(),
                   const std::function<void(class TransferDialog &)> &prepare = {});
    void _editOpening();
    // The next voucher number of the journal's company (none when it cannot be made; said).
    QString _proposeVoucher();
    // Attaches the receipt files to a saved movement; the names of those that failed.
    QStringList _attach(qint64 txnId, const QStringList &files);
    // Keyboard and context menu on the table: edit, delete, receipts of the current row.
    void _rowMenu(const QPoint &at);
    void _selectTxn(qint64 id);
    // Carries the closing of the year before into this account's opening again.
    void _recarry();
    void _manageAttachments(const Txn &txn);
    void _chooseCompany(qint64 id);
    void _chooseAccount(qint64 id);

protected:
    bool eventFilter(QObject *o, QEvent *e) override;

private:
    void _onState();
    void _focusRow();
    void _fitFigures();
    void _redraw();
    AppState &_state;
    QList<Company> _companies;
    QList<Account> _accounts;
    std::optional<Company> _company;
    std::optional<Account> _account;
    std::optional<AccountYear> _opening;
    QList<Txn> _txns;
    bool _loadFailed = false; // the last load failed: no balance line is shown
    int _loadedYear = -1;
    int _loadedData = 0; // AppState::dataSerial of the rows shown

    QStackedWidget *_pages;
    QComboBox *_companyBox;
    QComboBox *_accountBox;
    QPushButton *_add;
    QPushButton *_transferButton;
    QPushButton *_import;
    QPushButton *_printButton;
    QPushButton *_printJournalButton;
    QHash<qint64, TransferMark> _marks; // the loaded account's transfer legs by movement id
    QWidget *_balanceLine;
    class ElidedLabel *_openingLabel;
    class ElidedLabel *_staleLabel;
    QWidget *_staleRow;
    QPushButton *_recarryButton;
    std::optional<double> _staleCarry; // the value the opening should carry, when it is stale
    QLabel *_closingLabel;
    QStackedWidget *_tableArea;
    QTableView *_table;
    JournalModel *_model;
};
