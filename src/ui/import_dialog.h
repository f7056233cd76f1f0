// "ນຳເຂົ້າ": bringing a cash book in from a workbook or a CSV file. The file is read and checked
// first (a preview of the rows as they will be stored, every row that cannot be read with its
// reason, rows the account already holds); nothing is written until the user confirms, and then a
// safety copy comes first and every row goes in one transaction.
#pragma once

#include "dialogs.h"
#include "importer.h"

#include <QTimer>
#include <optional>

class AppDb;
class AppState;
class ElidedLabel;
class QCheckBox;
class QComboBox;
class QLabel;
class QSpinBox;
class QStandardItemModel;
class QTabWidget;
class QTableView;

class ImportDialog : public FormDialog {
    Q_OBJECT
public:
    // companyId/accountId: the account chosen at first (the journal's), 0 for the first one.
    ImportDialog(AppDb &db, QWidget *parent, qint64 companyId = 0, qint64 accountId = 0);
    // Reads path as if it had been picked (the dialog's own picker calls it too).
    void openFile(const QString &path);
    // Movements stored when the dialog was accepted.
    qint64 stored() const { return _stored; }
    // The first account the rows went to (to show it afterwards), 0 when the import made it.
    qint64 targetAccount() const;
    const std::optional<ImportPlan> &plan() const { return _plan; }

    // Preview rows shown at most; unreadable rows listed at most.
    static constexpr int kPreviewRows = 200;
    static constexpr int kProblemRows = 5000;

private:
    void _pickFile();
    void _fillAccounts();
    void _fillColumns(const ImportSniff &sniff);
    ImportOptions _readOptions() const;
    // Reads the file's first rows again with the chosen delimiter, taking headingLine (> 0) as
    // the heading row or guessing it.
    void _resniff(qint64 headingLine);
    void _schedulePlan();
    void _replan();
    void _showPlan();
    bool _store();

    AppDb &_db;
    QString _path;
    ImportSniff _sniff;
    std::optional<ImportPlan> _plan;
    qint64 _stored = 0;
    bool _filling = false;
    QTimer _planTimer;

    ElidedLabel *_file;
    QLabel *_kind;
    QWidget *_optionsBox;
    QComboBox *_company, *_account, *_delimiter, *_numbers;
    QCheckBox *_header;
    QSpinBox *_headingLine;
    QWidget *_delimiterField;
    QComboBox *_date, *_voucher, *_description, *_income, *_expense, *_amount, *_note, *_balance;
    QLabel *_summary;
    QCheckBox *_skipDuplicates;
    QTabWidget *_tabs;
    QStandardItemModel *_preview, *_problems;
    QTableView *_previewTable, *_problemTable;
};

// Opens the dialog from a page; after an import the pages redraw and a notice says how many
// movements came in. Returns the account the rows went to (the first one for the program's own
// workbook), 0 when nothing was imported.
qint64 runImport(AppState &state, QWidget *origin, qint64 companyId = 0, qint64 accountId = 0);
