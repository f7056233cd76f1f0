// Checks of the books: what an auditor would ask about first. Each check is one statement over
// the movements of a year (or all years); the running balance of cash accounts is followed by an
// aggregate function of ours that reads each account's rows in the index's own order.
#include "db_internal.h"
#include "format.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <string_view>
#include <thread>
#include <unordered_map>

using namespace dbi;

namespace {

QString thresholdKey(const QString &currency) {
    return QStringLiteral("receipt_required_over_") + currency;
}

// running_balance(account_id, year, id, income, expense), fed the cash accounts' movements in
// journal order (account, year, date, id): the running balance of each account and year, opening
// included, and the first movement after which it is below zero (to the cent).
struct RunningBalance {
    QHash<QPair<qint64, int>, double> openings;
    qint64 account = -1;
    int year = 0;
    double balance = 0;
    bool below = false;
    QHash<qint64, double> firstBelow; // movement id → balance after it
};

void runningBalanceStep(RunningBalance *r, const sql::Args &a) {
    const qint64 account = a.toInt64(0);
    const int year = a.toInt(1);
    if (account != r->account || year != r->year) {
        r->account = account;
        r->year = year;
        r->balance = r->openings.value({account, year});
        r->below = false;
    }
    if (r->below)
        return;
    r->balance += a.toReal(3) - a.toReal(4);
    if (std::round(r->balance * 100) < 0) {
        r->below = true;
        r->firstBelow.insert(a.toInt64(2), r->balance);
    }
}

// Takes a function of ours away from the connection again.
struct Unregister {
    sql::Conn &db;
    const char *name;
    int args;
    ~Unregister() {
        try {
            db.defineAggregate(name, args, {});
        } catch (const sql::Error &) {
        }
    }
};

// The row of a statement as a fold's arguments.
class RowArgs final : public sql::Args {
public:
    explicit RowArgs(const sql::Stmt &st) : _st(st) {}
    qint64 toInt64(int i) const override { return _st.col(i).toInt64(); }
    int toInt(int i) const override { return _st.col(i).toInt(); }
    double toReal(int i) const override { return _st.col(i).toReal(); }
    std::string_view text(int i) const override { return _st.col(i).utf8(); }

private:
    const sql::Stmt &_st;
};

// Feeds step every row of rows (a SELECT whose columns are named by columns, in its order), with
// bindRows binding its parameters. The embedded engine calls step from inside the statement (a
// function of ours, with no row handed across); the server's rows come one by one to the same step.
void foldRows(sql::Conn &db, const char *name, int args, const std::string &columns, const std::string &rows,
              const std::function<void(const sql::Args &)> &step, const std::function<void(sql::Stmt &)> &bindRows = {}) {
    if (db.engine() == sql::Engine::Postgres) {
        sql::Stmt st(db, rows);
        if (bindRows)
            bindRows(st);
        while (st.step())
            step(RowArgs(st));
        return;
    }
    db.defineAggregate(name, args, step);
    Unregister unregister{db, name, args};
    sql::Stmt st(db, std::string("SELECT ") + name + "(" + columns + ") FROM (" + rows + ") v");
    if (bindRows)
        bindRows(st);
    st.step();
}

// voucher_scan(voucher_no, account_id, year, id), fed every voucher in text order: equal numbers
// arrive together, and the numbers of one company, prefix and width arrive in ascending order.
struct VoucherScan {
    QHash<qint64, qint64> companyOf; // live accounts only
    std::optional<int> year;
    struct Entry {
        qint64 id, company;
        int year;
    };
    std::string runVoucher;
    QList<Entry> run;
    // Gaps are looked for in each company's own series only ("{code}-" and four or more digits, of
    // any width: the journal goes on from 9999 to 10000); other references (a bank's, a
    // supplier's) are numbered by others and leave no gap.
    std::unordered_map<qint64, std::string> series; // company → "{code}-"
    struct Numbered {
        qint64 number, id;
        int year;
    };
    std::unordered_map<qint64, std::vector<Numbered>> numbers;
    std::vector<std::tuple<BookFinding::Kind, qint64, QString>> found;

    bool inScope(int y) const { return !year || *year == y; }
    void flushRun() {
        if (run.size() > 1) {
            QHash<qint64, int> perCompany;
            for (const Entry &e : run)
                ++perCompany[e.company];
            for (const Entry &e : run)
                if (perCompany.value(e.company) > 1 && inScope(e.year))
                    found.emplace_back(BookFinding::DuplicateVoucher, e.id,
                                       QString::fromUtf8(runVoucher.data(), qsizetype(runVoucher.size())));
        }
        run.clear();
    }
    // Incoming legs of transfers: they carry their outgoing leg's number, which counts once.
    QSet<qint64> incomingLegs;
    void add(std::string_view voucher, qint64 account, int y, qint64 id) {
        const auto company = companyOf.constFind(account);
        if (company == companyOf.cend() || incomingLegs.contains(id))
            return;
        if (voucher != runVoucher) {
            flushRun();
            runVoucher.assign(voucher);
        }
        run.append({id, *company, y});
        const auto own = series.find(*company);
        if (own == series.end() || voucher.size() < own->second.size() + 4 ||
            voucher.size() > own->second.size() + 12 || voucher.substr(0, own->second.size()) != own->second)
            return;
        qint64 number = 0;
        for (char c : voucher.substr(own->second.size())) {
            if (!std::isdigit(uchar(c)))
                return;
            number = number * 10 + (c - '0');
        }
        numbers[*company].push_back({number, id, y});
    }
    // After the last voucher: each series in number order, a finding on the movement after a gap.
    void findGaps() {
        for (auto &[company, list] : numbers) {
            std::sort(list.begin(), list.end(), [](const Numbered &a, const Numbered &b) {
                return a.number != b.number ? a.number < b.number : a.id < b.id;
            });
            const QString prefix = QString::fromStdString(series.at(company));
            auto label = [&](qint64 v) {
                return prefix + QStringLiteral("%1").arg(v, 4, 10, QLatin1Char('0'));
            };
            for (size_t i = 1; i < list.size(); ++i) {
                const qint64 before = list[i - 1].number, number = list[i].number;
                if (number - before > 1 && inScope(list[i].year))
                    found.emplace_back(BookFinding::VoucherGap, list[i].id,
                                       number - before == 2
                                           ? label(before + 1)
                                           : label(before + 1) + QStringLiteral(" … ") + label(number - 1));
            }
        }
    }
};

// The columns every movement finding reads, on the movements' alias t.
constexpr const char *kTxnColumns =
    "t.id, t.account_id, t.year, t.txn_date, t.voucher_no, t.income + t.expense";

} // namespace

double AppDb::receiptThreshold(const QString &currency) {
    return getConfig(thresholdKey(currency)).value_or(QString()).toDouble();
}

void AppDb::setReceiptThreshold(const QString &currency, double amount) {
    requireAmount("setReceiptThreshold", amount);
    setConfig(thresholdKey(currency), QString::number(qMax(0.0, amount), 'f', 2));
}

QList<BookFinding> AppDb::checkBooks(std::optional<int> year, QList<BookFinding::Kind> *findingsCut) {
    QList<double> thresholds;
    for (const Currency &c : currencies())
        thresholds << receiptThreshold(c.code);
    return guarded(*this, "checkBooks", [&] {
        QList<BookFinding> out;
        QHash<qint64, Account> accounts;
        QHash<qint64, QString> companyNames;
        for (const Company &c : companies(false))
            companyNames.insert(c.id, c.name);
        for (const Account &a : allAccounts())
            accounts.insert(a.id, a);
        const PurgeQueue queue = _queue();
        const std::string hide = queue.hideYears("t");
        // Movements of the year asked for (through idx_txn_y), or of every year.
        const std::string scope = std::string(year ? " AND t.year=?1" : "") + hide;

        auto finding = [&](BookFinding::Kind kind, qint64 accountId) {
            BookFinding f;
            f.kind = kind;
            f.accountId = accountId;
            const Account a = accounts.value(accountId);
            f.companyId = a.companyId;
            f.accountName = a.name;
            f.currency = a.currency;
            f.companyName = companyNames.value(a.companyId);
            return f;
        };
        // Runs a statement whose first columns are kTxnColumns; extra(st) gives the detail.
        auto listTxns = [&](BookFinding::Kind kind, const std::string &sql,
                            const std::function<QString(sql::Stmt &)> &extra = {}, bool scoped = true) {
            sql::Stmt st(raw(), sql + " LIMIT " + std::to_string(findingsPerCheck + 1));
            if (year && scoped)
                bind(st, 1, *year);
            int n = 0;
            while (st.step()) {
                if (++n > findingsPerCheck) {
                    if (findingsCut)
                        *findingsCut << kind;
                    break;
                }
                BookFinding f = finding(kind, st.col(1).toInt64());
                f.txnId = st.col(0).toInt64();
                f.year = st.col(2).toInt();
                f.date = text(st.col(3));
                f.voucher = text(st.col(4));
                f.amount = real(st.col(5));
                if (extra)
                    f.detail = extra(st);
                out << f;
            }
        };
        // The voucher scan reads every voucher of the book: it runs on its own connection beside
        // the other checks.
        VoucherScan scan;
        for (auto it = accounts.cbegin(); it != accounts.cend(); ++it)
            scan.companyOf.insert(it.key(), it.value().companyId);
        for (const Company &c : companies(false)) {
            const QString code = c.code.trimmed();
            scan.series.emplace(c.id, (code.isEmpty() ? QStringLiteral("TAVO") : code).toStdString() + "-");
        }
        scan.year = year;
        {
            sql::Stmt legs(raw(), "SELECT in_txn_id FROM transfers");
            while (legs.step())
                scan.incomingLegs.insert(legs.col(0).toInt64());
        }
        std::string scanError;
        std::unique_ptr<sql::Conn> reader = raw().openReader();
        std::thread scanner([&] {
            try {
                // idx_txn_vno gives this order without a sort.
                foldRows(*reader, "voucher_scan", 4, "voucher_no, account_id, year, id",
                         "SELECT t.voucher_no, t.account_id, t.year, t.id FROM transactions t WHERE t.voucher_no>''" +
                             hide + " ORDER BY t.voucher_no, t.account_id",
                         [&scan](const sql::Args &a) { scan.add(a.text(0), a.toInt64(1), a.toInt(2), a.toInt64(3)); });
                reader.reset();
                scan.flushRun();
                scan.findGaps();
            } catch (const std::exception &e) {
                scanError = e.what();
            }
        });
        struct Join {
            std::thread &t;
            ~Join() {
                if (t.joinable())
                    t.join();
            }
        } joinScanner{scanner};

        // Movements of at least the currency's threshold without a receipt: the large amounts come
        // from the amounts table, a range in each account of the currency.
        {
            const bool byTable = !lacksAmountTable(raw());
            std::string large;
            int i = 0;
            for (const Currency &c : currencies()) {
                const double limit = thresholds[i++];
                if (limit <= 0)
                    continue;
                const std::string value = QString::number(limit, 'f', 2).toStdString();
                const std::string cur = "a.currency='" + c.code.toStdString() + "'"; // from the fixed table
                large +=
                    std::string(large.empty() ? "" : " UNION ") +
                    (byTable ? "SELECT x.id FROM accounts a CROSS JOIN txn_amounts x WHERE x.account_id=a.id "
                               "AND x.amount>=" +
                                   value + " AND " + cur
                             : "SELECT t.id FROM transactions t JOIN accounts a ON a.id=t.account_id "
                               "WHERE (t.income>=" +
                                   value + " OR t.expense>=" + value + ") AND " + cur);
            }
            if (!large.empty())
                listTxns(
                    BookFinding::MissingReceipt,
                    std::string("SELECT ") + kTxnColumns + " FROM (" + large +
                        ") l JOIN transactions t ON t.id=l.id WHERE NOT EXISTS (SELECT 1 FROM attachments x "
                        "WHERE x.txn_id=t.id)" +
                        scope + " ORDER BY t.txn_date, t.id");
        }

        // Cash accounts whose running balance goes below zero: the first movement that takes it
        // there, per account and year.
        {
            RunningBalance running;
            std::string cash;
            for (const Account &a : accounts)
                if (a.category == QLatin1String("cash"))
                    cash += (cash.empty() ? "" : ",") + std::to_string(a.id);
            sql::Stmt op(raw(), std::string("SELECT account_id, year, opening_balance FROM account_years") +
                                    (year ? " WHERE year=?1" : ""));
            if (year)
                bind(op, 1, *year);
            while (op.step())
                running.openings.insert({op.col(0).toInt64(), op.col(1).toInt()}, real(op.col(2)));
            if (!cash.empty()) {
                // idx_txn_cover gives the journal order without a sort.
                foldRows(
                    raw(), "running_balance", 5, "account_id, year, id, income, expense",
                    "SELECT t.account_id, t.year, t.id, t.income, t.expense FROM transactions t WHERE t.account_id IN (" +
                        cash + ")" + scope + " ORDER BY t.account_id, t.year, t.txn_date, t.id",
                    [&running](const sql::Args &a) { runningBalanceStep(&running, a); },
                    [&](sql::Stmt &st) {
                        if (year)
                            bind(st, 1, *year);
                    });
            }
            std::string ids;
            for (auto it = running.firstBelow.cbegin(); it != running.firstBelow.cend(); ++it)
                ids += (ids.empty() ? "" : ",") + std::to_string(it.key());
            if (!ids.empty())
                listTxns(
                    BookFinding::NegativeCash,
                    std::string("SELECT ") + kTxnColumns + " FROM transactions t WHERE t.id IN (" + ids +
                        ") ORDER BY t.txn_date, t.id",
                    [&](sql::Stmt &st) {
                        return QString::number(running.firstBelow.value(st.col(0).toInt64()), 'f', 2);
                    },
                    false);
        }

        // Movements dated outside the year they are filed under: for each account and year, the two
        // ends of its range in idx_txn_cover (before 1 January, after 31 December).
        {
            std::string pairs;
            for (int y : year ? QList<int>{*year} : years())
                pairs +=
                    std::string(pairs.empty() ? "" : " UNION ALL ") + "SELECT " + std::to_string(y) +
                    " AS y, '" + QStringLiteral("%1-01-01").arg(y, 4, 10, QLatin1Char('0')).toStdString() +
                    "' AS first, '" +
                    QStringLiteral("%1-12-31").arg(y, 4, 10, QLatin1Char('0')).toStdString() + "' AS last";
            // CROSS JOIN keeps the order years, accounts, movements: without planner figures SQLite
            // would otherwise read every movement of the year through idx_txn_y.
            if (!pairs.empty())
                listTxns(
                    BookFinding::DateOutsideYear,
                    std::string("WITH ys AS (") + pairs + ") SELECT " + kTxnColumns +
                        " FROM ys CROSS JOIN accounts a CROSS JOIN transactions t WHERE t.account_id=a.id "
                        "AND t.year=ys.y AND (t.txn_date<ys.first OR t.txn_date>ys.last)" +
                        hide + " ORDER BY t.year, t.txn_date, t.id",
                    {}, false);
        }

        // Carried openings that no longer equal the closing of the year before.
        {
            QList<int> scopeYears = year ? QList<int>{*year} : years();
            for (int y : scopeYears) {
                const QHash<qint64, double> stale = staleCarries(y);
                for (auto it = stale.cbegin(); it != stale.cend(); ++it) {
                    BookFinding f = finding(BookFinding::StaleOpening, it.key());
                    f.year = y;
                    f.date = QStringLiteral("%1-01-01").arg(y);
                    f.amount = openingOf(it.key(), y).openingBalance;
                    f.detail = QString::number(it.value(), 'f', 2);
                    out << f;
                }
            }
        }

        // Changes of a year's movements and receipts made after it was carried into the next.
        {
            int n = 0;
            sql::Stmt now(raw(), "SELECT txn_date, voucher_no, income-expense FROM transactions WHERE id=?");
            for (int y : year ? QList<int>{*year} : years()) {
                for (const HistoryEntry &e : changesAfterClose(y, findingsPerCheck + 1 - n)) {
                    if (++n > findingsPerCheck) {
                        if (findingsCut)
                            *findingsCut << BookFinding::ChangedAfterClose;
                        break;
                    }
                    BookFinding f = finding(BookFinding::ChangedAfterClose, e.accountId);
                    const QVariantMap &m = e.after.isEmpty() ? e.before : e.after;
                    f.year = y;
                    now.reset();
                    bind(now, 1, e.itemId);
                    if (now.step()) { // the movement as it is now, to open from the list
                        f.txnId = e.itemId;
                        f.date = text(now.col(0));
                        f.voucher = text(now.col(1));
                        f.amount = real(now.col(2));
                    } else {
                        f.date = m.value(QStringLiteral("date")).toString();
                        f.voucher = m.value(QStringLiteral("voucher")).toString();
                        f.amount = m.value(QStringLiteral("income")).toDouble() - m.value(QStringLiteral("expense")).toDouble();
                    }
                    f.detail = QStringLiteral("%1|%2|%3").arg(
                        e.kind == HistoryEntry::Added ? QStringLiteral("add")
                        : e.kind == HistoryEntry::Deleted ? QStringLiteral("delete") : QStringLiteral("edit"),
                        e.item, e.madeAt);
                    out << f;
                }
                if (n > findingsPerCheck)
                    break;
            }
        }

        // Receipts whose file is gone, and receipt files in the folder that no row names.
        {
            // From the receipts to their movements (CROSS JOIN keeps that order): a book has fewer
            // receipts than movements, but without planner figures SQLite cannot know it.
            sql::Stmt st(raw(), std::string("SELECT ") + kTxnColumns +
                                    ", x.file_path, x.file_name FROM attachments x CROSS JOIN transactions t "
                                    "CROSS JOIN accounts a WHERE t.id=x.txn_id AND a.id=t.account_id" +
                                    scope + " ORDER BY t.txn_date, t.id, x.id");
            if (year)
                bind(st, 1, *year);
            // The folder is listed once; a receipt is only ever found there (as resolveAttachment
            // does).
            const QStringList listed = QDir(attachDir).entryList(QDir::Files | QDir::Hidden, QDir::Name);
            const QSet<QString> present(listed.cbegin(), listed.cend());
            int n = 0;
            while (st.step()) {
                const QString stored = text(st.col(6));
                if (present.contains(storedName(stored)))
                    continue;
                if (++n > findingsPerCheck) {
                    if (findingsCut && !findingsCut->contains(BookFinding::ReceiptFileMissing))
                        *findingsCut << BookFinding::ReceiptFileMissing;
                    continue;
                }
                BookFinding f = finding(BookFinding::ReceiptFileMissing, st.col(1).toInt64());
                f.txnId = st.col(0).toInt64();
                f.year = st.col(2).toInt();
                f.date = text(st.col(3));
                f.voucher = text(st.col(4));
                f.amount = real(st.col(5));
                f.detail = text(st.col(7)).isEmpty() ? storedName(stored) : text(st.col(7));
                out << f;
            }
            if (!year) {
                // Only over all years can a file be said to belong to no row.
                // Rows of movements waiting for the purge still name their files.
                QSet<QString> named;
                sql::Stmt all(raw(), "SELECT file_path FROM attachments");
                while (all.step())
                    named.insert(storedName(text(all.col(0))));
                static const QRegularExpression ours(QStringLiteral("^\\d+_\\d+(\\.[A-Za-z0-9]+)?$"));
                int stray = 0;
                for (const QString &file : listed) {
                    if (!ours.match(file).hasMatch() || named.contains(file))
                        continue;
                    if (++stray > findingsPerCheck) {
                        if (findingsCut)
                            *findingsCut << BookFinding::UnnamedReceiptFile;
                        break;
                    }
                    BookFinding f;
                    f.kind = BookFinding::UnnamedReceiptFile;
                    f.detail = file;
                    out << f;
                }
            }
        }
        // Voucher numbers used twice within a company, and gaps in a company's numbering: one pass
        // over every voucher in the index's order, whatever the scope (numbers run on across the
        // years); findings are kept when their movement is in the scope.
        {
            scanner.join();
            if (!scanError.empty())
                throw DbError("checkBooks: " + dbPath.toStdString() + ": " + scanError);
            for (BookFinding::Kind kind : {BookFinding::DuplicateVoucher, BookFinding::VoucherGap}) {
                QHash<qint64, QString> details;
                std::string ids;
                for (const auto &[k, id, detail] : scan.found)
                    if (k == kind && details.size() <= findingsPerCheck) {
                        details.insert(id, detail);
                        ids += (ids.empty() ? "" : ",") + std::to_string(id);
                    }
                if (ids.empty())
                    continue;
                listTxns(
                    kind,
                    std::string("SELECT ") + kTxnColumns + " FROM transactions t WHERE t.id IN (" + ids +
                        ") ORDER BY " + (kind == BookFinding::DuplicateVoucher ? "t.voucher_no, " : "") +
                        "t.txn_date, t.id",
                    [&](sql::Stmt &st) { return details.value(st.col(0).toInt64()); }, false);
            }
        }

        // Transfers whose legs disagree with each other or with their link: a leg gone, on another
        // account, date or year than the transfer, not the expense and the income it names, or
        // two amounts in one currency. A book the program wrote has none.
        {
            sql::Stmt st(raw(), std::string("SELECT x.id, x.from_account_id, x.to_account_id, x.year, x.txn_date, "
                                            "x.amount_out, x.amount_in, o.id, o.account_id, o.year, o.txn_date, "
                                            "o.income, o.expense, i.id, i.account_id, i.year, i.txn_date, i.income, "
                                            "i.expense FROM transfers x LEFT JOIN transactions o ON "
                                            "o.id=x.out_txn_id LEFT JOIN transactions i ON i.id=x.in_txn_id") +
                                    (year ? " WHERE x.year=?1" : "") + " ORDER BY x.txn_date, x.id");
            if (year)
                bind(st, 1, *year);
            int n = 0;
            while (st.step()) {
                const qint64 from = st.col(1).toInt64(), to = st.col(2).toInt64();
                const int y = st.col(3).toInt();
                const QString date = text(st.col(4));
                const double amountOut = real(st.col(5)), amountIn = real(st.col(6));
                const bool hasOut = !st.col(7).isNull(), hasIn = !st.col(13).isNull();
                QStringList wrong;
                if (!hasOut)
                    wrong << QCoreApplication::translate("BookFinding", "ບໍ່ມີລາຍການຈ່າຍອອກ");
                if (!hasIn)
                    wrong << QCoreApplication::translate("BookFinding", "ບໍ່ມີລາຍການຮັບເຂົ້າ");
                const bool accountsDiffer = (hasOut && st.col(8).toInt64() != from) || (hasIn && st.col(14).toInt64() != to);
                const bool datesDiffer = (hasOut && (text(st.col(10)) != date || st.col(9).toInt() != y)) ||
                                         (hasIn && (text(st.col(16)) != date || st.col(15).toInt() != y));
                const bool amountsDiffer =
                    (hasOut && (real(st.col(12)) != amountOut || real(st.col(11)) != 0)) ||
                    (hasIn && (real(st.col(17)) != amountIn || real(st.col(18)) != 0)) ||
                    (accounts.value(from).currency == accounts.value(to).currency && amountOut != amountIn);
                if (accountsDiffer)
                    wrong << QCoreApplication::translate("BookFinding", "ບັນຊີບໍ່ກົງກັນ");
                if (datesDiffer)
                    wrong << QCoreApplication::translate("BookFinding", "ວັນທີບໍ່ກົງກັນ");
                if (amountsDiffer)
                    wrong << QCoreApplication::translate("BookFinding", "ຈຳນວນເງິນບໍ່ກົງກັນ");
                if (wrong.isEmpty())
                    continue;
                if (++n > findingsPerCheck) {
                    if (findingsCut)
                        *findingsCut << BookFinding::TransferMismatch;
                    break;
                }
                BookFinding f = finding(BookFinding::TransferMismatch, hasOut ? from : to);
                f.txnId = hasOut ? st.col(7).toInt64() : hasIn ? st.col(13).toInt64() : 0;
                f.year = y;
                f.date = date;
                f.amount = amountOut;
                f.detail = wrong.join(QStringLiteral(", "));
                out << f;
            }
        }

        // Days whose figures in kip cannot be known: no rate of the currency on or before them.
        QList<int> rateYears;
        if (year)
            rateYears << *year;
        else
            rateYears = years();
        for (int y : rateYears)
            for (const MissingRate &m : missingRates(y)) {
                BookFinding f;
                f.kind = BookFinding::RateMissing;
                f.currency = m.currency;
                f.year = y;
                f.date = m.firstDay;
                f.detail = m.firstDay == m.lastDay
                               ? QCoreApplication::translate("BookFinding", "ວັນທີ %1").arg(fmtDate(QDate::fromString(m.firstDay, Qt::ISODate)))
                               : QCoreApplication::translate("BookFinding", "%1 ມື້, ແຕ່ %2 ຫາ %3")
                                     .arg(m.days)
                                     .arg(fmtDate(QDate::fromString(m.firstDay, Qt::ISODate)),
                                          fmtDate(QDate::fromString(m.lastDay, Qt::ISODate)));
                out << f;
            }

        std::stable_sort(out.begin(), out.end(),
                         [](const BookFinding &a, const BookFinding &b) { return a.kind < b.kind; });
        return out;
    });
}
