// Checks of the books: for the working year or all years, every doubtful point with its account,
// date, voucher and amount; a finding on a movement opens the journal at its row.
#pragma once

#include "models.h"

#include <QAbstractTableModel>
#include <QWidget>

class AppState;
class QComboBox;
class QLabel;
class QTableView;

class FindingsModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { Check, Company, Account, Date, Voucher, Amount, Detail, ColumnCount };
    using QAbstractTableModel::QAbstractTableModel;
    void reset(QList<BookFinding> findings);
    const BookFinding &findingAt(int row) const { return _findings[row]; }
    const QList<BookFinding> &findings() const { return _findings; }
    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : int(_findings.size()); }
    int columnCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : ColumnCount; }
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    QList<BookFinding> _findings;
};

class ChecksPage : public QWidget {
    Q_OBJECT
public:
    explicit ChecksPage(AppState &state, QWidget *parent = nullptr);
    FindingsModel *model() const { return _model; }
    QTableView *table() const { return _table; }
    QLabel *summary() const { return _summary; }
    QComboBox *scopeBox() const { return _scope; }
    void run();
    void open(int row);
    void exportFindings();
    // The findings as shown, to the print preview or a PDF.
    void printFindings();

private:
    QString _scopeText() const;
    AppState &_state;
    QComboBox *_scope;
    QLabel *_summary;
    QTableView *_table;
    FindingsModel *_model;
};
