// Finding movements by what they say or what they amount to. The engine's text index
// (sql::TextIndex) finds any run of three characters or more; shorter text reads the year.
#include "db_internal.h"

#include <QRegularExpression>

using namespace dbi;

namespace {

// How many matches, newest entered first, are put in date order for the list.
constexpr int kSearchWindow = 2000;

// Control characters are dropped; they cannot be typed and mean nothing in a description.
QString cleaned(const QString &s) {
    QString out;
    out.reserve(s.size());
    for (QChar c : s)
        if (!c.isNull() && c.category() != QChar::Other_Control && c.category() != QChar::Other_Format)
            out.append(c);
    return out.trimmed();
}

// "2500000", "2,500,000", "2500000.00", "-75.5": the amount written, to the cent; none otherwise.
std::optional<double> amountOf(const QString &s) {
    static const QRegularExpression number(
        QStringLiteral("^[+-]?(\\d{1,3}(,\\d{3})+|\\d+)(\\.\\d{1,2}0*)?$"));
    if (!number.match(s).hasMatch())
        return std::nullopt;
    QString t = s;
    t.remove(QLatin1Char(','));
    bool ok = false;
    const double v = t.toDouble(&ok);
    // Zero is not an amount anyone looks for: every income row has expense 0 and the reverse.
    if (!ok || !AppDb::isBookableAmount(v) || v == 0)
        return std::nullopt;
    return std::abs(v);
}

// Binds the search's parameters (?1 as match, the index's value for the text).
void bindSearchValues(sql::Stmt &st, const SearchQuery &q, const std::string &match);

QString likePattern(const QString &s) {
    QString e = s;
    e.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    e.replace(QLatin1Char('%'), QStringLiteral("\\%"));
    e.replace(QLatin1Char('_'), QStringLiteral("\\_"));
    return QLatin1Char('%') + e + QLatin1Char('%');
}

} // namespace

qint64 AppDb::searchIndexBytes() {
    return guarded(*this, "searchIndexBytes", [&]() -> qint64 {
        return raw().textIndex().bytes();
    });
}

// The statement that finds the matching movements (their ids, newest entered first) under the
// filters. Every piece is a fixed fragment; the user's text only ever reaches a bound parameter:
//   ?1 the index's match value  ?2 LIKE pattern  ?3/?4 amount range  ?5 company  ?6 account  ?7 currency
//   ?8 year  ?9 from  ?10 to  ?11 scanned year (short text)
std::string AppDb::_searchSql(const SearchQuery &q, bool counting) {
    const QString text = cleaned(q.text);
    const bool longText = !searchScansYear(text);
    const bool amount = amountOf(text).has_value();
    sql::TextIndex &index = raw().textIndex();
    const bool indexed = longText && !index.missing();

    // Rows of an import not indexed yet are read by their text, in their id ranges only.
    const bool pending = indexed && index.pending();
    // Fewer than three characters (or no index yet): the year's movements are read.
    const std::string textMatch =
        indexed ? index.matchingIds(pending)
                : "SELECT id FROM transactions WHERE year=?11 AND (" + index.like("description") + " OR " +
                      index.like("voucher_no") + ")";
    std::string source;
    // Short text reads one year, its amounts as well as its words (what the page says).
    const std::string scope = longText ? "" : " AND year=?11";
    if (amount)
        source = "(" + textMatch +
                 (lacksAmountTable(raw())
                      ? " UNION SELECT id FROM transactions WHERE (income<>0 AND income BETWEEN ?3 AND ?4 OR "
                        "expense<>0 "
                        "AND expense BETWEEN ?3 AND ?4)" +
                            scope
                      : " UNION SELECT id FROM txn_amounts WHERE account_id IN (SELECT id FROM accounts) "
                        "AND amount BETWEEN ?3 AND ?4" +
                            scope) +
                 ") h";
    else
        source = "(" + textMatch + ") h";
    const std::string accountJoins = " JOIN accounts a ON a.id=t.account_id JOIN companies c ON c.id=a.company_id";
    auto joins = [&](const char *key) { return std::string(" JOIN transactions t ON t.id=") + key + accountJoins; };
    std::string where = " WHERE (?5 IS NULL OR a.company_id=?5) AND (?6 IS NULL OR t.account_id=?6) "
                        "AND (?7 IS NULL OR a.currency=?7) AND (?8 IS NULL OR t.year=?8) "
                        "AND (?9 IS NULL OR t.txn_date>=?9) AND (?10 IS NULL OR t.txn_date<=?10)";
    if (q.direction > 0)
        where += " AND t.income<>0";
    else if (q.direction < 0)
        where += " AND t.expense<>0";
    where += _queue().hideYears("t");
    if (counting) {
        // Without filters the index alone can count (every indexed movement is a live one then).
        const bool unfiltered = !q.companyId && !q.accountId && !q.currency && !q.year && q.from.isEmpty() &&
                                q.to.isEmpty() && q.direction == 0 && _queue().isEmpty();
        if (indexed && !pending && !amount && unfiltered)
            return index.countMatching();
        return "SELECT COUNT(*) FROM " + source + joins("h.id") + where;
    }
    // A plain text match is read from the index newest first and stops at the window.
    if (indexed && !pending && !amount)
        return index.newestMatching(accountJoins, where, kSearchWindow);
    // A scan of the year is read newest first too, through the year's index, and stops at the
    // window: a common pair of characters is then found in the year's last rows only.
    if (!indexed && !amount)
        return "SELECT t.id FROM transactions t" + accountJoins + where +
               " AND t.year=?11 AND (" + index.like("t.description") + " OR " + index.like("t.voucher_no") +
               ") ORDER BY t.id DESC LIMIT " +
               std::to_string(kSearchWindow);
    return "SELECT t.id FROM " + source + joins("h.id") + where + " ORDER BY t.id DESC LIMIT " +
           std::to_string(kSearchWindow);
}

void AppDb::_bindSearch(sql::Stmt &st, const SearchQuery &q) {
    bindSearchValues(st, q, raw().textIndex().matchValue(cleaned(q.text)));
}

namespace {
void bindSearchValues(sql::Stmt &st, const SearchQuery &q, const std::string &match) {
    const QString text = cleaned(q.text);
    auto has = [&](int i) { return st.hasParameter(i); };
    for (int i = 1; i <= 11; ++i) {
        if (!has(i))
            continue;
        switch (i) {
        case 1:
            st.bind(1, match);
            break;
        case 2:
            bind(st, 2, likePattern(text));
            break;
        case 3:
            bind(st, 3, amountOf(text).value_or(0) - 0.005);
            break;
        case 4:
            bind(st, 4, amountOf(text).value_or(0) + 0.005);
            break;
        case 5:
            bindOptional(st, 5, q.companyId);
            break;
        case 6:
            bindOptional(st, 6, q.accountId);
            break;
        case 7:
            bindOptional(st, 7, q.currency);
            break;
        case 8:
            bindOptional(st, 8, q.year);
            break;
        case 9:
            bindOptional(st, 9, q.from.isEmpty() ? std::nullopt : std::optional<QString>(q.from));
            break;
        case 10:
            bindOptional(st, 10, q.to.isEmpty() ? std::nullopt : std::optional<QString>(q.to));
            break;
        case 11:
            bind(st, 11, q.year.value_or(q.scanYear));
            break;
        }
    }
}
} // namespace

std::function<qint64(sql::Conn &)> AppDb::searchCounter(const SearchQuery &q) {
    if (!searchable(q.text))
        return [](sql::Conn &) { return qint64(0); };
    return guarded(*this, "searchCount", [&] {
        const std::string sql = _searchSql(q, true);
        const std::string match = raw().textIndex().matchValue(cleaned(q.text));
        return std::function<qint64(sql::Conn &)>([sql, match, q](sql::Conn &reader) {
            sql::Stmt st(reader, sql);
            bindSearchValues(st, q, match);
            st.step();
            return st.col(0).toInt64();
        });
    });
}

bool AppDb::searchable(const QString &text) {
    return !cleaned(text).isEmpty();
}

// The index holds every run of three characters (code points): shorter text cannot use it.
bool AppDb::searchScansYear(const QString &text) {
    return cleaned(text).toUcs4().size() < 3;
}

QList<SearchHit> AppDb::search(const SearchQuery &q, int limit) {
    return guarded(*this, "search", [&] {
        QList<SearchHit> out;
        if (!searchable(q.text))
            return out;
        const std::string sql = "SELECT t.id, t.account_id, t.year, t.txn_date, t.voucher_no, t.description, "
                                "t.income, t.expense, "
                                "a.company_id, c.name, a.name, a.currency, COALESCE(xo.id, xi.id), "
                                "COALESCE(xo.to_account_id, xi.from_account_id), COALESCE(xo.in_txn_id, xi.out_txn_id), "
                                "xo.id IS NOT NULL FROM transactions t JOIN accounts a ON a.id=t.account_id "
                                "JOIN companies c ON c.id=a.company_id LEFT JOIN transfers xo ON xo.out_txn_id=t.id "
                                "LEFT JOIN transfers xi ON xi.in_txn_id=t.id WHERE t.id IN (" +
                                _searchSql(q, false) + ") ORDER BY t.txn_date DESC, t.id DESC LIMIT " +
                                std::to_string(qMax(0, limit));
        sql::Stmt st(raw(), sql);
        _bindSearch(st, q);
        while (st.step()) {
            SearchHit h;
            h.txn.id = st.col(0).toInt64();
            h.txn.accountId = st.col(1).toInt64();
            h.txn.year = st.col(2).toInt();
            h.txn.txnDate = text(st.col(3));
            h.txn.voucherNo = text(st.col(4));
            h.txn.description = text(st.col(5));
            h.txn.income = real(st.col(6));
            h.txn.expense = real(st.col(7));
            h.companyId = st.col(8).toInt64();
            h.companyName = text(st.col(9));
            h.accountName = text(st.col(10));
            h.currency = text(st.col(11));
            if (!st.col(12).isNull())
                h.transfer = TransferMark{st.col(12).toInt64(), st.col(13).toInt64(), st.col(14).toInt64(),
                                          st.col(15).toBool()};
            out << h;
        }
        return out;
    });
}

qint64 AppDb::searchCount(const SearchQuery &q) {
    return guarded(*this, "searchCount", [&]() -> qint64 {
        if (!searchable(q.text))
            return 0;
        sql::Stmt st(raw(), _searchSql(q, true));
        _bindSearch(st, q);
        st.step();
        return st.col(0).toInt64();
    });
}

int AppDb::searchWindow() {
    return kSearchWindow;
}
