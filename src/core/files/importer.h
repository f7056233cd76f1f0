// Bringing a cash book in from a file: what the file holds (sniff), what would be stored (plan,
// which only reads the books), and storing it (AppDb::importPlan, all or nothing).
#pragma once

#include "import_reader.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class AppDb;

// Which column of the file holds what; -1 = none. Income and expense, or one signed amount.
struct ImportColumns {
    int date = -1, voucher = -1, description = -1, income = -1, expense = -1, amount = -1, note = -1;
    int balance = -1; // the running balance a bank's statement prints: compared, never stored
    bool operator==(const ImportColumns &) const = default;
};

enum class NumberStyle {
    PointDecimal, // 1,234.50
    CommaDecimal, // 1.234,50
};

struct ImportOptions {
    QString path;
    QChar delimiter;         // CSV only; 0 = found from the file
    bool headerRow = true;   // the table's first row names the columns
    qint64 firstLine = 1;    // the file's line the table starts at; lines above it (a statement's
                             // preamble: bank, account, period) are left out
    ImportColumns columns;
    NumberStyle numbers = NumberStyle::PointDecimal;
    qint64 accountId = 0;    // where the rows go (not for the program's own workbook)
    // A cash-flow workbook this program wrote: it names the companies and accounts itself.
    bool ownWorkbook = false;
};

// A first look at a file: its kind, its columns and a guess at the options.
struct ImportSniff {
    bool workbook = false;   // .xlsx
    QChar delimiter;
    QStringList columnNames; // the first row's texts, or "ຖັນ A"…
    QList<QStringList> firstRows;
    QList<qint64> firstLines; // the file's line of each of firstRows
    ImportOptions guess;
};

// One movement as it would be stored.
struct ImportRow {
    qint64 line = 0;     // row number in the file
    int target = 0;      // index into ImportPlan::targets
    int year = 0;
    QString date;        // yyyy-MM-dd
    QString voucher;
    bool voucherProposed = false;
    QString description;
    double income = 0, expense = 0;
    bool duplicate = false; // the account already holds one with the same date, amount and description
    std::optional<double> fileBalance; // the file's balance after this row, when it has that column
    // The program's own workbook: the transfer this row is a leg of, as the file numbers it (0: none).
    // The two legs of one number are stored linked again.
    qint64 transferKey = 0;
};

// An account the rows go to; an own workbook may name ones the book does not have yet.
struct ImportTarget {
    qint64 companyId = 0, accountId = 0; // 0 = created by the import
    QString companyName, companyCode;
    QString currency, category, accountName;
    std::optional<double> opening; // the file's opening of `year`, to store
    int year = 0;
};

struct ImportProblem {
    qint64 line = 0;
    QString reason;
};

struct ImportPlan {
    bool ownWorkbook = false;
    QList<ImportTarget> targets;
    QList<ImportRow> rows;
    QList<ImportProblem> problems; // rows that cannot be read, in file order
    int duplicates = 0;
    // The program's own workbook of a period that starts after 1 January: its "opening" rows are
    // balances at that day, not the year's openings, and are not stored (the preview says so).
    QDate periodStart;
    // The rows to store: all of them, or all but the duplicates.
    qint64 toStore(bool skipDuplicates) const { return rows.size() - (skipDuplicates ? duplicates : 0); }
    // The years the rows fall in, in order.
    QList<int> years() const;
};

namespace importer {
// Reads the first rows of a file and guesses the options: the heading row (below any preamble),
// the columns, the number style. headingLine > 0 takes that line of the file as the headings.
// Throws ImportError.
ImportSniff sniff(const QString &path, QChar delimiter = QChar(), qint64 headingLine = 0);
// Reads the whole file as the options say and works out every row as it would be stored:
// unreadable rows with their reasons, rows already in the account, voucher numbers for rows
// without one (numbered on as the journal would). Reads the books, writes nothing. Throws
// ImportError (the file) or DbError (the books). cancelled() stops it with ImportError.
ImportPlan plan(AppDb &db, const ImportOptions &options, const std::function<bool()> &cancelled = {},
                const std::function<void(qint64, qint64)> &progress = {});
// Gives the rows without a voucher the numbers the journal would propose, entering them in file
// order (skipped duplicates take none). Numbers proposed before are worked out again.
void proposeVouchers(AppDb &db, ImportPlan &plan, bool skipDuplicates);
// The account's running balance after the rows are stored, against the file's balance column, in
// the order the journal will show them: how many rows were compared and the first where they part.
struct BalanceCheck {
    qint64 compared = 0;
    qint64 line = 0; // the file's line of the first difference; 0 = none
    double file = 0, book = 0;
};
BalanceCheck compareBalances(AppDb &db, const ImportPlan &plan, bool skipDuplicates);

// Readers of single values, as the plan uses them (exposed for the tests and the fuzz targets).
enum class DateForm { None, Iso, SlashDmy, DashDmy, Serial };
// A date text or a spreadsheet serial (1900 system); form None when it is neither.
std::pair<std::optional<QDate>, DateForm> readDate(const QString &text, bool numberCell, bool date1904 = false);
// An amount with optional currency code or symbol (its code goes to currency), a minus sign or
// brackets for negatives, at most two decimals. None when it is not such an amount; 0 for empty.
std::optional<double> readAmount(const QString &text, NumberStyle style, QString *currency = nullptr);
QString dateFormName(DateForm form);
} // namespace importer
