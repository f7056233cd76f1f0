#include "excel_service.h"

#include "db.h"
#include "db_internal.h"
#include "file_ops.h"
#include "format.h"

#include <algorithm>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QTemporaryFile>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>
#include <xlsxwriter.h>

namespace {
QString tr(const char *text) {
    return QCoreApplication::translate("ExcelService", text);
}

// True when the bytes are well-formed UTF-8 holding only characters a sheet's XML may carry: no
// control character but tab and line breaks, no surrogate, no U+FFFE / U+FFFF. Anything else takes
// the cleaning path (text pasted from other programs can hold all of these).
bool xmlSafeUtf8(const unsigned char *s, int n) {
    for (int i = 0; i < n;) {
        const unsigned c = s[i];
        if (c < 0x80) {
            if (c < 0x20 && c != '\t' && c != '\n' && c != '\r')
                return false;
            ++i;
            continue;
        }
        int len = 0;
        unsigned cp = 0;
        if (c >= 0xC2 && c <= 0xDF)
            len = 2, cp = c & 0x1F;
        else if ((c & 0xF0) == 0xE0)
            len = 3, cp = c & 0x0F;
        else if (c >= 0xF0 && c <= 0xF4)
            len = 4, cp = c & 0x07;
        else
            return false;
        if (i + len > n)
            return false;
        for (int k = 1; k < len; ++k) {
            if ((s[i + k] & 0xC0) != 0x80)
                return false;
            cp = cp << 6 | (s[i + k] & 0x3F);
        }
        if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
            (cp >= 0xD800 && cp <= 0xDFFF) || cp == 0xFFFE || cp == 0xFFFF)
            return false;
        i += len;
    }
    return true;
}

// One open workbook at a temporary path; rows are appended in order. A sheet holds a limited number
// of rows: the rows go on in a next sheet, "name (2)", "name (3)"…, which starts with the page
// heading and, when a block was cut, the block's heading again.
class Sheet {
public:
    Sheet(const QString &tmpPath, const QString &sheetName) : _path(tmpPath), _name(sheetName) {
        lxw_workbook_options opts{};
        opts.constant_memory = LXW_TRUE;
        _wb = workbook_new_opt(QFile::encodeName(tmpPath).constData(), &opts);
        if (!_wb)
            throw ExportError("cannot create workbook " + tmpPath.toStdString());
        _money = workbook_add_format(_wb);
        _plain = workbook_add_format(_wb);
        _rate = workbook_add_format(_wb);
        if (!_money || !_plain || !_rate)
            fail(LXW_ERROR_MEMORY_MALLOC_FAILED);
        format_set_num_format(_money, "#,##0.00");
        format_set_num_format(_rate, "#,##0.######"); // a rate's six decimals shown as typed
        _addWorksheet();
    }
    ~Sheet() {
        if (_wb)
            workbook_close(_wb); // only on failure paths; the file is removed by the caller
    }

    // Rows written at the top of every sheet, and at the top of a next sheet while a block runs on.
    std::function<void(Sheet &)> pageHeading, blockHeading;
    // Rows a sheet can take below its page heading.
    int capacity() const { return int(ExcelService::sheetRowLimit) - _headingRows; }
    int roomLeft() const { return int(ExcelService::sheetRowLimit) - int(_row); }
    int sheets() const { return _sheets; }
    // Goes on in a next sheet, starting with the page heading.
    void nextSheet() {
        _addWorksheet();
        _row = 0;
        _col = 0;
        _writeHeading(pageHeading);
        _headingRows = int(_row);
    }
    // A sheet of its own kind after the others (the rates a report used): its name, no headings.
    // sheets() counts the main sheets only.
    void namedSheet(const QString &name) {
        _ws = workbook_add_worksheet(_wb, name.toUtf8().constData());
        if (!_ws)
            fail(LXW_ERROR_MEMORY_MALLOC_FAILED);
        _row = 0;
        _col = 0;
        pageHeading = nullptr;
        blockHeading = nullptr;
        _headingRows = 0;
        _overflows = false; // a few hundred rows at most: far below a sheet's own limit
    }
    // Writes the page heading on the first sheet.
    void start() {
        _writeHeading(pageHeading);
        _headingRows = int(_row);
    }

    // A row of cells from column A: QString → text (empty → blank cell), double → number.
    Sheet &text(const QString &s) {
        _room();
        const QString clean = ExcelService::cellText(s);
        lxw_error e = clean.isEmpty()
                          ? worksheet_write_blank(_ws, _row, _col, _plain)
                          : worksheet_write_string(_ws, _row, _col, clean.toUtf8().constData(), nullptr);
        check(e);
        ++_col;
        return *this;
    }
    // NUL-terminated UTF-8 straight from the store: written as is when it needs no cleaning.
    Sheet &text(const char *utf8, int size) {
        const bool clean = size < 32767 && xmlSafeUtf8(reinterpret_cast<const unsigned char *>(utf8), size);
        if (!clean || size == 0)
            return text(QString::fromUtf8(utf8, size));
        _room();
        check(worksheet_write_string(_ws, _row, _col, utf8, nullptr));
        ++_col;
        return *this;
    }
    Sheet &number(double v) {
        _room();
        // A non-finite amount cannot be a number cell; it is written as the text the program shows.
        lxw_error e = std::isfinite(v)
                          ? worksheet_write_number(_ws, _row, _col, v, _money)
                          : worksheet_write_string(_ws, _row, _col,
                                                   std::isnan(v) ? "NaN" : (v < 0 ? "-∞" : "∞"), nullptr);
        check(e);
        ++_col;
        return *this;
    }
    Sheet &rate(double v) {
        _room();
        check(worksheet_write_number(_ws, _row, _col, v, _rate));
        ++_col;
        return *this;
    }
    void end() {
        ++_row;
        _col = 0;
    }
    void blank() { text(QString()).end(); }

    void close() {
        lxw_workbook *wb = _wb;
        _wb = nullptr;
        const lxw_error e = workbook_close(wb);
        if (e != LXW_NO_ERROR)
            throw ExportError(_path.toStdString() + ": " + lxw_strerror(e));
    }

private:
    void _addWorksheet() {
        ++_sheets;
        const QString name = _sheets == 1 ? _name : QStringLiteral("%1 (%2)").arg(_name).arg(_sheets);
        _ws = workbook_add_worksheet(_wb, name.toUtf8().constData());
        if (!_ws)
            fail(LXW_ERROR_MEMORY_MALLOC_FAILED);
    }
    void _writeHeading(const std::function<void(Sheet &)> &heading) {
        if (!heading)
            return;
        _inHeading = true;
        heading(*this);
        _inHeading = false;
    }
    // Before the first cell of a row: a full sheet goes on in the next one, with the block's
    // heading when a block is running.
    void _room() {
        if (_col != 0 || _inHeading || !_overflows || _row < ExcelService::sheetRowLimit)
            return;
        nextSheet();
        _writeHeading(blockHeading);
    }
    void check(lxw_error e) {
        if (e != LXW_NO_ERROR)
            fail(e);
    }
    [[noreturn]] void fail(lxw_error e) { throw ExportError(_path.toStdString() + ": " + lxw_strerror(e)); }
    QString _path;
    QString _name;
    int _sheets = 0;
    int _headingRows = 0;
    bool _inHeading = false;
    bool _overflows = true; // rows past the limit go on in a next sheet of the same name
    lxw_workbook *_wb = nullptr;
    lxw_worksheet *_ws = nullptr;
    lxw_format *_money = nullptr;
    lxw_format *_plain = nullptr;
    lxw_format *_rate = nullptr;
    lxw_row_t _row = 0;
    lxw_col_t _col = 0;
};

// Asks for the path, writes the workbook to a temporary file beside it with fill(), then renames it
// over the target. Returns none when the dialog was cancelled.
std::optional<QString> save(const SavePrompt &prompt, const QString &proposedName, const QString &sheetName,
                            const std::function<void(Sheet &)> &fill, int *sheets) {
    const auto chosen = prompt(tr("ບັນທຶກ Excel"), proposedName, QStringLiteral("xlsx"));
    if (!chosen || chosen->isEmpty())
        return std::nullopt;
    const QString target = ExcelService::withXlsxExtension(*chosen);
    if (fileops::isProtected(target))
        throw ExportError(target.toStdString() + ": " + fileops::kProtectedReason);
    const QFileInfo info(target);
    QTemporaryFile tmp(QDir(info.absolutePath()).filePath(QStringLiteral(".%1.XXXXXX").arg(info.fileName())));
    if (!tmp.open())
        throw ExportError(target.toStdString() + ": " + tmp.errorString().toStdString());
    tmp.close();
    try {
        Sheet sheet(tmp.fileName(), sheetName);
        fill(sheet);
        if (sheets)
            *sheets = sheet.sheets();
        sheet.close();
    } catch (const std::exception &e) {
        throw ExportError(target.toStdString() + ": " + e.what()); // the temporary file goes with tmp
    }
    const QString failed = fileops::replaceWith(tmp.fileName(), target);
    if (!failed.isEmpty())
        throw ExportError(target.toStdString() + ": " + failed.toStdString());
    tmp.setAutoRemove(false);
    return target;
}

// The rates figures in kip were converted with, on a sheet of their own.
void writeRatesSheet(Sheet &sh, const QString &from, const QString &to, const QList<ExchangeRate> &rates) {
    sh.namedSheet(tr("ອັດຕາທີ່ໃຊ້"));
    sh.text(tr("ອັດຕາແລກປ່ຽນທີ່ໃຊ້  %1 ~ %2").arg(from, to)).end();
    sh.text(tr("ວັນທີ")).text(tr("ສະກຸນເງິນ")).text(tr("ກີບຕໍ່ໜ່ວຍ")).text(tr("ແຫຼ່ງທີ່ມາ")).end();
    for (const ExchangeRate &r : rates)
        sh.text(r.rateDate).text(r.currency).rate(r.kipPerUnit).text(r.source).end();
}

// Proposed names are only a suggestion in the save dialog, but a folder separator in a company
// name must not turn into a folder.
QString safeName(QString s) {
    for (QChar &c : s)
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.unicode() < 0x20)
            c = QLatin1Char('_');
    return s;
}

// Reads the movements of the listed accounts, in order, on its own read-only connection and
// thread, up to two accounts ahead of the writer: the writer's number formatting and compression
// are the slow part, and the two then overlap. Memory stays bounded by the largest account-year.
class MovementReader {
public:
    struct Move {
        std::string date, voucher, description; // NUL-terminated UTF-8 as stored
        double income = 0, expense = 0;
        qint64 id = 0;
    };

    // hidden: the year's last movement id waiting for the purge (0 when none); the accounts are live.
    // reader: a connection of its own to the book, used on the reader's thread only.
    MovementReader(std::unique_ptr<sql::Conn> reader, std::vector<qint64> accounts, qint64 hidden, int year,
                   const QString &from, const QString &to)
        : _db(std::move(reader)), _accounts(std::move(accounts)), _hidden(hidden), _year(year),
          _from(from.toStdString()), _to(to.toStdString()), _thread([this] { run(); }) {}

    ~MovementReader() {
        {
            std::lock_guard lock(_mutex);
            _stop = true;
        }
        _changed.notify_all();
        _thread.join();
    }

    // The next account's movements; a failure of the reader is thrown here.
    std::vector<Move> next() {
        std::unique_lock lock(_mutex);
        _changed.wait(lock, [this] { return !_ready.empty() || _error; });
        if (_ready.empty())
            std::rethrow_exception(_error);
        std::vector<Move> out = std::move(_ready.front());
        _ready.pop_front();
        _changed.notify_all();
        return out;
    }

private:
    void run() {
        try {
            sql::Conn &db = *_db;
            // Read through a small page cache, not a mapping: every page of the year passes once, and
            // mapped pages would count against the program's memory while they are read.
            sql::Stmt st(db, "SELECT txn_date, voucher_no, description, income, expense, id "
                             "FROM transactions WHERE account_id=? AND year=? "
                             "AND txn_date>=? AND txn_date<=? AND +id>? ORDER BY txn_date, id");
            for (qint64 account : _accounts) {
                std::vector<Move> moves;
                st.reset();
                st.bind(1, static_cast<qint64>(account));
                st.bind(2, _year);
                st.bind(3, _from);
                st.bind(4, _to);
                st.bind(5, static_cast<qint64>(_hidden));
                while (st.step()) {
                    auto real = [](const sql::Value &c) { return c.isNull() ? 0.0 : c.toReal(); };
                    moves.push_back({st.col(0).toStdString(), st.col(1).toStdString(),
                                     st.col(2).toStdString(), real(st.col(3)), real(st.col(4)),
                                     st.col(5).toInt64()});
                }
                std::unique_lock lock(_mutex);
                _changed.wait(lock, [this] { return _ready.size() < 2 || _stop; });
                if (_stop)
                    return;
                _ready.push_back(std::move(moves));
                _changed.notify_all();
            }
        } catch (...) {
            std::lock_guard lock(_mutex);
            _error = std::current_exception();
            _changed.notify_all();
        }
    }

    std::unique_ptr<sql::Conn> _db;
    std::vector<qint64> _accounts;
    qint64 _hidden;
    int _year;
    std::string _from, _to;
    std::mutex _mutex;
    std::condition_variable _changed;
    std::deque<std::vector<Move>> _ready;
    bool _stop = false;
    std::exception_ptr _error;
    std::thread _thread; // last: starts once everything above exists
};
} // namespace

unsigned ExcelService::sheetRowLimit = LXW_ROW_MAX;

QString ExcelService::exportedNotice(const QString &path, int sheets) {
    const QString written = tr("ສົ່ງອອກໄປທີ່: %1").arg(path);
    if (sheets <= 1)
        return written;
    return written + QLatin1Char('\n') + tr("ແຖວຫຼາຍເກີນກວ່າໜຶ່ງແຜ່ນງານຈະບັນຈຸໄດ້: ຂຽນຕໍ່ເປັນ %1 ແຜ່ນງານ.").arg(sheets);
}

QString ExcelService::withXlsxExtension(const QString &path) {
    return path.toLower().endsWith(QLatin1String(".xlsx")) ? path : path + QStringLiteral(".xlsx");
}

QString ExcelService::cellText(const QString &text) {
    QString out;
    out.reserve(text.size());
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        const ushort u = c.unicode();
        if ((u < 0x20 && u != '\t' && u != '\n' && u != '\r') || u == 0xFFFE || u == 0xFFFF)
            continue;
        if (c.isHighSurrogate() && !(i + 1 < text.size() && text[i + 1].isLowSurrogate()))
            continue;
        if (c.isLowSurrogate() && !(i > 0 && text[i - 1].isHighSurrogate()))
            continue;
        out.append(c);
    }
    constexpr int kMax = 32767;
    if (out.size() > kMax) {
        int cut = kMax;
        if (out[cut - 1].isHighSurrogate())
            --cut;
        out.truncate(cut);
    }
    return out;
}

QString ExcelService::workbookFileName(AppDb &db, const QString &from, const QString &to,
                                       std::optional<qint64> companyId) {
    QString part;
    if (companyId) {
        for (const Company &c : db.companies(false))
            if (c.id == *companyId)
                part = QLatin1Char('_') + safeName(c.code.isEmpty() ? c.name : c.code);
    }
    QString f = from, t = to;
    return QStringLiteral("TAVO_Accounting_LA%1_%2_%3.xlsx")
        .arg(part, f.remove(QLatin1Char('-')), t.remove(QLatin1Char('-')));
}

std::optional<QString> ExcelService::exportWorkbook(AppDb &db, const SavePrompt &prompt, int year,
                                                    const QString &from, const QString &to,
                                                    std::optional<qint64> companyId,
                                                    const std::function<void(int, int)> &progress,
                                                    int *sheets) {
    QList<Company> companies = db.companies(false);
    if (companyId)
        companies.removeIf([&](const Company &c) { return c.id != *companyId; });
    const QString label = companies.isEmpty() || !companyId ? tr("ທຸກບໍລິສັດ") : companies.first().name;

    QHash<qint64, double> openings;
    for (const SummaryRow &r : db.summary(year, from, to))
        openings.insert(r.accountId, r.opening);

    QHash<qint64, QList<Account>> accountsByCompany;
    for (const Account &a : db.allAccounts())
        accountsByCompany[a.companyId].append(a);

    // Each company's accounts in the order they are listed: currency, category, name.
    std::vector<std::pair<Company, QList<Account>>> blocks;
    std::vector<qint64> order;
    for (const Company &company : companies) {
        QList<Account> accounts = accountsByCompany.value(company.id);
        std::stable_sort(accounts.begin(), accounts.end(), [](const Account &a, const Account &b) {
            const int ca = currencyIndex(a.currency), cb = currencyIndex(b.currency);
            if (ca != cb)
                return ca < cb;
            const int ra = categoryRank(a.category), rb = categoryRank(b.category);
            if (ra != rb)
                return ra < rb;
            return a.name < b.name;
        });
        for (const Account &a : accounts)
            order.push_back(a.id);
        blocks.emplace_back(company, accounts);
    }
    const int total = int(order.size());

    // Transfer legs keep their income or expense on their row, as in the journal, and name their
    // transfer and the other account in a column of their own; the totals leave them out of
    // income and expense and give their net in that column.
    const QHash<qint64, TransferMark> legs = db.transferLegsDated(year, from, to);
    QHash<qint64, QString> otherName;
    if (!legs.isEmpty()) {
        QHash<qint64, QString> companyNames;
        for (const Company &c : db.companies(false))
            companyNames.insert(c.id, c.name);
        for (auto it = accountsByCompany.cbegin(); it != accountsByCompany.cend(); ++it)
            for (const Account &a : *it)
                otherName.insert(a.id, QStringLiteral("%1 · %2 (%3)").arg(companyNames.value(a.companyId), a.name,
                                                                          a.currency));
    }
    QStringList headings = cashFlowHeadings();
    if (!legs.isEmpty())
        headings << transferHeading();
    // Accounts in other currencies than kip get their figures in kip on a sheet after the
    // movements (the import reads the movements' sheets only), with the rates used.
    const QList<ReportLine> lines = db.report(year, from, to, companyId, std::nullopt);
    const bool foreign = std::any_of(lines.cbegin(), lines.cend(), [](const ReportLine &l) {
        return l.currency != QLatin1String("LAK") &&
               (l.opening != 0 || l.income != 0 || l.expense != 0 || l.hasTransfers);
    });
    QList<kip::Row> kipRows;
    QList<ExchangeRate> ratesUsed;
    if (foreign) {
        kipRows = kip::reportRows(lines, db.kipFlows(year, from, to, companyId), db.ratesOn(from), db.ratesOn(to));
        ratesUsed = db.ratesInEffect(from, to);
    }
    auto fill = [&](Sheet &sh) {
        const QString title = tr("TAVO ZUVA — ກະແສເງິນສົດ (%1)    %2 ~ %3").arg(label, from, to);
        sh.pageHeading = [&](Sheet &s) {
            s.text(title).end();
            s.blank();
        };
        sh.start();
        MovementReader reader(db.raw().openReader(), order, db.hiddenThroughYear(year), year, from, to);
        int done = 0;
        for (const auto &[company, accounts] : blocks) {
            bool written = false;
            std::optional<QString> inProgress;
            double curIncome = 0, curExpense = 0, curClosing = 0, curTransfers = 0;
            auto flushCurrency = [&] {
                if (!inProgress)
                    return;
                const Currency &c = currencyOf(*inProgress);
                sh.text(QString()).text(QString()).text(tr("ລວມ %1 (%2)").arg(c.name, c.code));
                if (legs.isEmpty()) {
                    sh.number(curIncome).number(curExpense).number(roundCents(curClosing)).end();
                } else {
                    sh.number(roundCents(curIncome)).number(roundCents(curExpense)).number(roundCents(curClosing));
                    sh.number(roundCents(curTransfers)).end();
                }
                sh.blank();
                curIncome = curExpense = curClosing = curTransfers = 0;
            };
            for (const Account &a : accounts) {
                if (progress)
                    progress(done++, total);
                const double opening = openings.value(a.id, 0.0);
                const std::vector<MovementReader::Move> moves = reader.next();
                if (opening == 0 && moves.empty())
                    continue;
                if (inProgress != a.currency) {
                    flushCurrency();
                    inProgress = a.currency;
                }
                // An account's block stays on one sheet when one can hold it: title, headings,
                // opening, movements, total and a blank row (and the company's line before the first).
                const qint64 blockRows = qint64(moves.size()) + 5 + (written ? 0 : 1);
                if (blockRows > sh.roomLeft() && blockRows <= sh.capacity())
                    sh.nextSheet();
                if (!written) {
                    // A name that ends in "(…)" gets its (empty) code written too, so that it
                    // reads back as a name and not as a name and a code.
                    sh.text(company.code.isEmpty() && !company.name.trimmed().endsWith(u')')
                                ? QStringLiteral("▮ %1").arg(company.name)
                                : QStringLiteral("▮ %1 (%2)").arg(company.name, company.code))
                        .end();
                    written = true;
                }
                const Currency &cur = currencyOf(a.currency);
                const QString accountTitle =
                    QStringLiteral("【%1 %2】 %3 · %4").arg(cur.name, cur.code, a.name, catLabel(a.category));
                sh.blockHeading = [&](Sheet &s) {
                    s.text(accountTitle).end();
                    for (const QString &heading : headings)
                        s.text(heading);
                    s.end();
                };
                sh.blockHeading(sh);
                sh.text(QString()).text(QString()).text(openingLabel());
                sh.text(QString()).text(QString()).number(roundCents(opening)).end();
                double running = opening, income = 0, expense = 0, transfers = 0;
                for (const MovementReader::Move &m : moves) {
                    running += m.income - m.expense;
                    const auto leg = legs.constFind(m.id);
                    if (leg == legs.cend()) {
                        income += m.income;
                        expense += m.expense;
                    } else {
                        transfers += m.income - m.expense;
                    }
                    sh.text(m.date.c_str(), int(m.date.size()));
                    sh.text(m.voucher.c_str(), int(m.voucher.size()));
                    sh.text(m.description.c_str(), int(m.description.size()));
                    sh.number(m.income).number(m.expense).number(roundCents(running));
                    if (leg != legs.cend())
                        sh.text(QStringLiteral("T%1 %2 %3")
                                    .arg(leg->transferId)
                                    .arg(leg->outgoing ? QStringLiteral("→") : QStringLiteral("←"),
                                         otherName.value(leg->otherAccountId)));
                    sh.end();
                }
                sh.text(QString()).text(QString()).text(accountTotalLabel());
                if (legs.isEmpty()) {
                    sh.number(income).number(expense).number(roundCents(running)).end();
                } else {
                    sh.number(roundCents(income)).number(roundCents(expense)).number(roundCents(running));
                    sh.number(roundCents(transfers)).end();
                }
                sh.blockHeading = nullptr;
                sh.blank();
                curIncome += income;
                curExpense += expense;
                curTransfers += transfers;
                curClosing += running;
            }
            flushCurrency();
            if (written)
                sh.blank();
        }
        if (!foreign)
            return;
        sh.namedSheet(tr("ທຽບເທົ່າກີບ"));
        sh.text(tr("ທຽບເທົ່າກີບ (%1)    %2 ~ %3").arg(label, from, to)).end();
        sh.text(tr("ບໍລິສັດ")).text(tr("ບັນຊີ")).text(tr("ສະກຸນເງິນ")).text(tr("ຍອດຕົ້ນງວດ (ກີບ)"));
        sh.text(tr("ລາຍຮັບ (ກີບ)")).text(tr("ລາຍຈ່າຍ (ກີບ)")).text(tr("ໂອນເຂົ້າ/ອອກ (ກີບ)"));
        sh.text(tr("ຜົນຕ່າງອັດຕາແລກປ່ຽນ")).text(tr("ຍອດທ້າຍງວດ (ກີບ)")).end();
        for (const kip::Row &r : kipRows) {
            const Currency &cur = currencyOf(r.currency);
            if (r.kind == kip::Row::Account)
                sh.text(r.companyName).text(r.accountName);
            else
                sh.text(r.kind == kip::Row::GrandTotal ? tr("ລວມທັງໝົດເປັນກີບ") : tr("ລວມ %1 (%2)").arg(cur.name, cur.code))
                    .text(QString());
            sh.text(r.currency);
            const kip::Line &k = r.line;
            for (double v : {k.opening, k.income, k.expense, k.transfers, k.difference, k.closing})
                k.known ? sh.number(v) : sh.text(tr("ບໍ່ມີອັດຕາ"));
            sh.end();
        }
        writeRatesSheet(sh, from, to, ratesUsed);
    };
    // Store reads above throw DbError; failures while writing (reader thread included) become ExportError.
    return save(prompt, workbookFileName(db, from, to, companyId), cashFlowSheet(), fill, sheets);
}

QString ExcelService::cashFlowSheet() {
    return tr("ກະແສເງິນສົດ");
}

QStringList ExcelService::cashFlowHeadings() {
    return {tr("ວັນທີ"), tr("ໃບບິນເລກທີ"), tr("ລາຍລະອຽດ"), tr("ລາຍຮັບ"), tr("ລາຍຈ່າຍ"), tr("ຍອດເຫຼືອ")};
}

QString ExcelService::openingLabel() {
    return tr("ຍອດຍົກມາ (ຕົ້ນງວດ)");
}

QString ExcelService::accountTotalLabel() {
    return tr("ລວມບັນຊີ");
}

QString ExcelService::transferHeading() {
    return tr("ໂອນ");
}

std::optional<QString> ExcelService::exportReport(const SavePrompt &prompt, const QList<ReportLine> &lines,
                                                  int year, const QString &from, const QString &to,
                                                  const QList<kip::Row> &kipRows, const QList<ExchangeRate> &ratesUsed) {
    // Transfers between own accounts get their own column, only when the report holds one: a
    // book without transfers writes what it always wrote.
    const bool transfers = std::any_of(lines.cbegin(), lines.cend(), [](const ReportLine &l) { return l.hasTransfers; });
    // The kip columns beside each line, then each currency's total and the grand total, as the page.
    const bool inKip = !kipRows.isEmpty();
    auto kipCells = [&](Sheet &sh, const kip::Row &r) {
        const kip::Line &k = r.line;
        for (double v : {k.opening, k.income, k.expense}) // clang-format keeps the columns in order
            k.known ? sh.number(v) : sh.text(tr("ບໍ່ມີອັດຕາ"));
        if (transfers)
            k.known ? sh.number(k.transfers) : sh.text(tr("ບໍ່ມີອັດຕາ"));
        for (double v : {k.difference, k.closing})
            k.known ? sh.number(v) : sh.text(tr("ບໍ່ມີອັດຕາ"));
    };
    auto fill = [&](Sheet &sh) {
        sh.pageHeading = [&](Sheet &s) {
            s.text(tr("ລາຍງານ  ປີ %1  %2 ~ %3").arg(year).arg(from, to)).end();
            s.text(tr("ບໍລິສັດ")).text(tr("ບັນຊີ")).text(tr("ສະກຸນເງິນ")).text(tr("ຍອດຕົ້ນງວດ"));
            s.text(tr("ລາຍຮັບ")).text(tr("ລາຍຈ່າຍ"));
            if (transfers)
                s.text(tr("ໂອນເຂົ້າ/ອອກ"));
            s.text(tr("ຍອດທ້າຍງວດ"));
            if (inKip) {
                s.text(tr("ຍອດຕົ້ນງວດ (ກີບ)")).text(tr("ລາຍຮັບ (ກີບ)")).text(tr("ລາຍຈ່າຍ (ກີບ)"));
                if (transfers)
                    s.text(tr("ໂອນເຂົ້າ/ອອກ (ກີບ)"));
                s.text(tr("ຜົນຕ່າງອັດຕາແລກປ່ຽນ")).text(tr("ຍອດທ້າຍງວດ (ກີບ)"));
            }
            s.end();
        };
        sh.start();
        for (int i = 0; i < lines.size(); ++i) {
            const ReportLine &l = lines[i];
            sh.text(l.companyName).text(l.accountName).text(l.currency);
            sh.number(roundCents(l.opening)).number(l.income).number(l.expense);
            if (transfers)
                sh.number(l.transfers);
            sh.number(roundCents(l.closing()));
            if (inKip && i < kipRows.size())
                kipCells(sh, kipRows[i]);
            sh.end();
        }
        if (!inKip)
            return;
        // Totals in kip are the sums of the lines above them.
        sh.blank();
        for (const kip::Row &r : kipRows) {
            if (r.kind == kip::Row::Account)
                continue;
            const Currency &cur = currencyOf(r.currency);
            sh.text(r.kind == kip::Row::GrandTotal ? tr("ລວມທັງໝົດເປັນກີບ") : tr("ລວມ %1 (%2)").arg(cur.name, cur.code));
            sh.text(QString()).text(r.kind == kip::Row::GrandTotal ? QStringLiteral("LAK") : r.currency);
            for (int c = 0; c < (transfers ? 5 : 4); ++c)
                sh.text(QString());
            kipCells(sh, r);
            sh.end();
        }
        writeRatesSheet(sh, from, to, ratesUsed);
    };
    return save(prompt, tr("ລາຍງານ_%1.xlsx").arg(year), tr("ລາຍງານ"), fill, nullptr);
}

std::optional<QString> ExcelService::exportFindings(const SavePrompt &prompt,
                                                    const QList<BookFinding> &findings,
                                                    const QString &scope) {
    auto fill = [&](Sheet &sh) {
        sh.pageHeading = [&](Sheet &s) {
            s.text(tr("ກວດບັນຊີ  %1").arg(scope)).end();
            s.text(tr("ການກວດ")).text(tr("ບໍລິສັດ")).text(tr("ບັນຊີ")).text(tr("ສະກຸນເງິນ")).text(tr("ວັນທີ"));
            s.text(tr("ເລກທີ")).text(tr("ຈຳນວນເງິນ")).text(tr("ລາຍລະອຽດ")).end();
        };
        sh.start();
        for (const BookFinding &f : findings) {
            sh.text(findingLabel(f.kind))
                .text(f.companyName)
                .text(f.accountName)
                .text(f.currency)
                .text(f.date);
            sh.text(f.voucher);
            if (f.kind == BookFinding::UnnamedReceiptFile || f.kind == BookFinding::RateMissing)
                sh.text(QString());
            else
                sh.number(f.amount);
            sh.text(findingText(f)).end();
        }
    };
    return save(prompt, tr("ກວດບັນຊີ.xlsx"), tr("ກວດບັນຊີ"), fill, nullptr);
}
