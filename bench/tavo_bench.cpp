// tavo-bench: generates a large book from a fixed seed and times the program's operations against
// the literal per-account / per-movement statement sequences they replace.
//
//   tavo-bench [--movements N] [--keep DIR] [--runs R] [--json] [--engine sqlite|pg --conninfo TEXT]
//
// Prints one row per operation: median ms, budget, ratio to the reference path; ends with
// "bench: N within budget, M over budget". With --json, one JSON object per row instead, for
// comparing runs across commits.
#include "app_state.h"
#include "backup_archive.h"
#include "db.h"
#include "excel_service.h"
#include "format.h"
#include "importer.h"
#include "kip.h"
#include "journal_page.h"
#include "journal_print.h"
#include "report_print.h"
#include "voucher_print.h"
#include "startup_check.h"
#include "summary_page.h"

#include "sql.h"
#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <malloc.h>
#include <random>
#include <thread>
#include <unistd.h>
#include <xlsxwriter.h>

namespace {

constexpr int kCompanies = 25;
constexpr int kFirstYear = 2022;
constexpr int kLastYear = 2026;

struct Book {
    qint64 transfers = 0;
    qint64 busyCompany = 0;
    qint64 busyAccount = 0;
    QList<qint64> companies;
};

// The book: 25 companies with their starter accounts, openings for every account and year,
// movements spread over the years and accounts, receipt rows without files, and one busy account
// holding a quarter of the movements (250,000 of a million: 50,000 a year over five years).
Book generate(AppDb &db, qint64 movements) {
    std::mt19937_64 rng(20261215);
    Book book;
    for (int c = 0; c < kCompanies; ++c)
        book.companies << db.addCompany(QStringLiteral("ບໍລິສັດ %1").arg(c + 1),
                                        QStringLiteral("C%1").arg(c + 1));
    const QList<Account> accounts = db.allAccounts();
    book.busyCompany = book.companies.first();
    book.busyAccount = accounts.first().id;

    sql::Conn &raw = db.raw();
    sql::Txn tx(raw);
    sql::Stmt opening(raw, "INSERT OR REPLACE INTO account_years(account_id, year, opening_balance, "
                           "opening_note) VALUES(?, ?, ?, '')");
    for (const Account &a : accounts)
        for (int y = kFirstYear; y <= kLastYear; ++y) {
            opening.reset();
            opening.bind(1, static_cast<qint64>(a.id));
            opening.bind(2, y);
            opening.bind(3, double(rng() % 10'000'000));
            opening.exec();
        }
    // Movements are entered as a bookkeeper enters them: in date order, one in ten some days late;
    // each company numbers its vouchers as the program proposes them.
    struct Planned {
        qint64 account;
        QDate date;
        int entered; // day of entry, counted from the first day of the first year
        double income, expense;
    };
    std::vector<Planned> plan;
    plan.reserve(size_t(movements));
    const QDate first(kFirstYear, 1, 1);
    const qint64 busy = movements / 4;
    for (qint64 i = 0; i < movements; ++i) {
        const bool isBusy = i < busy;
        const Account &a = isBusy ? accounts.first() : accounts[int(rng() % accounts.size())];
        const int year =
            kFirstYear + int((isBusy ? quint64(i) : quint64(rng())) % (kLastYear - kFirstYear + 1));
        const QDate date = QDate(year, 1, 1).addDays(int(rng() % 365));
        const int late = rng() % 10 == 0 ? 1 + int(rng() % 30) : 0;
        const bool income = rng() % 2;
        const double amount = double(rng() % 5'000'000) + double(rng() % 100) / 100.0;
        plan.push_back(
            {a.id, date, int(first.daysTo(date)) + late, income ? amount : 0.0, income ? 0.0 : amount});
    }
    std::stable_sort(plan.begin(), plan.end(),
                     [](const Planned &x, const Planned &y) { return x.entered < y.entered; });
    QHash<qint64, qint64> companyOf;
    QHash<qint64, QString> codeOf;
    for (const Company &c : db.companies())
        codeOf.insert(c.id, c.code);
    for (const Account &a : accounts)
        companyOf.insert(a.id, a.companyId);
    QHash<qint64, qint64> vouchers;
    sql::Stmt ins(raw, "INSERT INTO transactions(account_id, year, txn_date, voucher_no, description, "
                       "income, expense, created_at) VALUES(?, ?, ?, ?, ?, ?, ?, '2026-01-01T00:00:00.000')");
    static const char *words[] = {"ຂາຍສິນຄ້າ", "ຈ່າຍຄ່າເຊົ່າ", "ເງິນເດືອນ", "ຄ່າໄຟຟ້າ",
                                  "ຊື້ເຄື່ອງ",   "ຄ່າຂົນສົ່ງ",   "ລູກຄ້າ",    "invoice"};
    // One planned movement in forty is a transfer to the next account of its company (another
    // currency for some): its expense leg, then the income leg beside it, then their link; the
    // legs are about 5 % of the book's movements.
    QHash<qint64, QList<const Account *>> byCompany;
    QHash<qint64, QString> currencyOf;
    for (const Account &a : accounts) {
        byCompany[a.companyId] << &a;
        currencyOf.insert(a.id, a.currency);
    }
    QHash<qint64, const Account *> nextOf;
    for (const QList<const Account *> &list : byCompany)
        for (qsizetype k = 0; k < list.size(); ++k)
            nextOf.insert(list[k]->id, list[(k + 1) % list.size()]);
    sql::Stmt link(raw, "INSERT INTO transfers(out_txn_id, in_txn_id, from_account_id, to_account_id, year, "
                        "txn_date, amount_out, amount_in) VALUES(?, ?, ?, ?, ?, ?, ?, ?)");
    for (qint64 i = 0; i < movements; ++i) {
        const Planned &m = plan[size_t(i)];
        const qint64 company = companyOf.value(m.account);
        const qint64 n = ++vouchers[company];
        const std::string text =
            std::string(words[rng() % 8]) + " " + words[rng() % 8] + " #" + std::to_string(i);
        const std::string voucher =
            QStringLiteral("%1-%2").arg(codeOf.value(company)).arg(n, 4, 10, QLatin1Char('0')).toStdString();
        const Account *partner = i % 40 == 20 ? nextOf.value(m.account) : nullptr;
        const bool transfer = partner && partner->id != m.account;
        const double amount = m.income + m.expense;
        auto insert = [&](qint64 account, double income, double expense) {
            ins.reset();
            ins.bind(1, account);
            ins.bind(2, m.date.year());
            ins.bind(3, fmtDate(m.date).toStdString());
            ins.bind(4, voucher);
            ins.bind(5, text);
            ins.bind(6, income);
            ins.bind(7, expense);
            ins.exec();
            return raw.lastInsertId();
        };
        if (!transfer) {
            insert(m.account, m.income, m.expense);
            continue;
        }
        const double in = currencyOf.value(partner->id) == currencyOf.value(m.account)
                              ? amount
                              : std::round(amount * 87.0) / 100.0 + 0.01;
        const qint64 out = insert(m.account, 0, amount);
        const qint64 into = insert(partner->id, in, 0);
        link.reset();
        link.bind(1, out);
        link.bind(2, into);
        link.bind(3, m.account);
        link.bind(4, partner->id);
        link.bind(5, m.date.year());
        link.bind(6, fmtDate(m.date).toStdString());
        link.bind(7, amount);
        link.bind(8, in);
        link.exec();
        ++book.transfers;
    }
    sql::Stmt att(raw, "INSERT INTO attachments(txn_id, file_path, file_name, kind, created_at) "
                       "VALUES(?, ?, ?, ?, '2026-01-01T00:00:00.000')");
    // One receipt per hundred movements, each a real file of 8–40 KB of noise (photos and PDFs do
    // not compress).
    const qint64 receipts = movements / 100;
    QByteArray noise(40 * 1024, Qt::Uninitialized);
    for (qint64 i = 0; i < receipts; ++i) {
        const qint64 txn = 1 + qint64(rng() % movements);
        const bool pdf = rng() % 3 == 0;
        const QString file = QDir(db.attachDir)
                                 .filePath(QStringLiteral("%1_%2%3").arg(txn).arg(i).arg(
                                     QLatin1String(pdf ? ".pdf" : ".jpg")));
        for (qsizetype k = 0; k + 8 <= noise.size(); k += 8) {
            const quint64 r = rng();
            std::memcpy(noise.data() + k, &r, 8);
        }
        QFile out(file);
        if (out.open(QIODevice::WriteOnly))
            out.write(noise.constData(), 8 * 1024 + qint64(rng() % (32 * 1024)));
        att.reset();
        att.bind(1, static_cast<qint64>(txn));
        att.bind(2, file.toStdString());
        att.bind(3, pdf ? "bill.pdf" : "photo.jpg");
        att.bind(4, pdf ? "pdf" : "image");
        att.exec();
    }
    raw.exec("INSERT OR REPLACE INTO app_config VALUES('current_year', '2026')");
    tx.commit();
    // No ANALYZE: a user's book never has planner figures, and the rows must hold without them.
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
    sql::Conn &raw = db.raw();
    QList<SummaryRow> rows;
    for (const Account &a : db.allAccounts()) {
        if (!index.contains(a.companyId))
            continue;
        const double o = db.openingOf(a.id, year).openingBalance;
        sql::Stmt b(raw, "SELECT COALESCE(SUM(income-expense),0) s FROM transactions WHERE account_id=? AND "
                         "year=? AND txn_date<?");
        b.bind(1, static_cast<qint64>(a.id));
        b.bind(2, year);
        b.bind(3, from.toStdString());
        b.step();
        sql::Stmt ie(raw, "SELECT COALESCE(SUM(income),0) i, COALESCE(SUM(expense),0) e FROM transactions "
                          "WHERE account_id=? AND year=? AND txn_date>=? AND txn_date<=?");
        ie.bind(1, static_cast<qint64>(a.id));
        ie.bind(2, year);
        ie.bind(3, from.toStdString());
        ie.bind(4, to.toStdString());
        ie.step();
        SummaryRow r;
        r.accountId = a.id;
        r.opening = o + b.col(0).toReal();
        r.income = ie.col(0).toReal();
        r.expense = ie.col(1).toReal();
        if (report && r.opening == 0 && r.income == 0 && r.expense == 0)
            continue;
        rows << r;
    }
    return rows;
}

void referenceCreateYear(AppDb &db, int year) {
    sql::Conn &raw = db.raw();
    for (const Account &a : db.allAccounts()) {
        const double closing = db.closingBalance(a.id, year - 1);
        sql::Stmt st(raw, "INSERT OR REPLACE INTO account_years(account_id, year, opening_balance, "
                          "opening_note) VALUES(?, ?, ?, ?)");
        st.bind(1, static_cast<qint64>(a.id));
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
    sql::Stmt st(
        db.raw(),
        "SELECT COUNT(*) FROM transactions t JOIN accounts a ON a.id=t.account_id WHERE a.company_id=?");
    st.bind(1, static_cast<qint64>(companyId));
    st.step();
    return st.col(0).toInt64();
}

void referenceDeleteCompany(AppDb &db, qint64 id) {
    sql::Conn &raw = db.raw();
    for (const Account &a : db.accountsOf(id)) {
        sql::Stmt sel(raw, "SELECT a.id id, a.file_path fp FROM attachments a JOIN transactions t ON "
                           "t.id=a.txn_id WHERE t.account_id=?");
        sel.bind(1, static_cast<qint64>(a.id));
        while (sel.step())
            QFile::remove(sel.col(1).toText());
        for (const char *sql : {"DELETE FROM attachments WHERE txn_id IN (SELECT t.id FROM transactions t "
                                "WHERE t.account_id=?)",
                                "DELETE FROM transactions WHERE account_id=?",
                                "DELETE FROM account_years WHERE account_id=?"}) {
            sql::Stmt st(raw, sql);
            st.bind(1, static_cast<qint64>(a.id));
            st.exec();
        }
    }
    for (const char *sql : {"DELETE FROM accounts WHERE company_id=?", "DELETE FROM companies WHERE id=?"}) {
        sql::Stmt st(raw, sql);
        st.bind(1, static_cast<qint64>(id));
        st.exec();
    }
}

// The same cells as the cash-flow workbook of the year (three texts and three numbers per movement,
// in its order), held in memory and written by libxlsxwriter alone, as fast as it can: the
// floor for our export. Returns the ms spent writing. With accountId, that account's rows only.
double referenceWorkbook(AppDb &db, int year, const QString &path, qint64 accountId = 0) {
    struct Cells {
        std::string date, voucher, description;
        double income, expense, balance;
    };
    std::vector<Cells> rows;
    sql::Stmt st(db.raw(), "SELECT txn_date, voucher_no, description, income, expense FROM transactions "
                           "WHERE year=? AND (?2=0 OR account_id=?2) ORDER BY account_id, txn_date, id");
    st.bind(1, year);
    st.bind(2, accountId);
    double running = 0;
    while (st.step()) {
        running += st.col(3).toReal() - st.col(4).toReal();
        rows.push_back({st.col(0).toStdString(), st.col(1).toStdString(), st.col(2).toStdString(),
                        st.col(3).toReal(), st.col(4).toReal(), running});
    }
    return timeMs([&] {
        lxw_workbook_options opts{};
        opts.constant_memory = LXW_TRUE;
        lxw_workbook *wb = workbook_new_opt(QFile::encodeName(path).constData(), &opts);
        lxw_worksheet *ws = workbook_add_worksheet(wb, "sheet");
        lxw_format *money = workbook_add_format(wb);
        format_set_num_format(money, "#,##0.00");
        lxw_row_t r = 0;
        for (const Cells &c : rows) {
            worksheet_write_string(ws, r, 0, c.date.c_str(), nullptr);
            worksheet_write_string(ws, r, 1, c.voucher.c_str(), nullptr);
            worksheet_write_string(ws, r, 2, c.description.c_str(), nullptr);
            worksheet_write_number(ws, r, 3, c.income, money);
            worksheet_write_number(ws, r, 4, c.expense, money);
            worksheet_write_number(ws, r, 5, c.balance, money);
            ++r;
        }
        workbook_close(wb);
    });
}

// A copy of the book for the destructive rows, made with the online backup API.
QString copyBook(AppDb &db, const QString &scratch, const QString &name) {
    const QString root = QDir(scratch).filePath(name);
    QDir().mkpath(QDir(root).filePath(QStringLiteral("tavo_accounting_la")));
    db.backupTo(QDir(root).filePath(QStringLiteral("tavo_accounting_la/accounting.db")));
    return root;
}

// The purge and the text index's upkeep run as the program runs them: steps on a thread of
// their own (10 ms apart, as the window's timer spaces them), while the window's timer ticks every
// 10 ms and every tenth tick reads the journal of an account (a user clicking ten times a
// second). What the user feels is the window's longest stall: the longest gap between ticks
// beyond the 10 ms it waits on purpose, the reads and their lock waits included.
struct Upkeep {
    double stall = 0, longestStep = 0, stepsMs = 0, wall = 0;
    int steps = 0;
};
Upkeep upkeepAll(AppDb &db, qint64 readAccount, int year) {
    Upkeep u;
    std::atomic<bool> done{false};
    QElapsedTimer wall;
    wall.start();
    std::thread worker([&] {
        try {
            for (bool more = true; more;) {
                const double ms = timeMs([&] { more = db.backgroundStep(); });
                u.longestStep = std::max(u.longestStep, ms);
                u.stepsMs += ms;
                ++u.steps;
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        } catch (const DbError &e) {
            std::fprintf(stderr, "bench: upkeep failed: %s\n", e.what());
        }
        done = true;
    });
    QElapsedTimer gap;
    gap.start();
    for (int tick = 0; !done; ++tick) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (tick % 10 == 0)
            db.txns(readAccount, year);
        u.stall = std::max(u.stall, gap.nsecsElapsed() / 1e6 - 10);
        gap.restart();
    }
    worker.join();
    u.wall = wall.nsecsElapsed() / 1e6;
    return u;
}

// `zip -1` of a data folder's book and receipts: the reference for backups and safety copies.
double zipReference(const QString &dataDir, const QString &zipPath, int runs) {
    QList<double> ms;
    for (int i = 0; i < runs; ++i) {
        QFile::remove(zipPath);
        ms << timeMs([&] {
            QProcess zip;
            zip.setWorkingDirectory(dataDir);
            QStringList args{QStringLiteral("-1"), QStringLiteral("-q"), QStringLiteral("-r"), zipPath,
                             QStringLiteral("accounting.db")};
            if (!QDir(QDir(dataDir).filePath(QStringLiteral("attachments"))).isEmpty())
                args << QStringLiteral("attachments");
            zip.start(QStringLiteral("zip"), args);
            zip.waitForFinished(-1);
        });
    }
    QFile::remove(zipPath);
    return median(ms);
}

// The child run for the memory row: the program's pages on the book, then its peak resident size.
int memoryProbe(const QString &root, int year, qint64 busyCompany, qint64 busyAccount,
                const QString &workbook) {
    AppDb db;
    db.init(root);
    AppState state(&db);
    state.boot();
    {
        SummaryPage summary(state);
        summary.resize(1280, 740);
        summary.show();
        QApplication::processEvents();
    }
    state.goToJournal(busyCompany, busyAccount);
    {
        JournalPage journal(state);
        journal.resize(1280, 740);
        journal.show();
        QApplication::processEvents();
        journal.table()->viewport()->repaint();
    }
    ExcelService::exportWorkbook(
        db, [&](const QString &, const QString &, const QString &) { return std::optional(workbook); }, year,
        QStringLiteral("%1-01-01").arg(year), QStringLiteral("%1-12-31").arg(year));
    // VmHWM, not getrusage: Linux carries ru_maxrss over from the parent across fork and exec.
    QFile status(QStringLiteral("/proc/self/status"));
    status.open(QIODevice::ReadOnly);
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            std::printf("peak-rss-kb %s\n", line.mid(6).trimmed().split(' ').first().constData());
    return 0;
}

struct Row {
    QString name;
    double ms;
    double budget;
    double reference; // ms of the reference path; 0 when there is none
    QString extra;
    bool ok; // the row's further condition (figures equal, memory, nothing left behind) holds
    QString unit = QStringLiteral("ms");
};

// The same operations on the same book kept by both engines, side by side: the book file made
// above, and a server book loaded from it (by COPY) into the empty database conninfo names. Each
// row: the file's and the server's median, the server's budget, its round trips per operation, and
// whether the two gave the same figures (to the cent). The server's budgets are about twice its
// first run at 1,000,000 movements on a two-core machine (journal 62 ms, summary 26, report 25,
// first 200 hits 18, count of a common word 384, of a syllable with a tone mark 1,168: the
// trigram index narrows such a syllable little, every candidate row is read again, two
// characters 197, checks 309, a save 17: the count behind the voucher number is not cached there);
// the file's are those of the rows above.
int bothEngines(const QString &root, const QString &conninfo, const Book &book, int runs, bool json) {
    AppDb file;
    file.init(root);
    QTemporaryDir serverRoot;
    AppDb server;
    server.initServer(serverRoot.path(), conninfo);
    if (!server.companies(false).isEmpty()) {
        std::fprintf(stderr, "bench: %s holds a book already; give an empty database\n", qPrintable(server.dbPath));
        return 2;
    }
    const qint64 tripsBefore = server.raw().roundTrips();
    const double loadMs = timeMs([&] { server.loadServerBookFrom(file.dbPath); });
    std::printf("bench: the server's book loaded in %.0f ms (%lld round trips)\n", loadMs,
                static_cast<long long>(server.raw().roundTrips() - tripsBefore));
    // Its receipts in this PC's folder for it, as a restore puts them.
    for (const QString &name : QDir(file.attachDir).entryList(QDir::Files))
        QFile::copy(QDir(file.attachDir).filePath(name), QDir(server.attachDir).filePath(name));
    const int year = kLastYear;
    const QString from = QStringLiteral("2026-01-01"), to = QStringLiteral("2026-12-31");
    auto cents = [](double v) { return QString::number(std::llround(v * 100)); };
    SearchQuery common;
    common.text = QStringLiteral("ເງິນເດືອນ");
    common.scanYear = year;
    // The first 200 hits of text, as their ids.
    auto hits = [&](AppDb &db, const QString &text) {
        SearchQuery q = common;
        q.text = text;
        QString out;
        for (const SearchHit &h : db.search(q, 200))
            out += QString::number(h.txn.id) + QLatin1Char(' ');
        return out;
    };
    auto count = [&](AppDb &db, const QString &text) {
        SearchQuery q = common;
        q.text = text;
        return QString::number(db.searchCount(q));
    };
    const qint64 aMovement = file.txns(book.busyAccount, year).first().id;
    struct Op {
        QString name;
        double fileBudget, serverBudget;
        std::function<QString(AppDb &)> run; // its figures, compared between the engines
    };
    const QList<Op> ops = {
        {QStringLiteral("journal data, busy account"), 150, 150,
         [&](AppDb &db) {
             const double opening = db.openingOf(book.busyAccount, year).openingBalance;
             const QList<Txn> rows = db.txns(book.busyAccount, year);
             db.attachmentCounts(book.busyAccount, year);
             return QStringLiteral("%1 rows, closing %2").arg(rows.size()).arg(cents(rows.isEmpty() ? opening : rows.last().balance));
         }},
        {QStringLiteral("summary, whole year"), 150, 60,
         [&](AppDb &db) {
             QString out;
             for (const SummaryRow &r : db.summary(year, from, to))
                 out += cents(r.closing()) + QLatin1Char(' ');
             return out;
         }},
        {QStringLiteral("report, whole year"), 150, 60,
         [&](AppDb &db) {
             QString out;
             for (const ReportLine &r : db.report(year, from, to, std::nullopt, std::nullopt))
                 out += cents(r.closing()) + QLatin1Char(' ');
             return out;
         }},
        {QStringLiteral("search: first 200 of a common word"), 20, 40,
         [&](AppDb &db) { return hits(db, common.text); }},
        {QStringLiteral("search: count of a common word"), 250, 800,
         [&](AppDb &db) { return count(db, common.text); }},
        {QStringLiteral("search: Lao with a tone mark, count"), 250, 2500,
         [&](AppDb &db) { return hits(db, QStringLiteral("ຄ່າ")) + count(db, QStringLiteral("ຄ່າ")); }},
        {QStringLiteral("search: a voucher fragment"), 20, 20,
         [&](AppDb &db) { return hits(db, QStringLiteral("#4242")) + count(db, QStringLiteral("#4242")); }},
        {QStringLiteral("search: Latin text in other case"), 20, 40,
         [&](AppDb &db) { return hits(db, QStringLiteral("INVOICE")); }},
        {QStringLiteral("search: two characters, working year"), 100, 400,
         [&](AppDb &db) { return hits(db, QStringLiteral("#9")) + count(db, QStringLiteral("#9")); }},
        {QStringLiteral("checks, working year"), 1000, 700,
         [&](AppDb &db) {
             QMap<int, int> kinds;
             for (const BookFinding &f : db.checkBooks(year))
                 ++kinds[int(f.kind)];
             QString out;
             for (auto it = kinds.cbegin(); it != kinds.cend(); ++it)
                 out += QStringLiteral("%1:%2 ").arg(it.key()).arg(it.value());
             return out;
         }},
        {QStringLiteral("history of a movement"), 20, 20,
         [&](AppDb &db) { return QString::number(db.history(aMovement).size()); }},
        {QStringLiteral("nextVoucherNo + addTxn"), 5, 40,
         [&](AppDb &db) {
             Txn t;
             t.accountId = book.busyAccount;
             t.year = year;
             t.txnDate = QStringLiteral("2026-12-15");
             t.voucherNo = db.nextVoucherNo(book.busyCompany, QStringLiteral("C1"));
             t.description = QStringLiteral("bench");
             t.income = 1;
             db.addTxn(t);
             return t.voucherNo;
         }},
    };
    int within = 0, over = 0;
    if (!json)
        std::printf("\n%-40s %10s %10s %10s %10s %8s  %s\n", "operation (both engines)", "file", "server",
                    "budget", "trips/op", "figures", "");
    for (const Op &op : ops) {
        QString fileFigures, serverFigures;
        QList<double> fileMs, serverMs;
        const qint64 trips = server.raw().roundTrips();
        // In turns, so that a busy moment of the machine falls on both.
        for (int i = 0; i < runs; ++i) {
            fileMs << timeMs([&] { fileFigures = op.run(file); });
            serverMs << timeMs([&] { serverFigures = op.run(server); });
        }
        const double perOp = double(server.raw().roundTrips() - trips) / runs;
        const bool same = fileFigures == serverFigures;
        const bool ok = same && median(serverMs) <= op.serverBudget && median(fileMs) <= op.fileBudget;
        (ok ? within : over)++;
        if (json) {
            const QJsonObject o{{QStringLiteral("name"), op.name},
                                {QStringLiteral("file"), median(fileMs)},
                                {QStringLiteral("server"), median(serverMs)},
                                {QStringLiteral("budget"), op.serverBudget},
                                {QStringLiteral("tripsPerOp"), perOp},
                                {QStringLiteral("sameFigures"), same},
                                {QStringLiteral("ok"), ok}};
            std::printf("%s\n", QJsonDocument(o).toJson(QJsonDocument::Compact).constData());
        } else {
            std::printf("%-40s %7.1f ms %7.1f ms %7.0f ms %10.1f %8s%s\n", qPrintable(op.name), median(fileMs),
                        median(serverMs), op.serverBudget, perOp, same ? "equal" : "DIFFER",
                        ok ? "" : "  OVER BUDGET");
        }
        if (!same)
            std::printf("  file:   %s\n  server: %s\n", qPrintable(fileFigures.left(200)), qPrintable(serverFigures.left(200)));
    }
    // A count stopped while it runs (the search page stops it when a new search starts): how
    // long after the cancel it returns, on a reader connection of its own as the page runs it.
    {
        SearchQuery q = common;
        q.text = QStringLiteral("ຄ່າ");
        for (AppDb *db : {&file, &server}) {
            const auto counter = db->searchCounter(q);
            auto reader = db->openReader();
            auto cancel = reader->canceller();
            std::atomic<bool> interrupted = false;
            QElapsedTimer clock;
            clock.start();
            std::atomic<qint64> returnedAt = -1;
            std::thread counting([&] {
                try {
                    counter(*reader);
                } catch (const sql::Error &e) {
                    interrupted = e.kind == sql::Error::Interrupted;
                }
                returnedAt = clock.elapsed();
            });
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            const qint64 cancelledAt = clock.elapsed();
            cancel->cancel();
            counting.join();
            const double after = interrupted ? double(returnedAt - cancelledAt) : 0;
            const bool ok = after <= 500;
            (ok ? within : over)++;
            const QString name = QStringLiteral("search count cancelled (%1)").arg(db == &file ? QStringLiteral("file") : QStringLiteral("server"));
            if (json)
                std::printf("%s\n", QJsonDocument(QJsonObject{{QStringLiteral("name"), name},
                                                              {QStringLiteral("value"), after},
                                                              {QStringLiteral("budget"), 500},
                                                              {QStringLiteral("ok"), ok}})
                                        .toJson(QJsonDocument::Compact)
                                        .constData());
            else
                std::printf("%-40s %7.1f ms after the cancel (budget 500 ms)%s%s\n", qPrintable(name), after,
                            interrupted ? "" : ", finished before it", ok ? "" : "  OVER BUDGET");
        }
    }
    // The plans the server chose for the journal and the summary's sums, once.
    if (!json) {
        for (const char *sql :
             {"EXPLAIN SELECT id, txn_date, income, expense FROM transactions WHERE account_id=1 AND year=2026 "
              "ORDER BY txn_date, id",
              "EXPLAIN SELECT account_id, SUM(income), SUM(expense) FROM transactions WHERE year=2026 GROUP BY "
              "account_id"}) {
            std::printf("\nbench: server plan of %s\n", sql + 8);
            sql::Stmt plan(server.raw(), sql);
            while (plan.step())
                std::printf("  %s\n", qPrintable(plan.col(0).toText()));
        }
    }
    if (json)
        std::printf("{\"within\":%d,\"over\":%d}\n", within, over);
    else
        std::printf("\nbench: %d within budget, %d over budget (both engines)\n", within, over);
    return over == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char *argv[]) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCommandLineParser cli;
    cli.addHelpOption();
    QCommandLineOption keepOpt(QStringLiteral("keep"),
                               QStringLiteral("Leave the book and the workbooks in DIR."),
                               QStringLiteral("DIR"));
    QCommandLineOption movesOpt(QStringLiteral("movements"),
                                QStringLiteral("Movements in the book (default 1000000)."),
                                QStringLiteral("N"), QStringLiteral("1000000"));
    QCommandLineOption runsOpt(QStringLiteral("runs"),
                               QStringLiteral("Timed runs per operation (default 5)."), QStringLiteral("R"),
                               QStringLiteral("5"));
    QCommandLineOption jsonOpt(QStringLiteral("json"), QStringLiteral("Print one JSON object per row."));
    QCommandLineOption engineOpt(QStringLiteral("engine"),
                                 QStringLiteral("sqlite (every row, the default) or pg (the rows both engines "
                                                "run, side by side, on a server book loaded from the same book)."),
                                 QStringLiteral("ENGINE"), QStringLiteral("sqlite"));
    QCommandLineOption conninfoOpt(QStringLiteral("conninfo"),
                                   QStringLiteral("With --engine pg: libpq's connection text of an empty database "
                                                  "(default: TAVO_BENCH_PG)."),
                                   QStringLiteral("TEXT"));
    QCommandLineOption probeOpt(QStringLiteral("memory-probe"),
                                QStringLiteral("(internal) the memory row's child run."),
                                QStringLiteral("ROOT;YEAR;COMPANY;ACCOUNT;XLSX"));
    probeOpt.setFlags(QCommandLineOption::HiddenFromHelp);
    cli.addOptions({keepOpt, movesOpt, runsOpt, jsonOpt, engineOpt, conninfoOpt, probeOpt});
    cli.process(app);
    if (cli.isSet(probeOpt)) {
        const QStringList a = cli.value(probeOpt).split(u';');
        return memoryProbe(a.value(0), a.value(1).toInt(), a.value(2).toLongLong(), a.value(3).toLongLong(),
                           a.value(4));
    }
    const qint64 movements = qMax<qint64>(1000, cli.value(movesOpt).toLongLong());
    const int runs = qMax(1, cli.value(runsOpt).toInt());

    QTemporaryDir scratch;
    QString root = scratch.path();
    if (cli.isSet(keepOpt)) {
        root = QDir(cli.value(keepOpt)).absolutePath();
        QDir(QDir(root).filePath(QStringLiteral("tavo_accounting_la"))).removeRecursively();
        QDir().mkpath(root);
    }

    std::printf("bench: generating %lld movements in %s\n", static_cast<long long>(movements),
                qPrintable(root));
    std::fflush(stdout);
    Book book;
    qint64 readAccount = 0;
    {
        AppDb db;
        db.init(root);
        const double ms = timeMs([&] { book = generate(db, movements); });
        std::printf("bench: generated in %.0f ms (%lld of the movements are transfer legs)\n", ms,
                    static_cast<long long>(book.transfers * 2));
        // A rate of each foreign currency for every day of the five years.
        QList<ExchangeRate> rates;
        std::mt19937 rng(11);
        for (QDate d(kFirstYear, 1, 1); d <= QDate(kLastYear, 12, 31); d = d.addDays(1))
            for (const auto &[code, base] : {std::pair{"USD", 21000.0}, {"THB", 600.0}, {"CNY", 2950.0}})
                rates << ExchangeRate{0, d.toString(Qt::ISODate), QString::fromLatin1(code),
                                      base + double(rng() % 100000) / 100.0, QStringLiteral("bench")};
        db.importRates(rates);
        // The journal the window reads while the upkeep runs: an account that no row deletes.
        readAccount = db.accountsOf(book.companies.last()).first().id;
    }
    if (cli.value(engineOpt) == QLatin1String("pg")) {
        const QString conninfo =
            cli.isSet(conninfoOpt) ? cli.value(conninfoOpt) : qEnvironmentVariable("TAVO_BENCH_PG");
        if (conninfo.isEmpty()) {
            std::fprintf(stderr, "bench: --engine pg needs --conninfo or TAVO_BENCH_PG\n");
            return 2;
        }
        try {
            return bothEngines(root, conninfo, book, runs, cli.isSet(jsonOpt));
        } catch (const std::exception &e) {
            std::fprintf(stderr, "bench: %s\n", e.what());
            return 2;
        }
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
        const double ref =
            median(repeat(qMin(runs, 3), [&] { referenceJournal(db, book.busyAccount, year); }));
        // A click: the page waits for it.
        rows << Row{QStringLiteral("journal data, busy account"), ours, 150, ref, QString(), true};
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
        rows << Row{
            QStringLiteral("journal page shown, busy account"), median(shown), 300, 0, QString(), true};
    }
    double yearSum = 0; // the fastest single SUM over the year's movements, in ms
    {
        const double ours = median(repeat(runs, [&] { db.summary(year, from, to); }));
        const double ref =
            median(repeat(qMin(runs, 3), [&] { referenceSummary(db, year, from, to, false); }));
        // The physical limit: the fastest single SUM over the year's movements SQLite can run on this
        // schema, whichever form its planner serves best.
        double limit = 1e9;
        for (const char *sql : {"SELECT SUM(income-expense) FROM transactions WHERE year=2026",
                                "SELECT SUM(income-expense) FROM transactions WHERE year=2026 "
                                "AND account_id IN (SELECT id FROM accounts)"})
            limit = qMin(limit, median(repeat(runs, [&] { db.raw().queryReal(sql); })));
        yearSum = limit;
        // Same figures as the reference path.
        const auto a = db.summary(year, from, to);
        const auto b = referenceSummary(db, year, from, to, false);
        bool same = a.size() == b.size();
        // The reference sums every movement; ours keeps transfer legs apart, which adds back up.
        for (int i = 0; same && i < a.size(); ++i)
            same = a[i].accountId == b[i].accountId && a[i].opening == b[i].opening &&
                   (a[i].transfers == 0 ? a[i].income == b[i].income && a[i].expense == b[i].expense
                                        : roundCents(a[i].income - a[i].expense + a[i].transfers) ==
                                              roundCents(b[i].income - b[i].expense));
        rows << Row{QStringLiteral("summary, whole year"),
                    ours,
                    qMin(150.0, 2 * limit),
                    ref,
                    QStringLiteral("%1 x single SUM (%2 ms)%3")
                        .arg(ours / limit, 0, 'f', 2)
                        .arg(limit, 0, 'f', 1)
                        .arg(same ? QString() : QStringLiteral(", FIGURES DIFFER")),
                    same};
    }
    {
        // The two charts, each one statement: the year's months of one currency, and its
        // accounts' year-end balances. Each reads a part of the year's movements: budgeted like
        // the summary, against one SUM over the whole year.
        const double months =
            median(repeat(runs, [&] { db.monthlyFlows(year, QStringLiteral("LAK"), std::nullopt); }));
        rows << Row{QStringLiteral("chart: months, LAK"), months, qMin(150.0, 2 * yearSum), 0,
                    QStringLiteral("%1 x single SUM of the year").arg(months / yearSum, 0, 'f', 2), true};
        const double closings =
            median(repeat(runs, [&] { db.yearEndBalances(year, QStringLiteral("LAK"), std::nullopt); }));
        rows << Row{QStringLiteral("chart: accounts at year end, LAK"), closings, qMin(150.0, 2 * yearSum), 0,
                    QStringLiteral("%1 x single SUM of the year").arg(closings / yearSum, 0, 'f', 2), true};
    }
    {
        // Search: a word in about a fifth of all descriptions (some 200,000 movements), the first
        // page of it in date order, its count, an amount, and two letters (the working year read).
        SearchQuery q;
        q.text = QStringLiteral("ເງິນເດືອນ");
        q.scanYear = year;
        qint64 hits = 0;
        QList<SearchHit> page;
        const double first = median(repeat(runs, [&] { page = db.search(q, 200); }));
        const double count = median(repeat(runs, [&] { hits = db.searchCount(q); }));
        rows << Row{QStringLiteral("search: first 200 of a common word"),
                    first,
                    20,
                    0,
                    QStringLiteral("%1 hits").arg(hits),
                    page.size() == 200 && hits > movements / 8}; // about a fifth of them
        // The count follows the first page, which the person reads meanwhile; it is the text
        // index's own count of the phrase, nothing around it.
        rows << Row{QStringLiteral("search: count of a common word"), count, 250, 0, QString(), true};
        SearchQuery byAmount = q;
        byAmount.text = fmtMoneyFull(page.isEmpty() ? 0 : page.first().txn.income + page.first().txn.expense);
        QList<SearchHit> amountHits;
        rows << Row{QStringLiteral("search: an amount"),
                    median(repeat(runs, [&] { amountHits = db.search(byAmount, 200); })),
                    20,
                    0,
                    QStringLiteral("%1 hits").arg(amountHits.size()),
                    !amountHits.isEmpty()};
        SearchQuery shortText = q;
        shortText.text = QStringLiteral("#9");
        rows << Row{QStringLiteral("search: two characters, working year"),
                    median(repeat(runs, [&] { db.search(shortText, 200); })),
                    100,
                    0,
                    QString(),
                    true};
    }
    {
        // The text index built from nothing on a copy of the book (an older book's first open),
        // and what it adds to the file against the text it indexes.
        const QString copyRoot = copyBook(db, scratch.path(), QStringLiteral("copy-s"));
        AppDb copy;
        copy.init(copyRoot);
        for (const char *sql : {"DROP TRIGGER txn_search_ai", "DROP TRIGGER txn_search_ad",
                                "DROP TRIGGER txn_search_au", "DROP TABLE txn_search"})
            copy.raw().exec(sql);
        // The reference, first, so that the build finds the file's pages no colder than it did:
        // the same text put into a bare trigram index by one statement in one transaction, no
        // view, no progress, no chunks (rolled back).
        auto refTx = std::make_unique<sql::Txn>(copy.raw());
        const double ref = timeMs([&] {
            copy.raw().exec("CREATE VIRTUAL TABLE ref_search USING fts5(voucher_no, description, content='', "
                            "tokenize='trigram')");
            copy.raw().exec("INSERT INTO ref_search(rowid, voucher_no, description) "
                            "SELECT id, voucher_no, description FROM transactions");
        });
        refTx.reset();
        int reports = 0;
        const double build = timeMs(
            [&] { AppDb::buildSpeedIndexes(copy.openWriter(), {}, [&](qint64, qint64) { ++reports; }); });
        const double textBytes = copy.raw().queryReal("SELECT SUM(length(CAST(voucher_no AS BLOB)) + "
                                                      "length(CAST(description AS BLOB))) FROM transactions");
        const double indexBytes = double(copy.searchIndexBytes());
        const double growth = textBytes > 0 ? indexBytes / textBytes : 0;
        rows << Row{
            QStringLiteral("search index build"),
            build,
            2 * ref,
            ref,
            QStringLiteral("%1 x one bare INSERT into a trigram index (budget 2); %2 progress reports; "
                           "the index takes %3 MB = %4 x the indexed text (budget 3)")
                .arg(build / ref, 0, 'f', 2)
                .arg(reports)
                .arg(indexBytes / 1e6, 0, 'f', 0)
                .arg(growth, 0, 'f', 2),
            reports > 2 && growth > 0 && growth < 3};
        QDir(copyRoot).removeRecursively();
    }
    {
        // The checks page: every check over the working year, and over all years.
        QList<BookFinding> found;
        // Large movements without a receipt: about one in a hundred is at or above these.
        for (const Currency &c : currencies())
            db.setReceiptThreshold(c.code, 4950000);
        // The reference: one plain read of every movement's voucher number and amounts, which the
        // checks must all look at (duplicates and gaps run across years).
        const double scan = median(repeat(runs, [&] {
            db.raw().queryReal(
                "SELECT SUM(length(voucher_no)), SUM(income + expense), COUNT(DISTINCT account_id) "
                "FROM transactions");
        }));
        const double one = median(repeat(runs, [&] { found = db.checkBooks(year); }));
        rows << Row{QStringLiteral("checks, working year"),
                    one,
                    3 * scan,
                    scan,
                    QStringLiteral("%1 findings; %2 x a plain read of every movement (budget 3)")
                        .arg(found.size())
                        .arg(one / scan, 0, 'f', 2),
                    true};
        const double all = median(repeat(qMin(runs, 3), [&] { found = db.checkBooks(std::nullopt); }));
        rows << Row{QStringLiteral("checks, all years"),
                    all,
                    3 * scan,
                    scan,
                    QStringLiteral("%1 findings; %2 x a plain read of every movement (budget 3)")
                        .arg(found.size())
                        .arg(all / scan, 0, 'f', 2),
                    true};
    }
    {
        const double ours =
            median(repeat(runs, [&] { db.report(year, from, to, std::nullopt, std::nullopt); }));
        const double ref = median(repeat(qMin(runs, 3), [&] { referenceSummary(db, year, from, to, true); }));
        rows << Row{QStringLiteral("report, whole year"), ours, 150, ref, QString(), true};
    }
    {
        // The same figures in kip, as the pages read them (daily rates for the five years): the
        // summary with the rates of the range's last day; the report with every movement at its
        // own day's rate, one statement per figure set, and the rates it used.
        const double summaryKip = median(repeat(runs, [&] {
            db.summary(year, from, to);
            db.ratesOn(to);
        }));
        rows << Row{QStringLiteral("summary with kip equivalents"), summaryKip, qMin(150.0, 2.5 * yearSum), 0,
                    QStringLiteral("%1 x single SUM (budget 2.5)").arg(summaryKip / yearSum, 0, 'f', 2), true};
        QList<kip::Row> kipRows;
        const double reportKip = median(repeat(runs, [&] {
            const QList<ReportLine> lines = db.report(year, from, to, std::nullopt, std::nullopt);
            kipRows = kip::reportRows(lines, db.kipFlows(year, from, to), db.ratesOn(from), db.ratesOn(to));
            db.ratesInEffect(from, to);
        }));
        const bool known = !kipRows.isEmpty() && kipRows.last().line.known;
        rows << Row{QStringLiteral("report with kip equivalents"), reportKip, 150, 0,
                    QStringLiteral("%1 lines%2").arg(kipRows.size()).arg(known ? QString() : QStringLiteral(", RATES MISSING")),
                    known};
    }
    {
        const double ours = median(repeat(runs, [&] { db.createYear(2027); }));
        const double ref = median(repeat(qMin(runs, 3), [&] { referenceCreateYear(db, 2027); }));
        // Its work is a sum of every movement of the year before, per account: budgeted like the
        // summary, against the fastest single SUM over that year.
        const double limit = median(repeat(runs, [&] {
            db.raw().queryReal("SELECT SUM(income-expense) FROM transactions WHERE year=2026");
        }));
        rows << Row{
            QStringLiteral("createYear(2027)"),
            ours,
            qMin(150.0, 2 * limit),
            ref,
            QStringLiteral("%1 x single SUM (%2 ms)").arg(ours / limit, 0, 'f', 2).arg(limit, 0, 'f', 1),
            true};
        db.raw().exec("DELETE FROM account_years WHERE year=2027");
        db.setCurrentYear(year);
    }
    {
        // A save as the movement dialog makes it, against the bare insert and commit of the same
        // row (the table as it is, indexes and text index included): what the disk makes a commit
        // cost is in both.
        auto movement = [&](const QString &voucher) {
            Txn t;
            t.accountId = book.busyAccount;
            t.year = year;
            t.txnDate = QStringLiteral("2026-12-15");
            t.voucherNo = voucher;
            t.description = QStringLiteral("bench");
            t.income = 1;
            return t;
        };
        // Saves one after another, as the user makes them; then the bare inserts (a movement
        // written past the store between two saves would make the next proposal count again).
        QList<double> ours, bare;
        for (int i = 0; i < runs * 4; ++i)
            ours << timeMs(
                [&] { db.addTxn(movement(db.nextVoucherNo(book.busyCompany, QStringLiteral("C1")))); });
        for (int i = 0; i < runs * 4; ++i) {
            bare << timeMs([&] {
                sql::Stmt st(db.raw(),
                             "INSERT INTO transactions(account_id, year, txn_date, voucher_no, "
                             "description, income, expense, created_at) VALUES(?, ?, ?, ?, ?, 1, 0, '')");
                st.bind(1, static_cast<qint64>(book.busyAccount));
                st.bind(2, year);
                st.bind(3, "2026-12-15");
                st.bind(4, "B-" + std::to_string(i));
                st.bind(5, "bench");
                st.exec();
            });
        }
        const double ref = median(bare);
        rows << Row{
            QStringLiteral("nextVoucherNo + addTxn"),
            median(ours),
            qMin(150.0, 2 * ref),
            ref,
            QStringLiteral("%1 x a bare insert and commit (budget 2)").arg(median(ours) / ref, 0, 'f', 2),
            true};
        db.raw().exec("DELETE FROM transactions WHERE description='bench'");
    }
    {
        // A movement added, changed and deleted through the store, each with its history row in
        // its commit, against the same three calls with the history rows dropped as they are
        // written (a temporary trigger of this connection; the rows' fields are still made), and
        // against bare statements. Then the history of a movement edited many times, and what the
        // history adds to the book per edit.
        Txn t;
        t.accountId = book.busyAccount;
        t.year = year;
        t.txnDate = QStringLiteral("2026-12-16");
        t.voucherNo = QStringLiteral("H-1");
        t.description = QStringLiteral("bench history");
        t.income = 1;
        QList<double> ours, without, bare;
        auto cycle = [&] {
            Txn made = t;
            made.id = db.addTxn(t);
            made.income = 2;
            db.updateTxn(made);
            db.deleteTxn(made.id);
        };
        // Taken in turns, so that what the disk and the machine do meanwhile falls on both.
        for (int i = 0; i < runs * 4; ++i) {
            ours << timeMs(cycle);
            db.raw().exec("CREATE TEMP TRIGGER bench_no_history BEFORE INSERT ON change_history "
                          "BEGIN SELECT RAISE(IGNORE); END");
            without << timeMs(cycle);
            db.raw().exec("DROP TRIGGER bench_no_history");
        }
        for (int i = 0; i < runs * 4; ++i)
            bare << timeMs([&] {
                sql::Stmt add(db.raw(), "INSERT INTO transactions(account_id, year, txn_date, voucher_no, "
                                        "description, income, expense, created_at) VALUES(?, ?, ?, 'H-1', "
                                        "'bench history', 1, 0, '')");
                add.bind(1, static_cast<qint64>(book.busyAccount));
                add.bind(2, year);
                add.bind(3, "2026-12-16");
                add.exec();
                const qint64 id = db.raw().lastInsertId();
                sql::Stmt change(db.raw(), "UPDATE transactions SET row_version=row_version+1, income=2 WHERE id=?");
                change.bind(1, id);
                change.exec();
                sql::Txn tx(db.raw(), sql::Txn::Write);
                sql::Stmt receipts(db.raw(), "DELETE FROM attachments WHERE txn_id=?");
                receipts.bind(1, id);
                receipts.exec();
                sql::Stmt drop(db.raw(), "DELETE FROM transactions WHERE id=?");
                drop.bind(1, id);
                drop.exec();
                tx.commit();
            });
        const double ref = median(without);
        rows << Row{QStringLiteral("addTxn + updateTxn + deleteTxn with history"), median(ours), 1.3 * ref, ref,
                    QStringLiteral("%1 x the same calls without their history rows (budget 1.3); %2 x bare statements")
                        .arg(median(ours) / ref, 0, 'f', 2)
                        .arg(median(ours) / median(bare), 0, 'f', 2),
                    true};

        Txn edited = t;
        edited.id = db.addTxn(t);
        for (int i = 0; i < 50; ++i) {
            edited.income = 10 + i;
            db.updateTxn(edited);
        }
        int versions = 0;
        const double historyMs = median(repeat(runs, [&] { versions = int(db.history(edited.id).size()); }));
        const qint64 rowsWritten = db.raw().queryInt("SELECT COUNT(*) FROM change_history");
        const double bytesPerRow =
            double(db.raw().queryInt("SELECT SUM(LENGTH(before_json) + LENGTH(after_json) + LENGTH(made_at) + "
                                     "LENGTH(kind) + LENGTH(item) + 24) FROM change_history")) /
            qMax<qint64>(1, rowsWritten);
        rows << Row{QStringLiteral("history of a movement"), historyMs, 20, 0,
                    QStringLiteral("%1 versions; a history row holds about %2 bytes: 200,000 edits add about %3 MB to "
                                   "the book")
                        .arg(versions)
                        .arg(bytesPerRow, 0, 'f', 0)
                        .arg(bytesPerRow * 200000 / 1048576.0, 0, 'f', 1),
                    versions == 51};
        db.deleteTxn(edited.id);
    }
    {
        // A transfer saved as its dialog saves it (the voucher proposed, two legs and their link
        // in one commit), against the bare inserts of the same three rows and their commit.
        qint64 to = 0;
        for (const Account &a : db.accountsOf(book.busyCompany))
            if (a.id != book.busyAccount && a.currency == db.accountsOf(book.busyCompany).first().currency && !to)
                to = a.id;
        QList<double> ours, bare;
        QList<qint64> made;
        for (int i = 0; i < runs * 4; ++i) {
            Transfer t;
            t.fromAccountId = book.busyAccount;
            t.toAccountId = to;
            t.amountOut = t.amountIn = 1;
            t.year = year;
            t.txnDate = QStringLiteral("2026-12-15");
            t.description = QStringLiteral("bench transfer");
            ours << timeMs([&] {
                t.voucherNo = db.nextVoucherNo(book.busyCompany, QStringLiteral("C1"));
                db.addTransfer(t);
            });
            made << t.id;
        }
        for (int i = 0; i < runs * 4; ++i) {
            bare << timeMs([&] {
                sql::Txn tx(db.raw());
                sql::Stmt leg(db.raw(), "INSERT INTO transactions(account_id, year, txn_date, voucher_no, "
                                        "description, income, expense, created_at) VALUES(?, ?, ?, ?, "
                                        "'bench transfer', ?, ?, '')");
                qint64 ids[2];
                for (int k = 0; k < 2; ++k) {
                    leg.reset();
                    leg.bind(1, static_cast<qint64>(k ? to : book.busyAccount));
                    leg.bind(2, year);
                    leg.bind(3, "2026-12-15");
                    leg.bind(4, "B-" + std::to_string(i));
                    leg.bind(5, double(k));
                    leg.bind(6, double(1 - k));
                    leg.exec();
                    ids[k] = db.raw().lastInsertId();
                }
                sql::Stmt link(db.raw(), "INSERT INTO transfers(out_txn_id, in_txn_id, from_account_id, "
                                         "to_account_id, year, txn_date, amount_out, amount_in) VALUES(?, ?, ?, ?, "
                                         "?, '2026-12-15', 1, 1)");
                link.bind(1, ids[0]);
                link.bind(2, ids[1]);
                link.bind(3, static_cast<qint64>(book.busyAccount));
                link.bind(4, to);
                link.bind(5, year);
                link.exec();
                tx.commit();
            });
        }
        const double ref = median(bare);
        rows << Row{QStringLiteral("transfer save"),
                    median(ours),
                    5,
                    ref,
                    QStringLiteral("%1 x the bare inserts of its three rows and their commit")
                        .arg(median(ours) / ref, 0, 'f', 2),
                    true};
        for (qint64 id : made)
            db.deleteTransfer(id);
        db.raw().exec("DELETE FROM transfers WHERE out_txn_id IN (SELECT id FROM transactions WHERE "
                      "description='bench transfer')");
        db.raw().exec("DELETE FROM transactions WHERE description='bench transfer'");
    }
    {
        const QString out = cli.isSet(keepOpt)
                                ? QDir(root).filePath(QStringLiteral("cashflow-2026.xlsx"))
                                : QDir(scratch.path()).filePath(QStringLiteral("cashflow-2026.xlsx"));
        auto prompt = [&](const QString &, const QString &, const QString &) {
            return std::optional<QString>(out);
        };
        // Heap in use, sampled at every account while the rows are written: what the export holds.
        // (Pages of the database file mapped for reading belong to the shared page cache.)
        const double heapBefore = heapMb();
        double heapPeak = heapBefore;
        auto sample = [&](int, int) { heapPeak = std::max(heapPeak, heapMb()); };
        const double ms = median(repeat(qMin(runs, 3), [&] {
            ExcelService::exportWorkbook(db, prompt, year, from, to, std::nullopt, sample);
        }));
        const double growthMb = heapPeak - heapBefore;
        const QString refOut = QDir(scratch.path()).filePath(QStringLiteral("reference.xlsx"));
        QList<double> refRuns;
        for (int i = 0; i < qMin(runs, 3); ++i)
            refRuns << referenceWorkbook(db, year, refOut);
        const double ref = median(refRuns);
        QFile::remove(refOut);
        const qint64 cells = db.raw().queryInt("SELECT COUNT(*) FROM transactions WHERE year=2026");
        rows << Row{QStringLiteral("cash-flow workbook 2026, all"),
                    ms,
                    1.6 * ref,
                    ref,
                    QStringLiteral(
                        "%1 movements; %2 x libxlsxwriter alone (budget 1.6); heap growth %3 MB (budget 100)")
                        .arg(cells)
                        .arg(ms / ref, 0, 'f', 2)
                        .arg(growthMb, 0, 'f', 1),
                    growthMb <= 100};
        // Printing: one voucher to PDF; the busy account's year journal to PDF, drawn page by page
        // from the book (its heap sampled as it goes), against the same rows as a workbook.
        {
            const QList<Txn> journal = db.txns(book.busyAccount, year);
            const qint64 last = journal.last().id;
            const QString voucherOut = QDir(scratch.path()).filePath(QStringLiteral("voucher.pdf"));
            const double voucherMs = median(repeat(runs, [&] {
                voucherprint::writePdf(db, voucherOut, {*db.voucherOf(last)}, false);
            }));
            rows << Row{QStringLiteral("voucher PDF"), voucherMs, 150, 0, QString(), QFileInfo(voucherOut).size() > 0};

            Account account;
            for (const Account &a : db.allAccounts())
                if (a.id == book.busyAccount)
                    account = a;
            Company company;
            for (const Company &c : db.companies(false))
                if (c.id == account.companyId)
                    company = c;
            const QDate first(year, 1, 1), lastDay(year, 12, 31);
            const reportprint::Document doc = journalprint::document(company, account, first, lastDay);
            const QString journalOut = QDir(scratch.path()).filePath(QStringLiteral("journal.pdf"));
            const qsizetype count = journal.size();
            const double before = heapMb();
            double peak = before;
            journalprint::JournalRows printed(db, account, year, first, lastDay, {}, count);
            QString failed;
            const double journalMs = timeMs([&] {
                failed = reportprint::writePdf(journalOut, doc, printed, [&](qint64, qint64) {
                    peak = std::max(peak, heapMb());
                    return true;
                });
            });
            const QString refOut = QDir(scratch.path()).filePath(QStringLiteral("journal.xlsx"));
            const double ref = referenceWorkbook(db, year, refOut, book.busyAccount);
            QFile::remove(refOut);
            const double growth = peak - before;
            rows << Row{QStringLiteral("journal PDF, busy account's year"),
                        journalMs,
                        40 * ref,
                        ref,
                        QStringLiteral("%1 movements, %2 KB; %3 x the same rows as a workbook by libxlsxwriter "
                                       "(budget 40); heap growth %4 MB (budget 100)%5")
                            .arg(count)
                            .arg(QFileInfo(journalOut).size() / 1024)
                            .arg(journalMs / ref, 0, 'f', 1)
                            .arg(growth, 0, 'f', 1)
                            .arg(failed.isEmpty() ? QString() : QStringLiteral("; FAILED: ") + failed),
                        growth <= 100 && failed.isEmpty() && printed.closing() == journal.last().balance};
        }
        const QString reportOut = QFileInfo(out).dir().filePath(QStringLiteral("report-2026.xlsx"));
        ExcelService::exportReport([&](const QString &, const QString &,
                                       const QString &) { return std::optional<QString>(reportOut); },
                                   db.report(year, from, to, std::nullopt, std::nullopt), year, from, to);
    }
    {
        // A backup is a copy of the book that is read back whole and on the disk before it is
        // kept: its reference does the same with a plain file copy.
        const QString target = QDir(scratch.path()).filePath(QStringLiteral("backup.db"));
        const double ours = median(repeat(qMin(runs, 3), [&] { db.backupTo(target); }));
        const double ref = median(repeat(qMin(runs, 3), [&] {
            QFile::remove(target);
            QFile::copy(db.dbPath, target);
            QFile copy(target);
            copy.open(QIODevice::ReadWrite);
            ::fsync(copy.handle());
            sql::openSqlite(target, sql::OpenMode::ReadOnly)->queryText("PRAGMA quick_check");
        }));
        // The copy goes page by page through the engine (it is consistent while the window
        // writes), the reference's in one call of the kernel.
        rows << Row{QStringLiteral("backup"),
                    ours,
                    2 * ref,
                    ref,
                    QStringLiteral("%1 x a file copy, synced and read back by quick_check (budget 2)")
                        .arg(ours / ref, 0, 'f', 2),
                    true};
        QFile::remove(target);
    }
    {
        // Peak resident memory of the program on the book: summary, busy journal, an export. In a
        // child process, so that generating the book here does not count; mapped pages do.
        QProcess child;
        const QString xlsx = QDir(scratch.path()).filePath(QStringLiteral("probe.xlsx"));
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--memory-probe"),
                     QStringList{root, QString::number(year), QString::number(book.busyCompany),
                                 QString::number(book.busyAccount), xlsx}
                         .join(u';')});
        child.waitForFinished(-1);
        const QString out = QString::fromUtf8(child.readAllStandardOutput());
        const double mb = out.section(QStringLiteral("peak-rss-kb "), 1).trimmed().toDouble() / 1024.0;
        QFile::remove(xlsx);
        rows << Row{QStringLiteral("peak memory: summary, journal, export"),
                    mb,
                    250,
                    0,
                    QStringLiteral("resident set, mapped pages included"),
                    mb > 0,
                    QStringLiteral("MB")};
    }
    {
        // The complete backup (book and every receipt) against `zip -1` of the same files, then
        // checking and restoring that archive on a copy.
        const QString archive = QDir(scratch.path()).filePath(QStringLiteral("complete.zip"));
        const double heapBefore = heapMb();
        double heapPeak = heapBefore;
        QList<double> ours;
        for (int i = 0; i < qMin(runs, 3); ++i)
            ours << timeMs([&] {
                BackupArchive::write(db, archive,
                                     [&](qint64, qint64) { heapPeak = std::max(heapPeak, heapMb()); });
            });
        const double growth = heapPeak - heapBefore;
        const double ref = zipReference(
            db.dataDir, QDir(scratch.path()).filePath(QStringLiteral("reference.zip")), qMin(runs, 3));
        const qint64 files = QDir(db.attachDir).entryList(QDir::Files).size();
        rows << Row{QStringLiteral("complete backup, %1 receipts").arg(files),
                    median(ours),
                    1.5 * ref,
                    ref,
                    QStringLiteral("%1 x zip -1 (budget 1.5); heap growth %2 MB (budget 100)")
                        .arg(median(ours) / ref, 0, 'f', 2)
                        .arg(growth, 0, 'f', 1),
                    growth <= 100};

        const QString copyRoot = copyBook(db, scratch.path(), QStringLiteral("copy-r"));
        AppDb copy;
        copy.init(copyRoot);
        QList<double> restore;
        for (int i = 0; i < qMin(runs, 3); ++i)
            restore << timeMs([&] {
                BackupArchive::inspect(archive);
                BackupArchive::restoreInto(copy, archive);
            });
        const bool whole = copy.raw().queryInt("SELECT COUNT(*) FROM transactions") ==
                               db.raw().queryInt("SELECT COUNT(*) FROM transactions") &&
                           QDir(copy.attachDir).entryList(QDir::Files).size() == files;
        rows << Row{QStringLiteral("verify + restore of that archive"),
                    median(restore),
                    2 * median(ours),
                    0,
                    QStringLiteral("%1 x the backup (budget 2)%2")
                        .arg(median(restore) / median(ours), 0, 'f', 2)
                        .arg(whole ? QString() : QStringLiteral(", RESTORED BOOK DIFFERS")),
                    whole};
        copy.close();
        QDir(copyRoot).removeRecursively();
        QFile::remove(archive);
    }
    {
        // The safety copy a clear takes first, on a book of 200,000 movements.
        const QString smallRoot = QDir(scratch.path()).filePath(QStringLiteral("small"));
        AppDb small;
        small.init(smallRoot);
        generate(small, qMin<qint64>(movements, 200000));
        // Opened again, as a book is after its upkeep: the generator's one large transaction
        // left all of it in the log.
        small.close();
        small.init(smallRoot);
        const qint64 count = small.raw().queryInt("SELECT COUNT(*) FROM transactions");
        const double ms =
            median(repeat(qMin(runs, 3), [&] { BackupArchive::safetyCopy(small, QStringLiteral("bench")); }));
        const double ref =
            zipReference(small.dataDir, QDir(scratch.path()).filePath(QStringLiteral("small-reference.zip")),
                         qMin(runs, 3));
        rows << Row{QStringLiteral("safety copy, %1 movements").arg(count),
                    ms,
                    1.5 * ref,
                    ref,
                    QStringLiteral("%1 x zip -1 (budget 1.5)").arg(ms / ref, 0, 'f', 2),
                    true};
        small.close();
        QDir(smallRoot).removeRecursively();
    }
    {
        // Destructive, on a copy: an older book without the extra indexes is opened as the program
        // does it: the window is painted and the store open before the indexes are built on a thread.
        const QString copyRoot = copyBook(db, scratch.path(), QStringLiteral("copy-a"));
        {
            AppDb copy;
            copy.init(copyRoot);
            for (const char *name : {"idx_txn_cover", "idx_txn_y", "idx_txn_vno"})
                copy.raw().exec(std::string("DROP INDEX ") + name);
        }
        QElapsedTimer clock;
        clock.start();
        QWidget window;
        window.resize(1280, 800);
        window.show();
        QApplication::processEvents();
        AppDb copy;
        copy.deferSpeedIndexes = true;
        copy.init(copyRoot);
        const double ready = clock.nsecsElapsed() / 1e6;
        // The longest the window's thread went without handling a timer while the indexes were built.
        QElapsedTimer gap;
        gap.start();
        double stall = 0;
        QTimer ticker;
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            stall = std::max(stall, gap.nsecsElapsed() / 1e6);
            gap.restart();
        });
        ticker.start(10);
        const double build = timeMs([&] { prepareSpeedIndexes(copy, &window); });
        ticker.stop();
        const bool built = !copy.speedIndexesMissing();
        rows << Row{
            QStringLiteral("first open without extra indexes"),
            ready,
            300,
            0,
            QStringLiteral(
                "window painted, store open; indexes then built in %1 ms, longest stall %2 ms (budget 100)%3")
                .arg(build, 0, 'f', 0)
                .arg(stall, 0, 'f', 0)
                .arg(built ? QString() : QStringLiteral(", NOT BUILT")),
            built && stall <= 100};

        // Clearing a 200,000-movement year: the call, then the purge between clicks.
        AppDb &cdb = copy;
        const qint64 yearRows = cdb.raw().queryInt("SELECT COUNT(*) FROM transactions WHERE year=2022");
        const double call = timeMs([&] { cdb.clearYearData(2022); });
        const Upkeep purged = upkeepAll(cdb, readAccount, year);
        const bool gone = cdb.raw().queryInt("SELECT COUNT(*) FROM transactions WHERE year=2022") == 0;
        rows << Row{
            QStringLiteral("clearYearData, %1 movements").arg(yearRows),
            call,
            100,
            0,
            QStringLiteral("purged beside the window in %1 ms (%2 steps, %3 ms of work, longest %4 ms); the "
                           "window's longest stall meanwhile %5 ms (budget 30)%6")
                .arg(purged.wall, 0, 'f', 0)
                .arg(purged.steps)
                .arg(purged.stepsMs, 0, 'f', 0)
                .arg(purged.longestStep, 0, 'f', 1)
                .arg(purged.stall, 0, 'f', 1)
                .arg(gone ? QString() : QStringLiteral(", MOVEMENTS LEFT")),
            gone && purged.stall <= 30};

        // Each run deletes another company of about 30,000 movements.
        QList<double> ours, ref, purge;
        int next = 1;
        const qint64 before = cdb.raw().queryInt("SELECT COUNT(*) FROM transactions");
        qint64 deleted = 0;
        for (int i = 0; i < qMin(runs, 5) && next < book.companies.size(); ++i) {
            const qint64 id = book.companies[next++];
            deleted += movementsOf(cdb, id);
            ours << timeMs([&] { cdb.deleteCompany(id); });
            purge << upkeepAll(cdb, readAccount, year).wall;
        }
        const qint64 after = cdb.raw().queryInt("SELECT COUNT(*) FROM transactions");
        for (int i = 0; i < 3 && next < book.companies.size(); ++i)
            ref << timeMs([&] { referenceDeleteCompany(cdb, book.companies[next++]); });
        rows << Row{
            QStringLiteral("deleteCompany, ~%1 movements").arg(deleted / qMax<qsizetype>(1, ours.size())),
            median(ours),
            500,
            median(ref),
            QStringLiteral("then purged in the background in %1 ms%2")
                .arg(median(purge), 0, 'f', 0)
                .arg(before - after == deleted ? QString() : QStringLiteral(", MOVEMENTS LEFT BEHIND")),
            before - after == deleted};
        QDir(copyRoot).removeRecursively();
    }
    {
        // Deleting the busy account (a quarter of the book): the call, then the purge, against the
        // same end reached in one go on another copy: one DELETE of the same rows (receipts, then
        // movements) in one transaction, the text index's segments of deletions merged, and the
        // log copied into the book.
        const QString refRoot = copyBook(db, scratch.path(), QStringLiteral("copy-b"));
        double single = 0, singleDelete = 0;
        qint64 busyRows = 0;
        {
            AppDb copy;
            copy.init(refRoot);
            busyRows = copy.raw().queryInt("SELECT COUNT(*) FROM transactions WHERE account_id=" +
                                           std::to_string(book.busyAccount));
            QElapsedTimer t;
            t.start();
            {
                sql::Txn tx(copy.raw());
                for (const char *sql : {"DELETE FROM attachments WHERE txn_id IN (SELECT id FROM "
                                        "transactions WHERE account_id=?)",
                                        "DELETE FROM transactions WHERE account_id=?"}) {
                    sql::Stmt st(copy.raw(), sql);
                    st.bind(1, static_cast<qint64>(book.busyAccount));
                    st.exec();
                }
                tx.commit();
            }
            singleDelete = t.nsecsElapsed() / 1e6;
            for (bool merged = true; merged;) {
                sql::Txn tx(copy.raw());
                const qint64 before = copy.raw().totalChanges();
                copy.raw().exec("INSERT INTO txn_search(txn_search, rank) VALUES('merge', 2000)");
                tx.commit();
                merged = copy.raw().totalChanges() - before >= 2;
            }
            copy.raw().exec("PRAGMA wal_checkpoint(PASSIVE)");
            single = t.nsecsElapsed() / 1e6;
        }
        QDir(refRoot).removeRecursively();
        const QString copyRoot = copyBook(db, scratch.path(), QStringLiteral("copy-c"));
        AppDb copy;
        copy.init(copyRoot);
        const double call = timeMs([&] { copy.deleteAccount(book.busyAccount); });
        const Upkeep purged = upkeepAll(copy, readAccount, year);
        const bool gone = copy.raw().queryInt("SELECT COUNT(*) FROM transactions WHERE account_id=" +
                                              std::to_string(book.busyAccount)) == 0;
        rows << Row{QStringLiteral("purge of the busy account, %1 movements").arg(busyRows),
                    purged.stall,
                    30,
                    0,
                    QStringLiteral(
                        "the window's longest stall; deleteAccount took %1 ms, the purge's steps %2 ms of "
                        "work = %3 x one DELETE of %4 ms with its index merge and checkpoint, %9 ms in all "
                        "(budget 2), %5 steps, longest %6 ms, %7 ms in all%8")
                        .arg(call, 0, 'f', 1)
                        .arg(purged.stepsMs, 0, 'f', 0)
                        .arg(purged.stepsMs / single, 0, 'f', 2)
                        .arg(singleDelete, 0, 'f', 0)
                        .arg(purged.steps)
                        .arg(purged.longestStep, 0, 'f', 1)
                        .arg(purged.wall, 0, 'f', 0)
                        .arg(gone ? QString() : QStringLiteral(", MOVEMENTS LEFT"))
                        .arg(single, 0, 'f', 0),
                    gone && purged.stepsMs <= 2 * single};
        QDir(copyRoot).removeRecursively();
    }
    {
        // Import of a bank statement: 200,000 CSV rows into the busy account, read and checked
        // (preview), then stored in a copy of the book.
        const int n = 200000;
        const QString csv = QDir(scratch.path()).filePath(QStringLiteral("statement.csv"));
        {
            QFile f(csv);
            f.open(QIODevice::WriteOnly | QIODevice::Truncate);
            QByteArray text = "\xEF\xBB\xBF"
                              "Date,Ref,Description,Income,Expense\n";
            std::mt19937_64 rng(23);
            for (int i = 0; i < n; ++i) {
                const QDate d = QDate(2026, 1, 1).addDays(i * 365 / n);
                const qint64 cents = 100 + qint64(rng() % 500000000);
                const QString amount = fmtAmountExact(cents / 100.0);
                text += fmtDate(d).toUtf8() + ',' + (i % 3 ? QByteArray() : "S-" + QByteArray::number(i)) +
                        ",\"" + QStringLiteral("ໂອນເງິນ ລູກຄ້າ %1, ສາຂາ ວຽງຈັນ").arg(i % 977).toUtf8() + "\",";
                text += (i % 2 ? "\"" + amount.toUtf8() + "\"," : ",\"" + amount.toUtf8() + "\"") + '\n';
                if (text.size() > (1 << 20)) {
                    f.write(text);
                    text.clear();
                }
            }
            f.write(text);
        }
        ImportOptions options = importer::sniff(csv).guess;
        options.accountId = book.busyAccount;
        const double heapBefore = heapMb();
        double heapPeak = heapBefore;
        ImportPlan plan;
        const double preview = median(repeat(qMin(runs, 3), [&] {
            plan = ImportPlan();
            plan = importer::plan(db, options, {},
                                  [&](qint64, qint64) { heapPeak = std::max(heapPeak, heapMb()); });
            importer::proposeVouchers(db, plan, true);
            heapPeak = std::max(heapPeak, heapMb());
        }));
        const double growthMb = heapPeak - heapBefore;
        const bool allRead = plan.rows.size() == n && plan.problems.isEmpty();
        rows << Row{
            QStringLiteral("import preview, %1 CSV rows").arg(n),
            preview,
            1500, // read and checked under a progress window
            0,
            QStringLiteral("%1 rows to store, %2 unreadable; heap growth %3 MB for a %4 MB file (budget 150)")
                .arg(plan.toStore(true))
                .arg(plan.problems.size())
                .arg(growthMb, 0, 'f', 1)
                .arg(QFileInfo(csv).size() / 1048576.0, 0, 'f', 1),
            allRead && growthMb <= 150};
        QList<double> stores;
        double longestSave = 0, longestTidy = 0, tidyTotal = 0;
        bool stored = true, indexedAfter = true;
        for (int i = 0; i < qMin(runs, 2); ++i) {
            const QString copyRoot = copyBook(db, scratch.path(), QStringLiteral("copy-import"));
            AppDb copy;
            copy.init(copyRoot);
            const qint64 before = copy.liveMovementCount(book.busyCompany);
            std::optional<qint64> done;
            stores << timeMs([&] { done = copy.importPlan(plan, true); });
            stored = stored && done == plan.toStore(true) &&
                     copy.liveMovementCount(book.busyCompany) == before + *done;
            // The saves right after an import: work the import put off (merging the text index)
            // must not land on them.
            for (int k = 0; k < 12; ++k)
                longestSave = std::max(longestSave, timeMs([&] {
                                           Txn t;
                                           t.accountId = book.busyAccount;
                                           t.year = year;
                                           t.txnDate = QStringLiteral("2026-12-16");
                                           t.voucherNo =
                                               copy.nextVoucherNo(book.busyCompany, QStringLiteral("C1"));
                                           t.description = QStringLiteral("after the import");
                                           t.income = 1;
                                           copy.addTxn(t);
                                       }));
            // Then the rows' text is indexed beside the window, a step at a time.
            const Upkeep indexed = upkeepAll(copy, readAccount, year);
            longestTidy = std::max(longestTidy, indexed.stall);
            tidyTotal += indexed.wall;
            SearchQuery q;
            q.text = QStringLiteral("ລູກຄ້າ 976, ສາຂາ");
            indexedAfter = indexedAfter && copy.searchCount(q) >= n / 977 &&
                           copy.raw().queryInt("SELECT COUNT(*) FROM txn_search_pending") == 0;
            QDir(copyRoot).removeRecursively();
        }
        // The reference: the same rows inserted one by one in one transaction into a copy of the
        // book as it is (indexes and text index included), with nothing else done.
        QList<double> bare;
        for (int i = 0; i < qMin(runs, 2); ++i) {
            const QString copyRoot = copyBook(db, scratch.path(), QStringLiteral("copy-import-ref"));
            AppDb copy;
            copy.init(copyRoot);
            bare << timeMs([&] {
                sql::Txn tx(copy.raw());
                sql::Stmt ins(copy.raw(),
                              "INSERT INTO transactions(account_id, year, txn_date, voucher_no, "
                              "description, income, expense, created_at) VALUES(?, ?, ?, ?, ?, ?, ?, '')");
                for (const ImportRow &r : plan.rows) {
                    ins.bind(1, static_cast<qint64>(book.busyAccount));
                    ins.bind(2, r.year);
                    ins.bind(3, r.date.toStdString());
                    ins.bind(4, r.voucher.toStdString());
                    ins.bind(5, r.description.toStdString());
                    ins.bind(6, r.income);
                    ins.bind(7, r.expense);
                    ins.exec();
                    ins.reset();
                }
                tx.commit();
            });
            copy.close();
            QDir(copyRoot).removeRecursively();
        }
        const double ref = median(bare);
        // Within the bare inserts and within 3 s: the user waits for this one.
        rows << Row{
            QStringLiteral("import store, %1 rows").arg(n),
            median(stores),
            qMin(ref, 3000.0),
            ref,
            QStringLiteral("%1 x the bare inserts (budget 1, and 3 s); longest of the next saves %2 ms "
                           "(budget 100)%3")
                .arg(median(stores) / ref, 0, 'f', 2)
                .arg(longestSave, 0, 'f', 1)
                .arg(stored ? QString() : QStringLiteral(", ROWS MISSING")),
            stored && longestSave <= 100};
        rows << Row{QStringLiteral("import's text indexed after it"),
                    longestTidy,
                    30,
                    0,
                    QStringLiteral(
                        "the window's longest stall while the rows' text was indexed beside it, in %1 ms%2")
                        .arg(tidyTotal / qMax(1, int(stores.size())), 0, 'f', 0)
                        .arg(indexedAfter ? QString() : QStringLiteral(", ROWS NOT FOUND")),
                    indexedAfter};
        QFile::remove(csv);
    }
    int within = 0, over = 0;
    const bool json = cli.isSet(jsonOpt);
    if (!json)
        std::printf("\n%-40s %10s %10s %14s  %s\n", "operation", "median", "budget", "reference/ours",
                    "notes");
    for (Row &r : rows) {
        const bool ok = r.ms <= r.budget && r.ok;
        (ok ? within : over)++;
        if (json) {
            const QJsonObject o{
                {QStringLiteral("name"), r.name},           {QStringLiteral("value"), r.ms},
                {QStringLiteral("unit"), r.unit},           {QStringLiteral("budget"), r.budget},
                {QStringLiteral("reference"), r.reference}, {QStringLiteral("ok"), ok},
                {QStringLiteral("notes"), r.extra},         {QStringLiteral("movements"), movements}};
            std::printf("%s\n", QJsonDocument(o).toJson(QJsonDocument::Compact).constData());
            continue;
        }
        const QString ratio =
            r.reference > 0 ? QStringLiteral("%1").arg(r.reference / r.ms, 0, 'f', 2) : QStringLiteral("-");
        std::printf("%-40s %7.1f %-2s %7.0f %-2s %14s  %s%s\n", qPrintable(r.name), r.ms, qPrintable(r.unit),
                    r.budget, qPrintable(r.unit), qPrintable(ratio), qPrintable(r.extra),
                    ok ? "" : "  OVER BUDGET");
    }
    if (json)
        std::printf("{\"within\":%d,\"over\":%d}\n", within, over);
    else
        std::printf("\nbench: %d within budget, %d over budget\n", within, over);
    return over == 0 ? 0 : 1;
}
