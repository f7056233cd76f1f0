// Finding movements by what they say or what they amount to.
//
// The text index is an FTS5 table with the trigram tokenizer over the movements' voucher numbers
// and descriptions: it matches any substring of three characters or more, which is what Lao (written
// without spaces between words) needs. It reads its text from the movements table (external content)
// and triggers keep it current inside the same transaction as every insert, update and delete.
#include "db_internal.h"

#include <QRegularExpression>

using namespace dbi;

namespace {

// Characters that show nothing (zero-width space and joiners, word joiner, byte-order mark, soft
// hyphen): Lao text pasted from the web or a bank's export carries them between words. The index
// holds the text without them, as the search's query is read without them, so that a description
// is found by what it shows. Built-in functions only: every connection that writes can run it.
#define TAVO_VISIBLE(x)                                                                                      \
    "replace(replace(replace(replace(replace(replace(" x                                                     \
    ", char(8203), ''), char(8204), ''), char(8205), ''), "                                                  \
    "char(8288), ''), char(65279), ''), char(173), '')"

// Movements stored by an import whose text is not in the index yet: ranges of ids (lo..hi) that
// tidyStep indexes a chunk at a time after the import, and that the search reads by LIKE
// until then. The triggers leave these rows alone: the index holds nothing of them to take out,
// and puts them in when their turn comes.
#define TAVO_NOT_PENDING(x)                                                                                  \
    " WHEN NOT EXISTS (SELECT 1 FROM txn_search_pending WHERE " x " BETWEEN lo AND hi) "

const char *const kSearchObjects[] = {
    // What the index holds and reads back (integrity checks): the visible text.
    "CREATE VIEW txn_search_text AS SELECT id, " TAVO_VISIBLE("voucher_no") " AS voucher_no, " TAVO_VISIBLE(
        "description") " AS description FROM transactions",
    "CREATE VIRTUAL TABLE txn_search USING fts5(voucher_no, description, content='txn_search_text', "
    "content_rowid='id', tokenize='trigram')",
    "CREATE TABLE txn_search_pending(lo INTEGER PRIMARY KEY, hi INTEGER NOT NULL)",
    // The triggers read the row through the view: a deleted or changed row is taken out of the
    // index before it goes, a new or changed one put in after.
    "CREATE TRIGGER txn_search_ai AFTER INSERT ON transactions" TAVO_NOT_PENDING(
        "new.id") "BEGIN "
                  "INSERT INTO txn_search(rowid, voucher_no, description) SELECT id, voucher_no, description "
                  "FROM txn_search_text "
                  "WHERE id=new.id; END",
    "CREATE TRIGGER txn_search_ad BEFORE DELETE ON transactions" TAVO_NOT_PENDING(
        "old.id") "BEGIN "
                  "INSERT INTO txn_search(txn_search, rowid, voucher_no, description) SELECT 'delete', id, "
                  "voucher_no, description "
                  "FROM txn_search_text WHERE id=old.id; END",
    "CREATE TRIGGER txn_search_bu BEFORE UPDATE OF voucher_no, description ON transactions" TAVO_NOT_PENDING(
        "old.id") "BEGIN INSERT INTO txn_search(txn_search, rowid, voucher_no, description) SELECT 'delete', "
                  "id, voucher_no, "
                  "description FROM txn_search_text WHERE id=old.id; END",
    "CREATE TRIGGER txn_search_au AFTER UPDATE OF voucher_no, description ON transactions" TAVO_NOT_PENDING(
        "new.id") "BEGIN INSERT INTO txn_search(rowid, voucher_no, description) SELECT id, voucher_no, "
                  "description "
                  "FROM txn_search_text WHERE id=new.id; END",
};
constexpr int kPendingTable = 2;
constexpr int kInsertTrigger = 3;
// Indexes the movements of an id range (?1..?2).
const char *const kIndexRange =
    "INSERT INTO txn_search(rowid, voucher_no, description) "
    "SELECT id, voucher_no, description FROM txn_search_text WHERE id BETWEEN ? AND ?";

// Rows indexed per statement while the index is built, so that progress can be told.
constexpr qint64 kBuildChunk = 50000;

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

// The whole text as one FTS5 phrase: quotes doubled, so that nothing the user types is read as
// FTS syntax (OR, NEAR, *, ^, column filters...).
std::string phrase(const QString &s) {
    QString q = s;
    q.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return (QLatin1Char('"') + q + QLatin1Char('"')).toStdString();
}

QString likePattern(const QString &s) {
    QString e = s;
    e.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    e.replace(QLatin1Char('%'), QStringLiteral("\\%"));
    e.replace(QLatin1Char('_'), QStringLiteral("\\_"));
    return QLatin1Char('%') + e + QLatin1Char('%');
}

} // namespace

namespace dbi {

bool lacksSearchIndex(sql::Conn &db) {
    return db.objectsPresent({"txn_search_text", "txn_search", "txn_search_ai", "txn_search_ad", "txn_search_bu",
                              "txn_search_au"}) != 6;
}

void createSearchIndex(sql::Conn &db, const std::function<bool()> &cancelled,
                       const std::function<void(qint64, qint64)> &progress) {
    // A half-made index from an older program or a damaged file goes first; the movements stay.
    db.exec("DROP TRIGGER IF EXISTS txn_search_ai");
    db.exec("DROP TRIGGER IF EXISTS txn_search_ad");
    db.exec("DROP TRIGGER IF EXISTS txn_search_au");
    db.exec("DROP TRIGGER IF EXISTS txn_search_bu");
    db.exec("DROP TABLE IF EXISTS txn_search");
    db.exec("DROP TABLE IF EXISTS txn_search_pending");
    db.exec("DROP VIEW IF EXISTS txn_search_text");
    for (const char *sql : kSearchObjects)
        db.exec(sql);
    sql::Stmt bounds(db, "SELECT COALESCE(MIN(id), 0), COALESCE(MAX(id), -1) FROM transactions");
    bounds.step();
    const qint64 first = bounds.col(0).toInt64(), last = bounds.col(1).toInt64();
    sql::Stmt fill(db, kIndexRange);
    for (qint64 from = first; from <= last; from += kBuildChunk) {
        if (cancelled && cancelled())
            throw sql::Error(sql::Error::Interrupted, 0, "interrupted");
        if (progress)
            progress(from - first, last - first + 1);
        fill.reset();
        bind(fill, 1, from);
        bind(fill, 2, from + kBuildChunk - 1);
        fill.exec();
    }
    holdSearchMerges(db);
    if (progress)
        progress(last - first + 1, last - first + 1);
}

// The text index merges its segments only when told to (mergeSearchIndex): left to itself, FTS5
// merges as it writes, in runs of hundreds of pages that land on whichever save or purge step
// comes next. It merges sixteen segments of a level at a time, not four: a purge leaves one small
// segment of deletions per step, and merging them four by four rewrote the same pages level after
// level (a quarter of a 1,000,000-movement book purged: 5.7 s of merges after it, against 1.8 s).
// Segments that pile up are still merged at once beyond 64 on one level, which the merges between
// clicks never let happen.
void holdSearchMerges(sql::Conn &db) {
    if (lacksSearchIndex(db))
        return;
    const std::pair<const char *, int> wanted[] = {{"automerge", 0}, {"usermerge", 16}, {"crisismerge", 64}};
    for (const auto &[key, value] : wanted) {
        sql::Stmt st(db, "SELECT v FROM txn_search_config WHERE k=?");
        st.bind(1, key);
        if (st.step() && st.col(0).toInt() == value)
            continue;
        sql::Stmt set(db, "INSERT INTO txn_search(txn_search, rank) VALUES(?, ?)");
        set.bind(1, key);
        set.bind(2, value);
        set.exec();
    }
}

bool mergeSearchIndex(sql::Conn &db, int pages) {
    if (lacksSearchIndex(db))
        return false;
    const qint64 before = db.totalChanges();
    sql::Stmt st(db, "INSERT INTO txn_search(txn_search, rank) VALUES('merge', ?)");
    st.bind(1, pages);
    st.exec();
    // Two or more changes: FTS5's sign that it found segments to merge.
    return db.totalChanges() - before >= 2;
}

bool suspendSearchInserts(sql::Conn &db) {
    if (lacksSearchIndex(db))
        return false;
    db.exec("DROP TRIGGER txn_search_ai");
    return true;
}

void deferIndexAfter(sql::Conn &db, qint64 afterId) {
    // The import's rows are indexed after it, between clicks (indexPendingStep): indexing 200,000
    // descriptions in the import's own transaction took longer than storing them.
    sql::Stmt range(db, "INSERT INTO txn_search_pending(lo, hi) SELECT ?1, MAX(id) FROM transactions "
                        "HAVING MAX(id) >= ?1");
    bind(range, 1, afterId + 1);
    range.exec();
    db.exec(kSearchObjects[kInsertTrigger]); // the insert trigger, as it was
}

void addPendingRanges(sql::Conn &db) {
    if (lacksSearchIndex(db) ||
        db.objectsPresent({"txn_search_pending"}) == 1)
        return;
    sql::Txn tx(db, sql::Txn::Write);
    for (const char *name : {"txn_search_ai", "txn_search_ad", "txn_search_bu", "txn_search_au"})
        db.exec(std::string("DROP TRIGGER IF EXISTS ") + name);
    for (int i = kPendingTable; i < int(std::size(kSearchObjects)); ++i)
        db.exec(kSearchObjects[i]);
    tx.commit();
}

bool searchIndexPending(sql::Conn &db) {
    return !lacksSearchIndex(db) && db.queryInt("SELECT EXISTS(SELECT 1 FROM txn_search_pending)") != 0;
}

qint64 indexPendingStep(sql::Conn &db, qint64 rows) {
    if (!searchIndexPending(db))
        return 0;
    sql::Stmt first(db, "SELECT lo, hi FROM txn_search_pending ORDER BY lo LIMIT 1");
    first.step();
    const qint64 lo = first.col(0).toInt64(), hi = first.col(1).toInt64();
    first.reset();
    const qint64 end = qMin(hi, lo + qMax<qint64>(1, rows) - 1);
    sql::Stmt fill(db, kIndexRange);
    bind(fill, 1, lo);
    bind(fill, 2, end);
    fill.exec();
    sql::Stmt drop(db, "DELETE FROM txn_search_pending WHERE lo=?");
    bind(drop, 1, lo);
    drop.exec();
    if (end < hi) {
        sql::Stmt rest(db, "INSERT INTO txn_search_pending(lo, hi) VALUES(?, ?)");
        bind(rest, 1, end + 1);
        bind(rest, 2, hi);
        rest.exec();
    }
    return end - lo + 1;
}

} // namespace dbi

qint64 AppDb::searchIndexBytes() {
    return guarded(*this, "searchIndexBytes", [&]() -> qint64 {
        if (lacksSearchIndex(raw()))
            return 0;
        return raw().storedBytes("txn_search");
    });
}

// The statement that finds the matching movements (their ids, newest entered first) under the
// filters. Every piece is a fixed fragment; the user's text only ever reaches a bound parameter:
//   ?1 FTS phrase  ?2 LIKE pattern  ?3/?4 amount range  ?5 company  ?6 account  ?7 currency
//   ?8 year  ?9 from  ?10 to  ?11 scanned year (short text)
std::string AppDb::_searchSql(const SearchQuery &q, bool counting) {
    const QString text = cleaned(q.text);
    const bool longText = !searchScansYear(text);
    const bool amount = amountOf(text).has_value();
    const bool indexed = longText && !lacksSearchIndex(raw());

    // Rows of an import not indexed yet are read by their text, in their id ranges only.
    const bool pending = indexed && searchIndexPending(raw());
    std::string textMatch;
    if (indexed) {
        textMatch = "SELECT rowid AS id FROM txn_search WHERE txn_search MATCH ?1";
        if (pending)
            textMatch +=
                " UNION ALL SELECT s.id FROM txn_search_pending r JOIN txn_search_text s ON s.id BETWEEN "
                "r.lo AND r.hi WHERE (s.description LIKE ?2 ESCAPE '\\' OR s.voucher_no LIKE ?2 ESCAPE '\\')";
    } else // fewer than three characters (or no index yet): the year's movements are read
        textMatch = "SELECT id FROM transactions WHERE year=?11 AND (description LIKE ?2 ESCAPE '\\' "
                    "OR voucher_no LIKE ?2 ESCAPE '\\')";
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
    auto joins = [](const char *key) {
        return std::string(" JOIN transactions t ON t.id=") + key +
               " JOIN accounts a ON a.id=t.account_id JOIN companies c ON c.id=a.company_id";
    };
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
            return "SELECT COUNT(*) FROM txn_search WHERE txn_search MATCH ?1";
        return "SELECT COUNT(*) FROM " + source + joins("h.id") + where;
    }
    // A plain text match is read from the index newest first and stops at the window: the index
    // delivers its rows in that order, so nothing is sorted.
    if (indexed && !pending && !amount)
        return "SELECT t.id FROM txn_search h" + joins("h.rowid") + where +
               " AND txn_search MATCH ?1 ORDER BY h.rowid DESC LIMIT " + std::to_string(kSearchWindow);
    // A scan of the year is read newest first too, through the year's index, and stops at the
    // window: a common pair of characters is then found in the year's last rows only.
    if (!indexed && !amount)
        return "SELECT t.id FROM transactions t JOIN accounts a ON a.id=t.account_id JOIN companies c ON "
               "c.id=a.company_id" +
               where +
               " AND t.year=?11 AND (t.description LIKE ?2 ESCAPE '\\' OR t.voucher_no LIKE ?2 ESCAPE '\\') "
               "ORDER BY t.id DESC LIMIT " +
               std::to_string(kSearchWindow);
    return "SELECT t.id FROM " + source + joins("h.id") + where + " ORDER BY t.id DESC LIMIT " +
           std::to_string(kSearchWindow);
}

void AppDb::_bindSearch(sql::Stmt &st, const SearchQuery &q) {
    const QString text = cleaned(q.text);
    auto has = [&](int i) { return st.hasParameter(i); };
    for (int i = 1; i <= 11; ++i) {
        if (!has(i))
            continue;
        switch (i) {
        case 1:
            st.bind(1, phrase(text));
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
                                "a.company_id, c.name, a.name, a.currency FROM transactions t JOIN accounts "
                                "a ON a.id=t.account_id "
                                "JOIN companies c ON c.id=a.company_id WHERE t.id IN (" +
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
