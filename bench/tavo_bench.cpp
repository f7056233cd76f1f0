// tavo-bench: generates a large book from a fixed seed and times the program's operations against
// the literal per-account / per-movement statement sequences they replace.
//
//   tavo-bench [--movements N] [--keep DIR] [--runs R]
//
// Prints one row per operation: median ms, budget, ratio to the reference path; ends with
// "bench: N within budget, M over budget".
#include "app_state.h"
#include "db.h"
#include "excel_service.h"
#include "format.h"
#include "journal_page.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTableView>
#include <QTemporaryDir>
#include <SQLiteCpp/SQLiteCpp.h>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <random>
#include <malloc.h>

namespace {

constexpr int kCompanies = 25;
constexpr int kFirstYear = 2022;
constexpr int kLastYear = 2026;

struct Book {
    qint64 busyCompany = 0;
    qint64 busyAccount = 0;
    QList<qint64> companies;
};

// The book: 25 companies with their starter accounts, openings for every account and year,
// movements spread over the years and accounts, one busy account, receipt rows without files.
Book generate(AppDb &db, qint64 movements) {
    std::mt19937_64 rng(20261215);
    Book book;
    for (int c = 0; c < kCompanies; ++c)
        book.companies << db.addCompany(QStringLiteral("ບໍລິສັດ %1").arg(c + 1), QStringLiteral("C%1").arg(c + 1));
    const QList<Account> accounts = db.allAccounts();
    book.busyCompany = book.companies.first();
    book.busyAccount = accounts.first().id;

    SQLite::Database &raw = db.raw();
    SQLite::Transaction tx(raw);
    SQLite::Statement opening(raw, "INSERT OR REPLACE INTO account_years VALUES(?, ?, ?, '')");
    for (const Account &a : accounts)
        for (int y = kFirstYear; y <= kLastYear; ++y) {
            opening.reset();
            opening.bind(1, static_cast<int64_t>(a.id));
            opening.bind(2, y);
            opening.bind(3, double(rng() % 10'000'000));
            opening.exec();
        }
    SQLite::Statement ins(raw, "INSERT INTO transactions(account_id, year, txn_date, voucher_no, description, "
                               "income, expense, created_at) VALUES(?, ?, ?, ?, ?, ?, ?, '2026-01-01T00:00:00.000')");
    static const char *words[] = {"ຂາຍສິນຄ້າ", "ຈ່າຍຄ່າເຊົ່າ", "ເງິນເດືອນ", "ຄ່າໄຟຟ້າ", "ຊື້ເຄື່ອງ", "ຄ່າຂົນສົ່ງ", "ລູກຄ້າ", "invoice"};
    const qint64 busy = movements / 20;
    for (qint64 i = 0; i < movements; ++i) {
        const bool isBusy = i < busy;
        const Account &a = isBusy ? accounts.first() : accounts[int(rng() % accounts.size())];
        const int year = isBusy ? kLastYear : kFirstYear + int(rng() % (kLastYear - kFirstYear + 1));
        const QDate date = QDate(year, 1, 1).addDays(int(rng() % 365));
        const bool income = rng() % 2;
        const double amount = double(rng() % 5'000'000) + double(rng() % 100) / 100.0;
        const std::string text = std::string(words[rng() % 8]) + " " + words[rng() % 8] + " #" + std::to_string(i);
        ins.reset();
        ins.bind(1, static_cast<int64_t>(a.id));
        ins.bind(2, year);
        ins.bind(3, fmtDate(date).toStdString());
        ins.bind(4, "C-" + std::to_string(i + 1));
        ins.bind(5, text);
        ins.bind(6, income ? amount : 0.0);
        ins.bind(7, income ? 0.0 : amount);
        ins.exec();
    }
    SQLite::Statement att(raw, "INSERT INTO attachments(txn_id, file_path, file_name, kind, created_at) "
                               "VALUES(?, ?, ?, ?, '2026-01-01T00:00:00.000')");
    const qint64 receipts = movements / 10;
    for (qint64 i = 0; i < receipts; ++i) {
        const qint64 txn = 1 + qint64(rng() % movements);
        const bool pdf = rng() % 3 == 0;
        att.reset();
        att.bind(1, static_cast<int64_t>(txn));
        att.bind(2, QDir(db.attachDir).filePath(QStringLiteral("%1_%2%3").arg(txn).arg(i).arg(QLatin1String(pdf ? ".pdf" : ".jpg"))).toStdString());
        att.bind(3, pdf ? "bill.pdf" : "photo.jpg");
        att.bind(4, pdf ? "pdf" : "image");
        att.exec();
    }
    raw.exec("INSERT OR REPLACE INTO app_config VALUES('current_year', '2026')");
    tx.commit();
    raw.exec("ANALYZE");
    return book;
}

double median(QList<double> v) {
    std::sort(v.begin(), v.end());
    return v.isEmpty() ? 0 : v[v.size() / 2];
}

double timeMs(const std::function<void()> &f) {
    QElapsedTimer t;
    t.start();
    f();
    return t.nsecsElapsed() / 1e6;
}

QList<double> repeat(int runs, const std::function<void()> &f) {
    QList<double> out;
    for (int i = 0; i < runs; ++i)
        out << timeMs(f);
    return out;
}

double heapMb() {
    const struct mallinfo2 m = mallinfo2();
    return double(m.uordblks + m.hblkhd) / (1024.0 * 1024.0);
}

// ---- the reference paths: the statement sequences as first described, kept here to compare ----

QList<SummaryRow> referenceSummary(AppDb &db, int year, const QString &from, const QString &to, bool report) {
    QHash<qint64, Company> index;
    for (const Company &c : db.companies(!report))
        index.insert(c.id, c);
    SQLite::Database &raw = db.raw();
    QList<SummaryRow> rows;
    for (const Account &a : db.allAccounts()) {
        if (!index.contains(a.companyId))
            continue;
        const double o = db.openingOf(a.id, year).openingBalance;
        SQLite::Statement b(raw, "SELECT COALESCE(SUM(income-expense),0) s FROM transactions WHERE account_id=? AND year=? AND txn_date<?");
        b.bind(1, static_cast<int64_t>(a.id));
        b.bind(2, year);
        b.bind(3, from.toStdString());
        b.executeStep();
        SQLite::Statement ie(raw, "SELECT COALESCE(SUM(income),0) i, COALESCE(SUM(expense),0) e FROM transactions "
                                  "WHERE account_id=? AND year=? AND txn_date>=? AND txn_date<=?");
        ie.bind(1, static_cast<int64_t>(a.id));
        ie.bind(2, year);
        ie.bind(3, from.toStdString());
        ie.bind(4, to.toStdString());
        ie.executeStep();
        SummaryRow r;
        r.accountId = a.id;
        r.opening = o + b.getColumn(0).getDouble();
        r.income = ie.getColumn(0).getDouble();
        r.expense = ie.getColumn(1).getDouble();
        if (report && r.opening == 0 && r.income == 0 && r.expense == 0)
            continue;
        rows << r;
    }
    return rows;
}

void referenceCreateYear(AppDb &db, int year) {
    SQLite::Database &raw = db.raw();
    for (const Account &a : db.allAccounts()) {
        const double closing = db.closingBalance(a.id, year - 1);
        SQLite::Statement st(raw, "INSERT OR REPLACE INTO account_years VALUES(?, ?, ?, ?)");
        st.bind(1, static_cast<int64_t>(a.id));
        st.bind(2, year);
        st.bind(3, closing);
        st.bind(4, QStringLiteral("ຍົກຍອດຈາກປີ %1").arg(year - 1).toStdString());
        st.exec(); // its own commit
    }
    db.setCurrentYear(year);
}

void referenceJournal(AppDb &db, qint64 account, int year) {
    db.openingOf(account, year);
    const QList<Txn> list = db.txns(account, year);
    QHash<qint64, int> counts;
    for (const Txn &t : list)
        counts.insert(t.id, db.attachmentCount(t.id));
}

qint64 movementsOf(AppDb &db, qint64 companyId) {
    SQLite::Statement st(db.raw(), "SELECT COUNT(*) FROM transactions t JOIN accounts a ON a.id=t.account_id WHERE a.company_id=?");
    st.bind(1, static_cast<int64_t>(companyId));
    st.executeStep();
    return st.getColumn(0).getInt64();
}

void referenceDeleteCompany(AppDb &db, qint64 id) {
    SQLite::Database &raw = db.raw();
    for (const Account &a : db.accountsOf(id)) {
        SQLite::Statement sel(raw, "SELECT a.id id, a.file_path fp FROM attachments a JOIN transactions t ON t.id=a.txn_id WHERE t.account_id=?");
        sel.bind(1, static_cast<int64_t>(a.id));
        while (sel.executeStep())
            QFile::remove(QString::fromUtf8(sel.getColumn(1).getText()));
        for (const char *sql : {"DELETE FROM attachments WHERE txn_id IN (SELECT t.id FROM transactions t WHERE t.account_id=?)",
                                "DELETE FROM transactions WHERE account_id=?", "DELETE FROM account_years WHERE account_id=?"}) {
            SQLite::Statement st(raw, sql);
            st.bind(1, static_cast<int64_t>(a.id));
            st.exec();
        }
    }
    for (const char *sql : {"DELETE FROM accounts WHERE company_id=?", "DELETE FROM companies WHERE id=?"}) {
        SQLite::Statement st(raw, sql);
        st.bind(1, static_cast<int64_t>(id));
        st.exec();
    }
}

struct Row {
    QString name;
    double ms;
    double budget;
    double reference; // ms of the reference path; 0 when there is none
    QString extra;
    bool ok; // the row's further condition (figures equal, memory, nothing left behind) holds
};

} // namespace

int main(int argc, char *argv[]) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCommandLineParser cli;
    cli.addHelpOption();
    QCommandLineOption keepOpt(QStringLiteral("keep"), QStringLiteral("Leave the book and the workbooks in DIR."), QStringLiteral("DIR"));
    QCommandLineOption movesOpt(QStringLiteral("movements"), QStringLiteral("Movements in the book (default 1000000)."), QStringLiteral("N"), QStringLiteral("1000000"));
    QCommandLineOption runsOpt(QStringLiteral("runs"), QStringLiteral("Timed runs per operation (default 5)."), QStringLiteral("R"), QStringLiteral("5"));
    cli.addOptions({keepOpt, movesOpt, runsOpt});
    cli.process(app);
    const qint64 movements = qMax<qint64>(1000, cli.value(movesOpt).toLongLong());
    const int runs = qMax(1, cli.value(runsOpt).toInt());

    QTemporaryDir scratch;
    QString root = scratch.path();
    if (cli.isSet(keepOpt)) {
        root = QDir(cli.value(keepOpt)).absolutePath();
        QDir(QDir(root).filePath(QStringLiteral("tavo_accounting_la"))).removeRecursively();
        QDir().mkpath(root);
    }

    std::printf("bench: generating %lld movements in %s\n", static_cast<long long>(movements), qPrintable(root));
    std::fflush(stdout);
    Book book;
    {
        AppDb db;
        db.init(root);
        const double ms = timeMs([&] { book = generate(db, movements); });
        std::printf("bench: generated in %.0f ms\n", ms);
    }

    QList<Row> rows;
    const int year = kLastYear;
    const QString from = QStringLiteral("2026-01-01"), to = QStringLiteral("2026-12-31");
    const QDate today = QDate::currentDate();
    const QDate monday = today.addDays(1 - today.dayOfWeek());
    const QString defFrom = fmtDate(monday.addDays(-7)), defTo = fmtDate(today);

    // Open: init, quick check, boot, first summary of the default range.
    {
        QList<double> ours;
        for (int i = 0; i < runs; ++i) {
            AppDb db;
            ours << timeMs([&] {
                db.init(root);
                AppState state(&db);
                state.boot();
                db.summary(state.currentYear, defFrom, defTo);
            });
        }
        rows << Row{QStringLiteral("open: init, boot, first summary"), median(ours), 300, 0, QString(), true};
    }

    AppDb db;
    db.init(root);

    {
        const double ours = median(repeat(runs, [&] {
            db.openingOf(book.busyAccount, year);
            db.txns(book.busyAccount, year);
            db.attachmentCounts(book.busyAccount, year);
        }));
        const double ref = median(repeat(qMin(runs, 3), [&] { referenceJournal(db, book.busyAccount, year); }));
        rows << Row{QStringLiteral("journal data, busy account"), ours, 100, ref, QString(), true};
    }
    {
        AppState state(&db);
        state.boot();
        QList<double> shown;
        for (int i = 0; i < runs; ++i) {
            state.goToJournal(book.busyCompany, book.busyAccount);
            shown << timeMs([&] {
                JournalPage page(state);
                page.resize(1280, 740);
                page.show();
                QApplication::processEvents();
                page.table()->viewport()->repaint();
            });
        }
        rows << Row{QStringLiteral("journal page shown, busy account"), median(shown), 300, 0, QString(), true};
    }
    {
        const double ours = median(repeat(runs, [&] { db.summary(year, from, to); }));
        const double ref = median(repeat(qMin(runs, 3), [&] { referenceSummary(db, year, from, to, false); }));
        // The physical limit: the fastest single SUM over the year's movements SQLite can run on this
        // schema, whichever form its planner serves best.
        double limit = 1e9;
        for (const char *sql : {"SELECT SUM(income-expense) FROM transactions WHERE year=2026",
                                "SELECT SUM(income-expense) FROM transactions WHERE year=2026 "
                                "AND account_id IN (SELECT id FROM accounts)"})
            limit = qMin(limit, median(repeat(runs, [&] { db.raw().execAndGet(sql); })));
        // Same figures as the reference path.
        const auto a = db.summary(year, from, to);
        const auto b = referenceSummary(db, year, from, to, false);
        bool same = a.size() == b.size();
        for (int i = 0; same && i < a.size(); ++i)
            same = a[i].accountId == b[i].accountId && a[i].opening == b[i].opening && a[i].income == b[i].income &&
                   a[i].expense == b[i].expense;
        rows << Row{QStringLiteral("summary, whole year"), ours, qMin(150.0, 2 * limit), ref,
                    QStringLiteral("%1 x single SUM (%2 ms)%3").arg(ours / limit, 0, 'f', 2).arg(limit, 0, 'f', 1)
                        .arg(same ? QString() : QStringLiteral(", FIGURES DIFFER")),
                    same};
    }
    {
        const double ours = median(repeat(runs, [&] { db.report(year, from, to, std::nullopt, std::nullopt); }));
        const double ref = median(repeat(qMin(runs, 3), [&] { referenceSummary(db, year, from, to, true); }));
        rows << Row{QStringLiteral("report, whole year"), ours, 150, ref, QString(), true};
    }
    {
        const double ours = median(repeat(runs, [&] { db.createYear(2027); }));
        const double ref = median(repeat(qMin(runs, 3), [&] { referenceCreateYear(db, 2027); }));
        rows << Row{QStringLiteral("createYear(2027)"), ours, 50, ref, QString(), true};
        db.raw().exec("DELETE FROM account_years WHERE year=2027");
        db.setCurrentYear(year);
    }
    {
        QList<double> ours;
        for (int i = 0; i < runs * 4; ++i)
            ours << timeMs([&] {
                const QString v = db.nextVoucherNo(book.busyCompany, QStringLiteral("C1"));
                Txn t;
                t.accountId = book.busyAccount;
                t.year = year;
                t.txnDate = QStringLiteral("2026-12-15");
                t.voucherNo = v;
                t.description = QStringLiteral("bench");
                t.income = 1;
                db.addTxn(t);
            });
        rows << Row{QStringLiteral("nextVoucherNo + addTxn"), median(ours), 5, 0, QString(), true};
        db.raw().exec("DELETE FROM transactions WHERE description='bench'");
    }
    {
        const QString out = cli.isSet(keepOpt) ? QDir(root).filePath(QStringLiteral("cashflow-2026.xlsx"))
                                               : QDir(scratch.path()).filePath(QStringLiteral("cashflow-2026.xlsx"));
        auto prompt = [&](const QString &, const QString &, const QString &) { return std::optional<QString>(out); };
        // Heap in use, sampled at every account while the rows are written: what the export holds.
        // (Pages of the database file mapped for reading belong to the shared page cache.)
        const double heapBefore = heapMb();
        double heapPeak = heapBefore;
        auto sample = [&](int, int) { heapPeak = std::max(heapPeak, heapMb()); };
        const double ms = median(repeat(qMin(runs, 3), [&] {
            ExcelService::exportWorkbook(db, prompt, year, from, to, std::nullopt, sample);
        }));
        const double growthMb = heapPeak - heapBefore;
        rows << Row{QStringLiteral("cash-flow workbook 2026, all"), ms, 3000, 0,
                    QStringLiteral("heap growth %1 MB (budget 100)").arg(growthMb, 0, 'f', 1), growthMb <= 100};
        const QString reportOut = QFileInfo(out).dir().filePath(QStringLiteral("report-2026.xlsx"));
        ExcelService::exportReport([&](const QString &, const QString &, const QString &) { return std::optional<QString>(reportOut); },
                                   db.report(year, from, to, std::nullopt, std::nullopt), year, from, to);
    }
    {
        const QString target = QDir(scratch.path()).filePath(QStringLiteral("backup.db"));
        const double ours = median(repeat(qMin(runs, 3), [&] { db.backupTo(target); }));
        const double ref = median(repeat(qMin(runs, 3), [&] {
            QFile::remove(target);
            QFile::copy(db.dbPath, target);
        }));
        rows << Row{QStringLiteral("backup"), ours, 3000, ref, QStringLiteral("reference: plain file copy"), true};
        QFile::remove(target);
    }
    {
        // Destructive: on a copy of the book, each run deletes another company of about 40,000 movements.
        const QString copyRoot = QDir(scratch.path()).filePath(QStringLiteral("copy"));
        QDir().mkpath(QDir(copyRoot).filePath(QStringLiteral("tavo_accounting_la")));
        db.backupTo(QDir(copyRoot).filePath(QStringLiteral("tavo_accounting_la/accounting.db")));
        AppDb copy;
        copy.init(copyRoot);
        AppDb &db = copy;
        QList<double> ours, ref, purge;
        int next = 1;
        const qint64 before = db.raw().execAndGet("SELECT COUNT(*) FROM transactions").getInt64();
        qint64 deleted = 0;
        for (int i = 0; i < qMin(runs, 5) && next < book.companies.size(); ++i) {
            const qint64 id = book.companies[next++];
            deleted += movementsOf(db, id);
            ours << timeMs([&] { db.deleteCompany(id); });
            // What the program then does between clicks, in steps of 500 movements.
            purge << timeMs([&] {
                while (db.purgeStep()) {
                }
            });
        }
        const qint64 after = db.raw().execAndGet("SELECT COUNT(*) FROM transactions").getInt64();
        for (int i = 0; i < 3 && next < book.companies.size(); ++i)
            ref << timeMs([&] { referenceDeleteCompany(db, book.companies[next++]); });
        rows << Row{QStringLiteral("deleteCompany, ~40k movements"), median(ours), 500, median(ref),
                    QStringLiteral("then purged in the background in %1 ms%2")
                        .arg(median(purge), 0, 'f', 0)
                        .arg(before - after == deleted ? QString() : QStringLiteral(", MOVEMENTS LEFT BEHIND")),
                    before - after == deleted};
    }
    int within = 0, over = 0;
    std::printf("\n%-36s %10s %10s %14s  %s\n", "operation", "median ms", "budget ms", "reference/ours", "notes");
    for (Row &r : rows) {
        const bool ok = r.ms <= r.budget && r.ok;
        (ok ? within : over)++;
        const QString ratio = r.reference > 0 ? QStringLiteral("%1").arg(r.reference / r.ms, 0, 'f', 2) : QStringLiteral("-");
        std::printf("%-36s %10.1f %10.0f %14s  %s%s\n", qPrintable(r.name), r.ms, r.budget, qPrintable(ratio),
                    qPrintable(r.extra), ok ? "" : "  OVER BUDGET");
    }
    std::printf("\nbench: %d within budget, %d over budget\n", within, over);
    return over == 0 ? 0 : 1;
}
