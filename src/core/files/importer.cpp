/*
 * Turns a table file, or the program's own cash-flow workbook, into a plan of movements for the
 * book. sniff reads the first rows and guesses the options; plan then reads the file with those
 * options and takes one of two routes, planRows for a table with chosen columns or planOwnWorkbook
 * for the known layout. Both routes finish by marking rows the book seems to hold already. Later
 * steps work on the finished plan: proposeVouchers fills in missing numbers and compareBalances
 * checks the file's running balance. A fault of the whole file throws ImportError, while a fault
 * of one row becomes an ImportProblem and reading goes on.
 */
#include "importer.h"

#include "db.h"
#include "excel_service.h"
#include "format.h"
#include "models.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <QRegularExpression>
#include <QMap>
#include <QSet>
#include <cmath>
#include <cstdio>

namespace {

// These are free functions with no QObject class to supply a translation context, so the context
// "Import" is named here once for the texts below.
QString tr(const char *text) { return QCoreApplication::translate("Import", text); }

// The first cell of the workbook's title row. Captures 2 to 4 are the year, month and day the
// period starts on, which planOwnWorkbook uses. sniff also matches it to recognise the workbook,
// so the four blanks before the date and the dash must stay exactly as the workbook has them.
const QRegularExpression kTitle(QStringLiteral("^TAVO ZUVA — ກະແສເງິນສົດ \\((.*)\\)    (\\d{4})-(\\d{2})-(\\d{2}) ~ "
                                               "(\\d{4}-\\d{2}-\\d{2})$"));
// An account block's title. Capture 2 is the currency code, 3 the account's name and 4 the
// category label. The last part may hold no "·", so an account name that contains " · " itself
// still splits at the last one.
const QRegularExpression kAccountTitle(QStringLiteral("^【(.+) ([A-Z]{3})】 (.*) · ([^·]*)$"));

// yyyy-MM-dd without a format string: one per imported row.
QString isoDate(const QDate &d) {
    // Exactly ten characters are taken from the buffer, so the year must have four digits. The
    // fixed width also lets dates be compared as text, which compareBalances relies on.
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", d.year(), d.month(), d.day());
    return QString::fromLatin1(buf, 10);
}

bool isWorkbookFile(const QString &path) {
    // The suffix alone decides, in either case: "Book.XLSX" is a workbook, and a file with another
    // suffix, .xls included, goes to the text reader.
    return QFileInfo(path).suffix().compare(QLatin1String("xlsx"), Qt::CaseInsensitive) == 0;
}

QString cellText(const ImportCells &cells, int column) {
    // Column -1 stands for a column that was not chosen, and rows may be shorter than the heading;
    // both give empty text instead of an index out of range.
    return column >= 0 && column < cells.size() ? cells[column].text.trimmed() : QString();
}

bool blankRow(const ImportCells &cells) {
    // A formula without a stored value keeps its row from counting as blank, so the row gets as
    // far as the check that reports it instead of vanishing silently.
    for (const ImportCell &c : cells)
        if (!c.text.trimmed().isEmpty() || c.noValue)
            return false;
    return true;
}

// Reads the rows of a file, workbook or text, in order.
void readRows(const QString &path, QChar delimiter, const RowSink &sink,
              const std::function<void(qint64, qint64)> &progress = {}) {
    if (isWorkbookFile(path)) {
        // Only the first sheet is read on this route. The program's own workbook, which may run
        // over several sheets, does not pass through here but opens its own reader in
        // planOwnWorkbook.
        XlsxReader book(path);
        book.readSheet(0, sink, progress);
    } else {
        CsvReader(path, delimiter).read(sink, progress);
    }
}

// What makes two movements look the same: date, amounts to the cent and description.
struct MovementKey {
    QString date;
    // Whole cents, because doubles that print alike may differ in their last bits: 0.1 + 0.2 and
    // 0.3 both become 30 here and so compare equal.
    qint64 income, expense;
    QString description;
    MovementKey(const QString &d, double in, double out, const QString &text)
        : date(d), income(std::llround(in * 100)), expense(std::llround(out * 100)), description(text.trimmed()) {}
    bool operator==(const MovementKey &) const = default;
};
// Has to cover the same fields as operator==. It stands beside MovementKey in the same namespace
// so that QHash finds it by argument lookup.
size_t qHash(const MovementKey &k, size_t seed = 0) {
    return qHashMulti(seed, k.date, k.income, k.expense, k.description);
}

// Goes backwards from the label shown to the stored category by comparing it with catLabel of each
// known one. An unknown label gives an empty string, which planOwnWorkbook takes as an unusable
// account title.
QString categoryFromLabel(const QString &label) {
    for (const char *c : {"cash", "bank", "other"})
        if (catLabel(QLatin1String(c)) == label)
            return QLatin1String(c);
    return {};
}

// Words a heading may use for each column, lower case; short words must match whole.
int guessColumn(const QStringList &names, std::initializer_list<const char *> words, const QList<int> &taken) {
    // The leftmost free column that fits any of the words wins; the order of the words does not
    // matter. Words under four characters must equal the whole heading, otherwise "in" would claim
    // a column named "running balance". Returns -1 when nothing fits.
    for (int i = 0; i < names.size(); ++i) {
        if (taken.contains(i))
            continue;
        const QString n = names[i].trimmed().toLower();
        for (const char *w : words) {
            const QString word = QString::fromUtf8(w);
            if (n == word || (word.size() >= 4 && n.contains(word)))
                return i;
        }
    }
    return -1;
}

// The proposals for rows without a voucher, numbered on per company as the journal would.
struct Numbering {
    // count is the number of movements the book holds for the company and lastProposed the last
    // number given out in this run; the next candidate is one past the larger of the two. used
    // holds full voucher texts, from the book and from the file, that may not be proposed again.
    qint64 count = 0;
    qint64 lastProposed = 0;
    QString prefix;
    QSet<QString> used;
};

} // namespace

QList<int> ImportPlan::years() const {
    // Each year once, in rising order. The set removes repeats but has no order of its own, hence
    // the sort.
    QSet<int> set;
    for (const ImportRow &r : rows)
        set.insert(r.year);
    QList<int> out(set.begin(), set.end());
    std::sort(out.begin(), out.end());
    return out;
}

namespace importer {

// Names a form for the message about mixed dates. None gives empty text and does not come up
// there, since planRows records a form only for rows whose date was read.
QString dateFormName(DateForm form) {
    switch (form) {
    case DateForm::Iso:
        return QStringLiteral("YYYY-MM-DD");
    case DateForm::SlashDmy:
        return QStringLiteral("DD/MM/YYYY");
    case DateForm::DashDmy:
        return QStringLiteral("DD-MM-YYYY");
    case DateForm::Serial:
        return tr("ເລກວັນທີຂອງ Excel");
    case DateForm::None:
        break;
    }
    return {};
}

// Tells two failures apart: no date with a form other than None means the writing was recognised
// but the day does not exist or lies in a year the book does not take, as with "2024-02-30"; None
// means the text is no date at all. The form is what planRows later uses to find files that mix
// ways of writing.
std::pair<std::optional<QDate>, DateForm> readDate(const QString &text, bool numberCell, bool date1904) {
    // A time of day after the date is accepted and dropped. The patterns are static so that they
    // are compiled once and not for each row.
    static const QRegularExpression iso(
        QStringLiteral("^(\\d{4})-(\\d{1,2})-(\\d{1,2})(?:[ T]\\d{1,2}:\\d{2}(?::\\d{2}(?:\\.\\d+)?)?)?$"));
    // Day first, always: "03/04/2024" is 3 April. The \2 demands the same separator twice, so
    // "03/04-2024" is refused.
    static const QRegularExpression dmy(
        QStringLiteral("^(\\d{1,2})([/-])(\\d{1,2})\\2(\\d{4})(?: \\d{1,2}:\\d{2}(?::\\d{2})?)?$"));
    // At most seven digits, so a text such as "20240115" is not taken for a day count.
    static const QRegularExpression serial(QStringLiteral("^\\d{1,7}(?:\\.\\d+)?$"));
    const QString t = text.trimmed();
    auto bookable = [](const QDate &d) -> std::optional<QDate> {
        if (d.isValid() && AppDb::isBookableYear(d.year()))
            return d;
        return std::nullopt;
    };
    // The usual forms, read without a pattern: most files have one date per row.
    if (t.size() == 10) {
        // Reads n digits from a position, or gives -1 when another character is among them; the
        // caller then falls through to the patterns below. The length check around this block is
        // what makes the fixed positions valid.
        auto digits = [&](int at, int n) {
            int v = 0;
            for (int i = at; i < at + n; ++i) {
                const char16_t c = t[i].unicode();
                if (c < u'0' || c > u'9')
                    return -1;
                v = v * 10 + (c - u'0');
            }
            return v;
        };
        if (t[4] == u'-' && t[7] == u'-') {
            const int y = digits(0, 4), m = digits(5, 2), d = digits(8, 2);
            if (y >= 0 && m >= 0 && d >= 0)
                return {bookable(QDate(y, m, d)), DateForm::Iso};
        } else if ((t[2] == u'/' || t[2] == u'-') && t[5] == t[2]) {
            const int d = digits(0, 2), m = digits(3, 2), y = digits(6, 4);
            if (y >= 0 && m >= 0 && d >= 0)
                return {bookable(QDate(y, m, d)), t[2] == u'/' ? DateForm::SlashDmy : DateForm::DashDmy};
        }
    }
    if (QRegularExpressionMatch m = iso.match(t); m.hasMatch())
        return {bookable(QDate(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt())), DateForm::Iso};
    if (QRegularExpressionMatch m = dmy.match(t); m.hasMatch())
        return {bookable(QDate(m.captured(4).toInt(), m.captured(3).toInt(), m.captured(1).toInt())),
                m.captured(2) == QLatin1String("/") ? DateForm::SlashDmy : DateForm::DashDmy};
    // A number cell is judged as a serial whatever its value, a text only when it has the shape of
    // one. The date patterns come first, so a serial is the last thing tried.
    if ((numberCell || serial.match(t).hasMatch()) && !t.isEmpty()) {
        bool ok = false;
        const double v = t.toDouble(&ok);
        // A workbook in the 1904 system counts from 1 January 1904 (0), with no day that never was.
        if (date1904 && numberCell) {
            // Written as a negated range so that a NaN, for which every comparison is false, is
            // refused as well. The base day itself is 0 here, so 43830 gives 2024-01-01.
            if (!ok || !(v >= 0 && v < 2957003))
                return {std::nullopt, DateForm::Serial};
            return {bookable(QDate(1904, 1, 1).addDays(qint64(v))), DateForm::Serial};
        }
        // 1 = 1900-01-01; the 1900 system counts a 29 February 1900 that never was (serial 60).
        if (!ok || !(v >= 1 && v < 2958466) || int(v) == 60)
            return {std::nullopt, DateForm::Serial};
        const int n = int(v);
        // Two base days step over the missing day: 59 from 1899-12-31 is 1900-02-28, and 61 from
        // 1899-12-30 is 1900-03-01. A present-day value such as 45292 gives 2024-01-01.
        return {bookable(n < 60 ? QDate(1899, 12, 31).addDays(n) : QDate(1899, 12, 30).addDays(n)), DateForm::Serial};
    }
    return {std::nullopt, DateForm::None};
}

// Takes the text apart from the outside in: currency mark, then sign, then the figure itself.
// Empty text is 0 and not a failure, because a statement leaves the income or the expense cell of
// a row empty; nullopt means there was text that is no amount. When currency is given, it is
// written only if a mark was found.
std::optional<double> readAmount(const QString &text, NumberStyle style, QString *currency) {
    QString t = text.trimmed();
    if (t.isEmpty())
        return 0.0;
    auto isDigit = [](QChar c) { return c >= u'0' && c <= u'9'; };
    // A currency code or symbol before or after the figure.
    const bool bare = isDigit(t.front()) && isDigit(t.back());
    for (const Currency &c : bare ? QList<Currency>() : currencies()) {
        for (const QString &mark : {c.code, c.symbol, c.name}) {
            if (t.startsWith(mark, Qt::CaseInsensitive) || t.endsWith(mark, Qt::CaseInsensitive)) {
                // With a currency coded LAK, "1,000 LAK" becomes "1,000" and LAK is reported. The
                // trim after it matters, since a blank left at the end would be read as a group
                // mark.
                t = t.startsWith(mark, Qt::CaseInsensitive) ? t.mid(mark.size()) : t.left(t.size() - mark.size());
                t = t.trimmed();
                if (currency)
                    *currency = c.code;
                break;
            }
        }
    }
    bool negative = false;
    // Brackets mean a negative amount in bookkeeping, so "(250)" is -250. The sign inside is
    // looked at afterwards and flips the result again.
    if (t.startsWith(u'(') && t.endsWith(u')')) {
        negative = true;
        t = t.mid(1, t.size() - 2).trimmed();
    }
    // Both the keyboard hyphen and the Unicode minus sign U+2212 count. A minus after the figure,
    // as in "250-", is handled below.
    if (t.startsWith(u'-') || t.startsWith(QChar(0x2212))) {
        negative = !negative;
        t = t.mid(1).trimmed();
    } else if (t.startsWith(u'+')) {
        t = t.mid(1).trimmed();
    } else if (t.endsWith(u'-')) {
        negative = !negative;
        t.chop(1);
    }
    // One pass over the figure: digits in groups of three after the first (so "1,5" is not
    // fifteen), blanks allowed as group marks, at most two decimals.
    const QChar group = style == NumberStyle::PointDecimal ? u',' : u'.';
    const QChar point = style == NumberStyle::PointDecimal ? u'.' : u',';
    QByteArray digits;
    digits.reserve(t.size() + 1);
    // groupLen counts the digits since the last group mark. decimals is -1 until the decimal mark
    // is met and then counts the digits after it, so it also tells which part of the figure the
    // loop is in.
    int groupLen = 0, decimals = -1;
    bool grouped = false;
    for (QChar c : std::as_const(t)) {
        if (isDigit(c)) {
            digits.append(char(c.unicode()));
            if (decimals >= 0 && ++decimals > 2)
                return std::nullopt;
            if (decimals < 0 && ++groupLen > 3 && grouped)
                return std::nullopt;
        } else if (decimals < 0 && (c == group || c == u' ' || c == QChar(0x00A0) || c == QChar(0x202F))) {
            // No digits before the mark refuses ",500" and "1,,000"; later groups need exactly
            // three digits, and the first at most three, so "1234,567" fails as well. The
            // non-breaking blanks U+00A0 and U+202F are let through because they are used as group
            // marks.
            if (groupLen == 0 || (grouped && groupLen != 3) || (!grouped && groupLen > 3))
                return std::nullopt;
            grouped = true;
            groupLen = 0;
        } else if (c == point && decimals < 0) {
            // The last group before the decimal mark must be complete: "1,234.50" passes with
            // three digits, "1,23.50" does not.
            if (grouped && groupLen != 3)
                return std::nullopt;
            digits.append('.');
            decimals = 0;
        } else {
            return std::nullopt;
        }
    }
    // The same test for a figure without decimals, whose last group is ended by the end of the
    // text. This is where "1,5" in point style is refused: a group was opened and holds one digit.
    if (decimals < 0 && grouped && groupLen != 3)
        return std::nullopt;
    // A mark with no decimals after it ("5.") and a text that had only a currency or a sign are
    // refused, not read as whole numbers or zero.
    if (decimals == 0 || digits.isEmpty() || digits == ".")
        return std::nullopt;
    bool ok = false;
    const double v = digits.toDouble(&ok); // the nearest double, whatever the system's locale
    if (!ok)
        return std::nullopt;
    // Tested on the size of the amount, before the sign is put back.
    if (!AppDb::isBookableAmount(v))
        return std::nullopt;
    return negative ? -v : v;
}

namespace {
// A number cell's value to whole cents; a value with more (0.125, not a float leftover such as
// 0.30000000000000004) is no amount of money.
std::optional<double> numberCellAmount(const QString &text) {
    bool ok = false;
    const double v = text.toDouble(&ok);
    if (!ok || !AppDb::isBookableAmount(v))
        return std::nullopt;
    const double cents = v * 100;
    if (std::fabs(cents - std::round(cents)) > 1e-6 * std::max(1.0, std::fabs(cents)) && std::fabs(cents) < 1e13)
        return std::nullopt;
    return roundCents(v);
}

std::optional<double> amountOf(const ImportCell &cell, NumberStyle style, QString *currency) {
    // A number cell already holds a value, so neither the number style nor a currency mark applies
    // and currency is left alone. A cell the row does not have arrives here as an empty text cell
    // and counts as 0.
    if (cell.number)
        return numberCellAmount(cell.text);
    return readAmount(cell.text, style, currency);
}
} // namespace

// Reads only as many rows as a guess needs. headingLine above 0 means the user has said which line
// holds the headings, and the search for them is skipped.
ImportSniff sniff(const QString &path, QChar delimiter, qint64 headingLine) {
    ImportSniff s;
    s.workbook = isWorkbookFile(path);
    QList<ImportCells> rows;
    auto take = [&](qint64 line, const ImportCells &cells) {
        if (!blankRow(cells)) {
            rows << cells;
            s.firstLines << line;
        }
        return rows.size() < (headingLine > 0 ? 21 + headingLine : 21);
    };
    if (s.workbook) {
        XlsxReader book(path);
        book.readSheet(0, take);
        // Both the sheet's name and its title must fit, as a foreign workbook may share the name.
        // The emptiness test has to stand before rows.first().
        s.guess.ownWorkbook = book.sheetNames().value(0) == ExcelService::cashFlowSheet() && !rows.isEmpty() &&
                              kTitle.match(rows.first().value(0).text).hasMatch();
    } else {
        CsvReader csv(path, delimiter);
        s.delimiter = csv.delimiter();
        csv.read(take);
    }
    if (rows.isEmpty())
        throw ImportError(tr("ໄຟລ໌ນີ້ຫວ່າງເປົ່າ."));
    for (const ImportCells &r : rows) {
        QStringList texts;
        for (const ImportCell &c : r)
            texts << c.text;
        s.firstRows << texts;
    }
    ImportOptions &g = s.guess;
    g.path = path;
    g.delimiter = s.delimiter;
    // The own workbook has a fixed layout, so no heading or columns are guessed for it.
    if (g.ownWorkbook)
        return s;
    // The table starts at the row before the first row with a date, when that row names columns
    // (two texts or more); rows above it are a preamble (a bank's name, the account, the period).
    // A first row with a date: no headings. No date at all: the first row names the columns.
    auto hasDate = [](const ImportCells &r) {
        for (const ImportCell &c : r)
            if (readDate(c.text, c.number, c.date1904).first)
                return true;
        return false;
    };
    // Counts cells with text, leaving out number cells. Above, a row with fewer than two of these
    // is taken for a preamble line and not for headings.
    auto texts = [](const ImportCells &r) {
        int n = 0;
        for (const ImportCell &c : r)
            n += !c.text.trimmed().isEmpty() && !c.number;
        return n;
    };
    int heading = 0;
    g.headerRow = true;
    if (headingLine > 0) {
        // Turns the file's line number into an index among the kept rows; the two differ as soon
        // as a blank row was skipped. A blank or absent line is not in the list and is refused.
        heading = int(s.firstLines.indexOf(headingLine));
        if (heading < 0)
            throw ImportError(tr("ແຖວ %1 ຫວ່າງເປົ່າ ຫຼື ບໍ່ມີໃນໄຟລ໌.").arg(headingLine));
    } else {
        int firstData = -1;
        for (int i = 0; i < rows.size() && firstData < 0; ++i)
            if (hasDate(rows[i]))
                firstData = i;
        if (firstData == 0) {
            g.headerRow = false;
        } else if (firstData > 0) {
            // Example: a bank's name in row 0, "Date" and "Amount" in row 1 and the first date in
            // row 2 give heading 1. If row 1 held a single text, the table would start at row 2
            // without headings.
            heading = texts(rows[firstData - 1]) >= 2 ? firstData - 1 : firstData;
            g.headerRow = heading < firstData;
        }
    }
    // Stored as the file's own line number, not as an index, because planRows compares it with the
    // numbers the reader hands over.
    g.firstLine = s.firstLines.value(heading, 1);
    const int data = g.headerRow ? heading + 1 : heading; // the first row of the table's data
    int width = 0;
    // Measured from the heading down, so a wide preamble adds no columns.
    for (int i = heading; i < rows.size(); ++i)
        width = std::max(width, int(rows[i].size()));
    for (int i = 0; i < width; ++i) {
        const QString name = g.headerRow ? cellText(rows[heading], i) : QString();
        // A column without a heading gets its spreadsheet letters, so that it can still be picked.
        s.columnNames << (name.isEmpty() ? tr("ຖັນ %1").arg(columnLetters(i)) : name);
    }
    ImportColumns &c = g.columns;
    if (g.headerRow) {
        QList<int> taken;
        // The order of the calls below matters: a column claimed by one field is closed to the
        // later ones. Date goes first so that a heading such as "Reference date" is not taken for
        // the voucher.
        auto guess = [&](int &field, std::initializer_list<const char *> words) {
            field = guessColumn(s.columnNames, words, taken);
            if (field >= 0)
                taken << field;
        };
        guess(c.date, {"ວັນທີ", "date", "วันที่", "ngày"});
        guess(c.income, {"ລາຍຮັບ", "income", "credit", "deposit", "cr", "in", "รายรับ", "ฝาก"});
        guess(c.expense, {"ລາຍຈ່າຍ", "expense", "debit", "withdrawal", "dr", "out", "รายจ่าย", "ถอน"});
        guess(c.voucher, {"ໃບບິນ", "ເລກທີ", "voucher", "ref", "reference", "no", "no.", "เลขที่"});
        guess(c.description, {"ລາຍລະອຽດ", "description", "details", "narration", "particulars", "รายละเอียด"});
        guess(c.note, {"ໝາຍເຫດ", "note", "notes", "remark", "memo", "หมายเหตุ"});
        guess(c.balance, {"ຍອດເຫຼືອ", "ຍອດຄົງເຫຼືອ", "balance", "running balance", "คงเหลือ", "ยอดคงเหลือ"});
        // A signed amount column is looked for only when neither income nor expense was found,
        // since planRows refuses a row that fills both kinds.
        if (c.income < 0 && c.expense < 0)
            guess(c.amount, {"ຈຳນວນເງິນ", "ຈຳນວນ", "amount", "จำนวนเงิน", "value"});
    } else if (data < rows.size()) {
        // Without headings only the date can be recognised from its content; the other columns are
        // left for the user to choose.
        for (int i = 0; i < width && c.date < 0; ++i)
            if (readDate(rows[data].value(i).text, rows[data].value(i).number, rows[data].value(i).date1904).first)
                c.date = i;
    }
    // "1.234,50" or "12,5" in an amount column: comma decimals.
    static const QRegularExpression commaDecimal(QStringLiteral("(^|[^\\d])\\d{1,3}(\\.\\d{3})*,\\d{1,2}$"));
    // One matching text cell is enough to switch the whole file. "1,234" does not match, because
    // three digits after the comma are a group and not decimals; number cells have no written
    // style and are passed over.
    for (int col : {c.income, c.expense, c.amount})
        for (int r = data; col >= 0 && r < rows.size(); ++r)
            if (!rows[r].value(col).number && commaDecimal.match(cellText(rows[r], col)).hasMatch())
                g.numbers = NumberStyle::CommaDecimal;
    return s;
}

namespace {

// An empty function means the run cannot be cancelled. Throwing leaves the reader's callback and
// the half-built plan in one step.
void checkCancel(const std::function<bool()> &cancelled) {
    if (cancelled && cancelled())
        throw ImportError(tr("ຍົກເລີກແລ້ວ."));
}

// Marks the rows of accounts the book has that look like ones already there.
void markDuplicates(AppDb &db, ImportPlan &plan) {
    // Gathered first so that the book is asked only for the years that occur in the file. Targets
    // without an account id are new to the book and can have no duplicates.
    QHash<int, QSet<int>> years; // target → years of its rows
    for (const ImportRow &r : plan.rows)
        if (plan.targets[r.target].accountId)
            years[r.target].insert(r.year);
    // As a multiset: each movement of the book stands for at most one row of the file (a statement
    // with two equal withdrawals, one of which the account holds, brings in the other).
    QHash<int, QHash<MovementKey, int>> known;
    for (auto it = years.cbegin(); it != years.cend(); ++it) {
        QHash<MovementKey, int> &keys = known[it.key()];
        for (int y : it.value())
            for (const Txn &t : db.txns(plan.targets[it.key()].accountId, y))
                ++keys[MovementKey(t.txnDate, t.income, t.expense, t.description)];
    }
    // Marks and total are set afresh, so running this again on the same plan does not add up.
    plan.duplicates = 0;
    for (ImportRow &r : plan.rows) {
        r.duplicate = false;
        const auto k = known.find(r.target);
        if (k != known.end() && !k->isEmpty()) {
            const auto left = k->find(MovementKey(r.date, r.income, r.expense, r.description));
            if (left != k->end() && *left > 0) {
                // Uses up one movement of the book per match. If the book holds one withdrawal of
                // 500 on a day and the file two, the first row is marked and the second finds the
                // count at 0 and stays new.
                --*left;
                r.duplicate = true;
            }
        }
        plan.duplicates += r.duplicate;
    }
}

// Reads a table whose columns were chosen. The options are checked before the file is opened, then
// each row passes a chain of tests and stops at the first it fails, so a row gives either one
// entry in rows or one problem. What concerns the whole file, such as a wrong delimiter or mixed
// date forms, can be judged only after the last row.
ImportPlan planRows(AppDb &db, const ImportOptions &o, const std::function<bool()> &cancelled,
                    const std::function<void(qint64, qint64)> &progress) {
    const ImportColumns &c = o.columns;
    std::optional<Account> account;
    for (const Account &a : db.allAccounts())
        if (a.id == o.accountId)
            account = a;
    if (!account)
        throw ImportError(tr("ເລືອກບັນຊີທີ່ຈະນຳເຂົ້າ."));
    if (c.date < 0)
        throw ImportError(tr("ເລືອກຖັນວັນທີ."));
    if (c.amount < 0 && c.income < 0 && c.expense < 0)
        throw ImportError(tr("ເລືອກຖັນລາຍຮັບ ແລະ ລາຍຈ່າຍ, ຫຼື ຖັນຈຳນວນເງິນ."));
    if (c.description < 0)
        throw ImportError(tr("ເລືອກຖັນລາຍລະອຽດ."));
    QString companyName, companyCode;
    for (const Company &co : db.companies(false))
        if (co.id == account->companyId) {
            companyName = co.name;
            companyCode = co.code;
        }

    ImportPlan plan;
    // The values go in by position and must follow the order of the members of ImportTarget. A
    // plain table has no opening balance, hence the nullopt.
    plan.targets << ImportTarget{account->companyId, account->id, companyName, companyCode, account->currency,
                                 account->category, account->name, std::nullopt, 0};
    QList<DateForm> forms;
    int widest = 0;
    qint64 dataRows = 0, lines = 0;
    auto problem = [&](qint64 line, const QString &why) { plan.problems << ImportProblem{line, why}; };
    readRows(
        o.path, o.delimiter,
        [&](qint64 line, const ImportCells &cells) {
            // Asks about cancelling once every 16384 rows, so the callback costs nothing
            // noticeable. Counting ahead of the filters below is what lets lines == 0 mean that
            // the file had no row at all.
            if ((++lines & 0x3fff) == 0)
                checkCancel(cancelled);
            // Returning true means go on to the next row; false would end the reading of the file.
            if (line < o.firstLine || (o.headerRow && line == o.firstLine))
                return true;
            if (blankRow(cells))
                return true;
            ++dataRows;
            widest = std::max(widest, int(cells.size()));
            // Must come before the cells are read: a formula without a value could pass for an
            // empty cell, and an empty amount counts as 0. Only chosen columns are looked at, so
            // such a formula elsewhere does no harm.
            for (int col : {c.date, c.voucher, c.description, c.income, c.expense, c.amount, c.note, c.balance})
                if (col >= 0 && col < cells.size() && cells[col].noValue) {
                    problem(line, tr("ຊ່ອງ %1 ເປັນສູດຄຳນວນທີ່ບໍ່ມີຄ່າບັນທຶກໄວ້").arg(columnLetters(col)));
                    return true;
                }
            const ImportCell dateCell = cells.value(c.date);
            if (dateCell.text.trimmed().isEmpty()) {
                problem(line, tr("ບໍ່ມີວັນທີ"));
                return true;
            }
            const auto [date, form] = readDate(dateCell.text, dateCell.number, dateCell.date1904);
            if (!date) {
                problem(line, tr("ວັນທີ “%1” ອ່ານບໍ່ໄດ້").arg(dateCell.text.trimmed()));
                return true;
            }
            QString currency;
            // A column that was not chosen succeeds and leaves the value at 0. On failure the
            // problem is already recorded, and the short-circuit in the caller's test keeps a row
            // from being reported twice.
            auto amount = [&](int col, double &out) {
                if (col < 0)
                    return true;
                const std::optional<double> v = amountOf(cells.value(col), o.numbers, &currency);
                if (!v) {
                    problem(line, tr("ຈຳນວນເງິນ “%1” ອ່ານບໍ່ໄດ້").arg(cellText(cells, col)));
                    return false;
                }
                out = *v;
                return true;
            };
            double income = 0, expense = 0, signedAmount = 0;
            if (!amount(c.income, income) || !amount(c.expense, expense) || !amount(c.amount, signedAmount))
                return true;
            if (income < 0 || expense < 0) {
                problem(line, tr("ຈຳນວນເງິນຕິດລົບຢູ່ໃນຖັນລາຍຮັບ ຫຼື ລາຍຈ່າຍ"));
                return true;
            }
            if (signedAmount != 0 && (income != 0 || expense != 0)) {
                problem(line, tr("ມີທັງຈຳນວນເງິນ ແລະ ລາຍຮັບ ຫຼື ລາຍຈ່າຍ"));
                return true;
            }
            // The sign picks the side: -250 becomes an expense of 250. From here on both amounts
            // are zero or positive, and the tests below let exactly one of them be non-zero.
            if (signedAmount > 0)
                income = signedAmount;
            else if (signedAmount < 0)
                expense = -signedAmount;
            if (income != 0 && expense != 0) {
                problem(line, tr("ມີທັງລາຍຮັບ ແລະ ລາຍຈ່າຍໃນແຖວດຽວກັນ"));
                return true;
            }
            if (income == 0 && expense == 0) {
                problem(line, tr("ບໍ່ມີຈຳນວນເງິນ"));
                return true;
            }
            // Applies only when the text of an amount named a currency. A figure without a mark is
            // taken to be in the account's currency.
            if (!currency.isEmpty() && currency != account->currency) {
                problem(line, tr("ຈຳນວນເງິນເປັນ %1, ແຕ່ບັນຊີນີ້ເປັນ %2").arg(currency, account->currency));
                return true;
            }
            QString description = cellText(cells, c.description);
            const QString note = cellText(cells, c.note);
            // The note is joined to the description and may stand in for it, so a row is refused
            // for want of a description only when both are empty.
            if (!note.isEmpty())
                description = description.isEmpty() ? note : description + QStringLiteral(" · ") + note;
            if (description.isEmpty()) {
                problem(line, tr("ບໍ່ມີລາຍລະອຽດ"));
                return true;
            }
            ImportRow r;
            r.line = line;
            r.year = date->year();
            r.date = isoDate(*date);
            r.voucher = cellText(cells, c.voucher);
            r.description = description;
            r.income = income;
            r.expense = expense;
            if (c.balance >= 0 && !cellText(cells, c.balance).isEmpty()) {
                QString balanceCurrency;
                // An unreadable balance leaves the field empty and the row is still taken: the
                // balance serves only the check in compareBalances, which passes over rows without
                // one.
                r.fileBalance = amountOf(cells.value(c.balance), o.numbers, &balanceCurrency);
            }
            plan.rows << r;
            // rows and forms grow together, so forms[i] belongs to plan.rows[i]; the sorting out
            // of rarer date forms below depends on that.
            forms << form;
            return true;
        },
        progress);
    if (lines == 0)
        throw ImportError(tr("ໄຟລ໌ນີ້ຫວ່າງເປົ່າ."));
    if (dataRows == 0)
        throw ImportError(o.headerRow ? tr("ໄຟລ໌ມີພຽງແຖວຫົວຂໍ້, ບໍ່ມີລາຍການ.") : tr("ໄຟລ໌ບໍ່ມີລາຍການ."));
    // One column in every row of a text file points to the wrong delimiter. Throwing replaces a
    // list with the same complaint for each row by one reason the user can act on.
    if (widest <= 1 && !isWorkbookFile(o.path)) {
        const QString name = o.delimiter == u'\t' ? QStringLiteral("Tab") : QString(o.delimiter);
        throw ImportError(tr("ທຸກແຖວມີພຽງຖັນດຽວ: ຕົວແບ່ງຖັນ “%1” ບໍ່ກົງກັບໄຟລ໌. ລອງເລືອກຕົວແບ່ງອື່ນ.").arg(name));
    }

    // One way of writing dates per file: a file that mixes them was likely converted in part (a
    // spreadsheet that read some dates month first), so rows in a rarer form are not taken.
    QHash<DateForm, int> formCount;
    for (DateForm f : forms)
        ++formCount[f];
    if (formCount.size() > 1) {
        // Starts from the first row's form and changes only for a strictly larger count, so a tie
        // with it keeps that form. With 40 rows in DD/MM/YYYY and 2 serials, the 2 become
        // problems.
        DateForm main = forms.first();
        for (auto it = formCount.cbegin(); it != formCount.cend(); ++it)
            if (it.value() > formCount.value(main))
                main = it.key();
        QList<ImportRow> kept;
        kept.reserve(plan.rows.size());
        for (int i = 0; i < plan.rows.size(); ++i) {
            if (forms[i] == main) {
                kept << plan.rows[i];
                continue;
            }
            problem(plan.rows[i].line, tr("ວັນທີຂຽນແບບ %1, ແຕ່ແຖວສ່ວນຫຼາຍຂຽນແບບ %2")
                                           .arg(dateFormName(forms[i]), dateFormName(main)));
        }
        plan.rows = kept;
        // The problems just added stand behind those found while reading; sorting by line puts
        // them in the order of the file, and a stable sort keeps entries of one line as they were.
        std::stable_sort(plan.problems.begin(), plan.problems.end(),
                         [](const ImportProblem &a, const ImportProblem &b) { return a.line < b.line; });
    }
    // Runs after the rarer forms are dropped, so that a row not taken cannot use up a movement of
    // the book that a kept row matches.
    markDuplicates(db, plan);
    return plan;
}

// The program's own cash-flow workbook: companies, accounts, openings and movements.
ImportPlan planOwnWorkbook(AppDb &db, const ImportOptions &o, const std::function<bool()> &cancelled,
                           const std::function<void(qint64, qint64)> &progress) {
    XlsxReader book(o.path);
    ImportPlan plan;
    plan.ownWorkbook = true;
    const QList<Company> companies = db.companies(false);
    // The workbook is read as a sequence of blocks: sheet title, company line, account title,
    // headings, opening row, movements. These variables remember where the reading stands and live
    // outside onRow, so that a block may continue on the next sheet. Year 0 means no title has
    // been seen yet.
    int year = 0;
    QString companyName, companyCode;
    bool inCompany = false;
    // pendingTitle is the account title last read and not yet used; currentTitle is the one the
    // current account was opened with. Comparing them tells a title repeated after a sheet break
    // from the start of another account.
    QString pendingTitle, currentTitle;
    // Index into plan.targets of the account that movements go to, -1 for none. An index stays
    // good while the list grows, where a pointer might not.
    int current = -1;
    qint64 lines = 0;
    auto problem = [&](qint64 line, const QString &why) { plan.problems << ImportProblem{line, why}; };
    QSet<qint64> matched; // accounts of the book already matched to a block of the workbook
    const QString openingLabel = ExcelService::openingLabel();
    const QString totalLabel = ExcelService::accountTotalLabel();
    const QStringList headings = ExcelService::cashFlowHeadings();
    auto onRow = [&](qint64 line, const ImportCells &cells) {
        if ((++lines & 0x3fff) == 0)
            checkCancel(cancelled);
        if (blankRow(cells))
            return true;
        const QString a = cellText(cells, 0), b = cellText(cells, 1), c = cellText(cells, 2);
        if (const QRegularExpressionMatch m = kTitle.match(cells.value(0).text); m.hasMatch()) {
            const int y = m.captured(2).toInt();
            // The first title sets the year for the whole plan; one with another year is reported
            // and does not change it.
            if (year == 0) {
                year = y;
                const QDate start(y, m.captured(3).toInt(), m.captured(4).toInt());
                // A start other than 1 January marks an export of part of a year. periodStart then
                // keeps the first balances from being taken as openings further down.
                if (start.isValid() && (start.month() != 1 || start.day() != 1))
                    plan.periodStart = start;
            } else if (y != year) {
                problem(line, tr("ແຜ່ນງານນີ້ເປັນປີ %1, ບໍ່ແມ່ນປີ %2").arg(y).arg(year));
            }
            return true;
        }
        if (a.startsWith(QStringLiteral("▮ "))) {
            QString name = a.mid(2).trimmed(), code;
            static const QRegularExpression withCode(QStringLiteral("^(.*) \\(([^()]*)\\)$"));
            // Splits "Name (ABC)" into name and code. Only the last pair of brackets is the code,
            // so "A (B) (C)" gives "A (B)" and "C"; without brackets the code stays empty.
            if (const QRegularExpressionMatch m = withCode.match(name); m.hasMatch()) {
                name = m.captured(1);
                code = m.captured(2);
            }
            companyName = name;
            companyCode = code;
            inCompany = true;
            // Ends the account of the company before, so that a movement ahead of the next opening
            // row is reported and not booked to it.
            current = -1;
            return true;
        }
        if (a.startsWith(QStringLiteral("【"))) {
            // Only remembered here. The account itself starts at its opening row, because the same
            // title may come again in the middle of a block.
            pendingTitle = a;
            return true;
        }
        if (a == headings[0] && b == headings[1])
            return true;
        if (a.isEmpty() && b.isEmpty() && c == openingLabel) {
            const QRegularExpressionMatch m = kAccountTitle.match(pendingTitle);
            // A title that did not match gives empty captures, so the category is empty too and
            // the test below refuses it.
            const QString category = categoryFromLabel(m.captured(4));
            if (!inCompany || !m.hasMatch() || category.isEmpty() || currencyIndex(m.captured(2)) < 0) {
                problem(line, tr("ບໍ່ຮູ້ວ່າຍອດຍົກມານີ້ເປັນຂອງບັນຊີໃດ"));
                // Closing the account makes the movements that follow show up as problems;
                // otherwise they would land in the account read before.
                current = -1;
                return true;
            }
            const std::optional<double> opening = amountOf(cells.value(5), NumberStyle::PointDecimal, nullptr);
            if (!opening) {
                problem(line, tr("ຍອດຍົກມາ “%1” ອ່ານບໍ່ໄດ້").arg(cellText(cells, 5)));
                current = -1;
                return true;
            }
            ImportTarget t;
            t.companyName = companyName;
            t.companyCode = companyCode;
            t.currency = m.captured(2);
            t.accountName = m.captured(3);
            t.category = category;
            t.year = year;
            // A period's first balance is not the year's opening: never stored as one.
            if (!plan.periodStart.isValid())
                t.opening = *opening;
            // Name and code must both agree. If no company fits, companyId keeps its initial
            // value, no account is searched for and the block counts as new.
            for (const Company &co : companies)
                if (co.name == t.companyName && co.code == t.companyCode)
                    t.companyId = co.id;
            // Accounts are kept apart by their place in the workbook: two of one company with the
            // same currency, category and name go to two accounts of the book, one to one, in order.
            if (t.companyId)
                for (const Account &ac : db.accountsOf(t.companyId))
                    if (ac.currency == t.currency && ac.category == t.category && ac.name == t.accountName &&
                        !matched.contains(ac.id)) {
                        // matched keeps a second block with the same details from getting this
                        // account again; it goes on to the next equal account of the book, or
                        // stays new if there is none.
                        t.accountId = ac.id;
                        matched.insert(ac.id);
                        break;
                    }
            if (t.accountId && t.opening) {
                const double stored = db.openingOf(t.accountId, year).openingBalance;
                // Three outcomes for an account the book has: an equal opening needs no storing, a
                // different one that is not zero stays as the book has it and is reported, and a
                // stored 0 gives way to the file's value.
                if (roundCents(stored) == roundCents(*opening)) {
                    t.opening.reset();
                } else if (stored != 0) {
                    problem(line, tr("ຍອດຍົກມາຂອງ %1 ໃນປຶ້ມແມ່ນ %2, ໃນໄຟລ໌ແມ່ນ %3: ຄົງຄ່າໃນປຶ້ມໄວ້")
                                      .arg(t.accountName, fmtMoneyFull(stored), fmtMoneyFull(*opening)));
                    t.opening.reset();
                }
            }
            plan.targets << t;
            current = int(plan.targets.size()) - 1;
            currentTitle = pendingTitle;
            pendingTitle.clear();
            return true;
        }
        // Totals are sums of rows read anyway; taken as movements, they would be reported for
        // having no date.
        if (a.isEmpty() && b.isEmpty() && (c == totalLabel || c.startsWith(tr("ລວມ "))))
            return true;
        // A movement; after a sheet break its account's title and headings come again.
        if (!pendingTitle.isEmpty() && pendingTitle != currentTitle)
            current = -1;
        // Cleared once it has been judged, so a title is compared for the first movement after it
        // and not for each one.
        pendingTitle.clear();
        if (current < 0) {
            problem(line, tr("ແຖວນີ້ບໍ່ຢູ່ໃນບັນຊີໃດ"));
            return true;
        }
        // The fixed columns of this layout: date, voucher, description, income and expense. The
        // balance after them is not needed for a movement.
        for (int col = 0; col < 5; ++col)
            if (cells.value(col).noValue) {
                problem(line, tr("ຊ່ອງ %1 ເປັນສູດຄຳນວນທີ່ບໍ່ມີຄ່າບັນທຶກໄວ້").arg(columnLetters(col)));
                return true;
            }
        const auto [date, form] = readDate(cells.value(0).text, cells.value(0).number, cells.value(0).date1904);
        if (!date) {
            problem(line, tr("ວັນທີ “%1” ອ່ານບໍ່ໄດ້").arg(a));
            return true;
        }
        const std::optional<double> income = amountOf(cells.value(3), NumberStyle::PointDecimal, nullptr);
        const std::optional<double> expense = amountOf(cells.value(4), NumberStyle::PointDecimal, nullptr);
        if (!income || !expense || *income < 0 || *expense < 0) {
            problem(line, tr("ຈຳນວນເງິນ “%1” ອ່ານບໍ່ໄດ້").arg(!income || *income < 0 ? cellText(cells, 3) : cellText(cells, 4)));
            return true;
        }
        if (*income == 0 && *expense == 0) {
            problem(line, tr("ບໍ່ມີຈຳນວນເງິນ"));
            return true;
        }
        ImportRow r;
        r.line = line;
        r.target = current;
        r.year = year;
        r.date = fmtDate(*date);
        r.voucher = b;
        r.description = c;
        r.income = *income;
        r.expense = *expense;
        // Column 6 names the other side of a transfer, as in "T12 → …", and the number becomes the
        // row's transfer key. At most 18 digits are accepted, which always fit a 64-bit integer.
        static const QRegularExpression transferKey(QStringLiteral("^T(\\d{1,18}) [→←] "));
        if (const QRegularExpressionMatch m = transferKey.match(cellText(cells, 6)); m.hasMatch())
            r.transferKey = m.captured(1).toLongLong();
        plan.rows << r;
        return true;
    };
    const QStringList names = book.sheetNames();
    const QString sheet = ExcelService::cashFlowSheet(); // and its next sheets, "… (2)"
    for (int i = 0; i < names.size(); ++i) {
        // A long book goes on in sheets named with a number in brackets after the same name. Other
        // sheets of the workbook are ignored.
        const bool ours = names[i] == sheet || (names[i].startsWith(sheet + QStringLiteral(" (")) && names[i].endsWith(u')'));
        if (ours)
            book.readSheet(i, onRow, progress);
    }
    if (year == 0 || !AppDb::isBookableYear(year))
        throw ImportError(tr("ບໍ່ພົບຫົວຂໍ້ຂອງປຶ້ມບັນຊີໃນໄຟລ໌ນີ້."));
    if (plan.targets.isEmpty())
        throw ImportError(tr("ປຶ້ມບັນຊີນີ້ບໍ່ມີບັນຊີໃດ."));
    markDuplicates(db, plan);
    return plan;
}

} // namespace

ImportPlan plan(AppDb &db, const ImportOptions &options, const std::function<bool()> &cancelled,
                const std::function<void(qint64, qint64)> &progress) {
    if (options.ownWorkbook)
        return planOwnWorkbook(db, options, cancelled, progress);
    return planRows(db, options, cancelled, progress);
}

// Can be called again, for instance when skipDuplicates changes: earlier proposals are cleared and
// given out afresh. Duplicates that will be skipped get no number, so they leave no hole in the
// series.
void proposeVouchers(AppDb &db, ImportPlan &plan, bool skipDuplicates) {
    if (plan.ownWorkbook)
        return; // the program's own book: an empty voucher was left empty in it
    QHash<qint64, Numbering> numbering; // company → numbering
    // "{prefix}-{n, at least four digits}", built in one allocation (one per proposed row).
    auto voucher = [](const QString &prefix, qint64 n) {
        // 24 characters hold the longest 64-bit number with its sign and the ending zero. 7
        // becomes "0007", and numbers beyond four digits simply grow: "12345".
        char digits[24];
        const int len = std::snprintf(digits, sizeof digits, "%04lld", static_cast<long long>(n));
        QString v;
        v.reserve(prefix.size() + 1 + len);
        v.append(prefix).append(QLatin1Char('-')).append(QLatin1StringView(digits, len));
        return v;
    };
    for (const ImportTarget &t : plan.targets) {
        if (numbering.contains(t.companyId))
            continue;
        Numbering &n = numbering[t.companyId];
        // A company without a code numbers its vouchers under the fixed prefix TAVO.
        n.prefix = t.companyCode.trimmed().isEmpty() ? QStringLiteral("TAVO") : t.companyCode.trimmed();
        if (t.companyId) {
            n.count = db.liveMovementCount(t.companyId);
            // Proposals start after the count: numbers below it cannot be proposed.
            n.used = db.vouchersWithPrefix(t.companyId, n.prefix + QLatin1Char('-'), n.count + 1);
        }
    }
    // Must come before the vouchers of the file are collected, or last time's proposals would
    // count as taken and the series would jump ahead.
    for (ImportRow &r : plan.rows)
        if (r.voucherProposed) {
            r.voucher.clear();
            r.voucherProposed = false;
        }
    // Collected for all rows before any number is given out, so that a proposal cannot meet a
    // voucher that stands further down in the file.
    for (const ImportRow &r : plan.rows)
        if (!r.voucher.isEmpty())
            numbering[plan.targets[r.target].companyId].used.insert(r.voucher);
    for (ImportRow &r : plan.rows) {
        if (skipDuplicates && r.duplicate)
            continue;
        Numbering &n = numbering[plan.targets[r.target].companyId];
        if (!r.voucher.isEmpty() && !r.voucherProposed)
            continue;
        // The company's series goes on from the journal's next number, one number per row that
        // needs one: rows carrying references of their own (a bank's) take no number of the
        // series, so no gap opens. Numbers a row or the book already carries are passed over.
        qint64 k = std::max(n.count + 1, n.lastProposed + 1);
        // Example: with 41 movements in the book and ABC-0043 already taken, two rows in need of a
        // number get ABC-0042 and ABC-0044.
        while (!n.used.isEmpty() && n.used.contains(voucher(n.prefix, k)))
            ++k;
        r.voucher = voucher(n.prefix, k);
        r.voucherProposed = true;
        n.lastProposed = k;
    }
}

// Replays the account as it would stand after the import and compares it with the balance column
// of the file. It needs one target that exists in the book; otherwise the result comes back empty,
// with nothing compared.
BalanceCheck compareBalances(AppDb &db, const ImportPlan &plan, bool skipDuplicates) {
    BalanceCheck out;
    if (plan.ownWorkbook || plan.targets.size() != 1 || !plan.targets.first().accountId)
        return out;
    const qint64 account = plan.targets.first().accountId;
    QMap<int, QList<int>> byYear; // year → rows to store, in file order
    bool any = false;
    for (int i = 0; i < plan.rows.size(); ++i) {
        const ImportRow &r = plan.rows[i];
        any = any || r.fileBalance.has_value();
        // A skipped duplicate is left out here because the book's own copy of it is added below;
        // counting both would book the amount twice.
        if (!(skipDuplicates && r.duplicate))
            byYear[r.year] << i;
    }
    // With no balance in any row there is nothing to compare, and the queries below are spared.
    if (!any)
        return out;
    for (auto it = byYear.begin(); it != byYear.end(); ++it) {
        // The journal's order: date, then entry; the rows go in after what the account holds, in
        // file order.
        QList<int> &rows = it.value();
        // Dates are compared as text, which follows the calendar because they are written
        // yyyy-MM-dd. The sort is stable, so rows of one day keep the order of the file, on which
        // their running balances depend.
        std::stable_sort(rows.begin(), rows.end(), [&](int a, int b) { return plan.rows[a].date < plan.rows[b].date; });
        const QList<Txn> held = db.txns(account, it.key());
        // Each year starts again from its own stored opening and does not carry on from the year
        // before.
        double running = db.openingOf(account, it.key()).openingBalance;
        int h = 0;
        for (int i : rows) {
            const ImportRow &r = plan.rows[i];
            // Adds what the book holds up to and including the row's date; h only moves forward,
            // so this relies on txns giving movements in date order. Example: opening 1000, a held
            // income of 200 and a new expense of 50 on the same day give 1150 after the row.
            for (; h < held.size() && held[h].txnDate <= r.date; ++h)
                running += held[h].income - held[h].expense;
            running += r.income - r.expense;
            if (!r.fileBalance)
                continue;
            ++out.compared;
            // Only the first difference is kept, as later balances usually carry it along. Both
            // sides are rounded to cents so that leftovers of adding doubles do not count as a
            // difference.
            if (!out.line && roundCents(running) != roundCents(*r.fileBalance)) {
                out.line = r.line;
                out.file = *r.fileBalance;
                out.book = roundCents(running);
            }
        }
    }
    return out;
}

} // namespace importer
