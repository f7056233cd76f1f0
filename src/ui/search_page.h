// The search: movements of every company, account and year whose voucher number or description
// holds the text (or whose amount equals the number typed), under optional filters; a hit opens
// its journal with the row selected.
#pragma once

#include "models.h"

#include <QAbstractTableModel>
#include <QWidget>
#include <atomic>
#include <memory>
#include <thread>

namespace sql {
class Conn;
class Canceller;
} // namespace sql

class AppState;
class QComboBox;
class QLabel;
class QLineEdit;
class QTableView;

class SearchModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { Date, Company, Account, Voucher, Description, Amount, ColumnCount };
    using QAbstractTableModel::QAbstractTableModel;
    // notes: a transfer leg's other account by movement id, shown before its description.
    void reset(QList<SearchHit> hits, QHash<qint64, QString> notes = {});
    const SearchHit &hitAt(int row) const { return _hits[row]; }
    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : int(_hits.size()); }
    int columnCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : ColumnCount; }
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    QList<SearchHit> _hits;
    QHash<qint64, QString> _notes;
    QString _description(const SearchHit &h, const QString &between) const;
};

class SearchPage : public QWidget {
    Q_OBJECT
public:
    explicit SearchPage(AppState &state, QWidget *parent = nullptr);
    ~SearchPage() override;
    // Rows shown at most; searchCount tells how many matched in all.
    static constexpr int shownLimit = 500;
    SearchModel *model() const { return _model; }
    QTableView *table() const { return _table; }
    QLineEdit *field() const { return _field; }
    QLabel *countLabel() const { return _count; }
    SearchQuery query() const;
    void run();
    void open(int row);

private:
    void _onState();
    void _fillAccounts();
    // "ພົບ N ລາຍການ" and what goes with it.
    void _showCount(const SearchQuery &q, qint64 total, int shown);
    // A server's count can take a second: it runs on a reader connection of its own beside the
    // window, and a new search stops it (its connection's Canceller) before counting again.
    void _countBeside(const SearchQuery &q, int shown);
    void _stopCount();
    AppState &_state;
    std::unique_ptr<sql::Conn> _countReader;
    std::shared_ptr<sql::Canceller> _countCancel;
    std::thread _counter;
    std::atomic<int> _countGeneration{0};
    int _serial = -1;
    QLineEdit *_field;
    QComboBox *_company, *_account, *_currency, *_year, *_direction;
    QLineEdit *_from, *_to;
    QLabel *_count;
    QTableView *_table;
    SearchModel *_model;
};
