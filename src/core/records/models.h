// Plain records handed out by the store, the currency table and the category labels.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <optional>

struct Company {
    qint64 id = 0;
    QString name;
    QString code;
    static Company fromMap(const QVariantMap &row);
};

struct Account {
    qint64 id = 0;
    qint64 companyId = 0;
    QString currency;
    QString category;
    QString name;
    static Account fromMap(const QVariantMap &row);
};

struct AccountYear {
    double openingBalance = 0;
    QString openingNote;
    static AccountYear fromMap(const QVariantMap &row);
};

struct Txn {
    qint64 id = 0;
    qint64 accountId = 0;
    int year = 0;
    QString txnDate;
    QString voucherNo;
    QString description;
    double income = 0;
    double expense = 0;
    double balance = 0; // running balance after this movement; set by AppDb::txns
    static Txn fromMap(const QVariantMap &row);
};

// Money moved between two of the user's own accounts (of one company or of two): an expense leg
// in the source account and an income leg in the target account, on one date, with one voucher
// number and description, stored linked. In one currency both amounts are equal; across two, each
// is what left and what arrived, and the rate is only ever derived from them.
struct Transfer {
    qint64 id = 0;
    qint64 fromAccountId = 0;
    qint64 toAccountId = 0;
    qint64 outTxnId = 0; // the expense leg, in fromAccountId
    qint64 inTxnId = 0;  // the income leg, in toAccountId
    int year = 0;
    QString txnDate;
    QString voucherNo;
    QString description;
    double amountOut = 0;
    double amountIn = 0;
};

// Kip per unit of a currency from a day on, until the currency's next rate.
struct ExchangeRate {
    qint64 id = 0;
    QString rateDate; // yyyy-MM-dd
    QString currency; // USD, THB or CNY
    double kipPerUnit = 0;
    QString source; // where the rate comes from: the central bank, a bank, the exchange made
};

// An account's movements of a range in kip, each at the rate of its own day (kip::Sum rules):
// income and expense without transfer legs, and the legs' net. Only figures whose every day has a
// rate are known; daysWithoutRate counts the days that have none.
struct KipFlow {
    double income = 0;
    double expense = 0;
    double transfers = 0;
    int daysWithoutRate = 0;
    // The rates used, for what a figure says it was converted with.
    double lowestRate = 0;
    double highestRate = 0;
    QString firstDay; // the first and last day with a movement converted
    QString lastDay;
};

// A currency's days that need a rate and have none (before the currency's first rate).
struct MissingRate {
    QString currency;
    QString firstDay;
    QString lastDay;
    int days = 0;
};

// What a printed voucher says about one movement (or one transfer).
struct Voucher {
    enum Kind { Receipt, Payment, TransferVoucher };
    Kind kind = Receipt;
    qint64 txnId = 0;
    QString companyName;
    QString companyCode;
    QString number;
    QString date; // yyyy-MM-dd
    QString description;
    QString accountName; // a transfer's source
    QString currency;
    double amount = 0; // a transfer's amount out
    QString otherAccountName; // a transfer's target
    QString otherCompanyName; // the target's company when it is another one
    QString otherCurrency;
    double otherAmount = 0; // a transfer's amount in
    int receipts = 0;
};
// One change as the book's history keeps it: when it was made, what it did, and the row's fields
// before and after it (empty where the row did not exist). A movement's fields: account_id, year,
// date, voucher, description, income, expense, receipts (stored names), transfer (for a leg).
struct HistoryEntry {
    enum Kind { Added, Changed, Deleted };
    qint64 id = 0;
    QString madeAt; // yyyy-MM-ddTHH:mm:ss.zzz, local time
    Kind kind = Changed;
    QString item; // "movement", "receipt" (of the movement item_id), "opening" (of the account item_id),
                  // "carry" (of the year item_id, for the account accountId)
    qint64 itemId = 0;
    qint64 accountId = 0;
    int year = 0;
    QVariantMap before, after;
};

// A deleted movement waiting in the bin: its fields as they were and when it was deleted.
struct BinEntry {
    qint64 historyId = 0; // the history row of the deletion
    QString deletedAt;    // yyyy-MM-ddTHH:mm:ss.zzz, local time
    Txn txn;              // with the id it had; restoring gives it back
    int receipts = 0;
    qint64 transferId = 0; // a leg of a transfer: restoring it brings both legs back
};

// "ໃບຮັບເງິນ", "ໃບຈ່າຍເງິນ", "ໃບໂອນເງິນ".
QString voucherTitle(Voucher::Kind kind);
// The signature boxes of a voucher when the settings name none: who proposed, approved, paid or
// received the money, and the accountant.
QStringList defaultSignatures(Voucher::Kind kind);

// A movement that is a leg of a transfer, as its journal marks it.
struct TransferMark {
    qint64 transferId = 0;
    qint64 otherAccountId = 0;
    qint64 otherTxnId = 0;
    bool outgoing = false; // the expense leg (money leaves this account)
};

struct SummaryRow {
    qint64 companyId = 0;
    qint64 accountId = 0;
    QString companyName;
    QString accountName;
    QString currency;
    QString category;
    double opening = 0;
    double income = 0;    // transfer legs left out
    double expense = 0;   // transfer legs left out
    double transfers = 0; // transfers in less transfers out
    bool hasTransfers = false; // a transfer leg is dated in the range (its net may be 0)
    double closing() const { return opening + income - expense + transfers; }
};

struct ReportLine {
    QString companyName;
    QString accountName;
    QString currency;
    double opening = 0;
    double income = 0;    // transfer legs left out
    double expense = 0;   // transfer legs left out
    double transfers = 0; // transfers in less transfers out
    bool hasTransfers = false; // a transfer leg is dated in the range (its net may be 0)
    qint64 accountId = 0;
    double closing() const { return opening + income - expense + transfers; }
};

// One month of a currency's books for the charts: income and expense dated in the month, and the
// balance at its end (openings of the year included).
struct MonthFlow {
    int month = 0; // 1..12
    double income = 0;    // transfer legs left out
    double expense = 0;   // transfer legs left out
    double transfers = 0; // transfers in less transfers out
    double closing = 0;
};

// An account's balance at the end of a year, for the charts.
struct AccountClosing {
    qint64 accountId = 0;
    QString companyName;
    QString accountName;
    double closing = 0;
};

// What the search looks for: text anywhere in the voucher number or description (or an amount
// equal to the number typed), under optional filters.
struct SearchQuery {
    QString text;
    std::optional<qint64> companyId;
    std::optional<qint64> accountId;
    std::optional<QString> currency;
    std::optional<int> year;
    QString from, to; // yyyy-MM-dd, empty for open ends
    int direction = 0; // 1 income only, -1 expense only
    int scanYear = 0;  // the year read when the text is too short for the index (no year filter)
};

struct SearchHit {
    Txn txn;
    qint64 companyId = 0;
    QString companyName;
    QString accountName;
    QString currency;
    std::optional<TransferMark> transfer; // when the movement is a leg of a transfer
};

// One doubtful point in the books, found by AppDb::checkBooks.
struct BookFinding {
    enum Kind {
        DuplicateVoucher,
        VoucherGap,
        MissingReceipt,
        NegativeCash,
        DateOutsideYear,
        StaleOpening,
        ReceiptFileMissing,
        UnnamedReceiptFile,
        TransferMismatch,
        RateMissing, // days of a currency that a figure in kip needs a rate for (no account, no movement)
        ChangedAfterClose, // a movement or receipt of a year changed after the year was carried on
        KindCount
    };
    Kind kind = DuplicateVoucher;
    qint64 txnId = 0; // the movement to open; 0 for an opening or a stray file
    qint64 accountId = 0;
    qint64 companyId = 0;
    QString companyName;
    QString accountName;
    QString currency;
    int year = 0;
    QString date;
    QString voucher;
    double amount = 0;
    QString detail; // what is wrong, in the program's words (a voucher range, a file name...)
};

// The check's name, and what the finding says, as the page and the workbook show them.
QString findingLabel(BookFinding::Kind kind);
QString findingText(const BookFinding &f);

struct TxnDialogResult {
    Txn txn;
    QStringList files; // full paths picked in the dialog, attached after the movement is stored
};

struct Currency {
    QString code;
    QString name;
    QString symbol;
};

// The four currencies in their fixed order; every currency list follows it.
const QList<Currency> &currencies();
// Exact (case-sensitive) lookup; unknown codes give the LAK entry.
const Currency &currencyOf(const QString &code);
// Position in the currency table, -1 when the code is not in it.
int currencyIndex(const QString &code);
QString catLabel(const QString &category);
// cash 0, bank 1, other 2, anything else 9.
int categoryRank(const QString &category);
