// The embedded engine's text index: an FTS5 table with the trigram tokenizer over the movements'
// voucher numbers and descriptions. It matches any substring of three characters or more, which is
// what Lao (written without spaces between words) needs. It reads its text from the movements
// table (external content), and triggers keep it current inside the same transaction as every
// insert, update and delete.
#include "sql.h"

#include <QChar>

namespace sql {

namespace {

// Characters that show nothing (zero-width space and joiners, word joiner, byte-order mark, soft
// hyphen): Lao text pasted from the web or a bank's export carries them between words. The index
// holds the text without them, as the search's query is read without them, so that a description
// is found by what it shows. Built-in functions only: every connection that writes can run it.
#define TAVO_VISIBLE(x)                                                                                      \
    "replace(replace(replace(replace(replace(replace(" x                                                     \
    ", char(8203), ''), char(8204), ''), char(8205), ''), "                                                  \
    "char(8288), ''), char(65279), ''), char(173), '')"

// Movements stored by a bulk insert whose text is not in the index yet: ranges of ids (lo..hi) that
// indexPendingStep indexes a chunk at a time, and that the search reads by LIKE until then. The
// triggers leave these rows alone: the index holds nothing of them to take out, and puts them in
// when their turn comes.
#define TAVO_NOT_PENDING(x)                                                                                  \
    " WHEN NOT EXISTS (SELECT 1 FROM txn_search_pending WHERE " x " BETWEEN lo AND hi) "

const char *const kObjects[] = {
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
const char *const kIndexRange = "INSERT INTO txn_search(rowid, voucher_no, description) "
                                "SELECT id, voucher_no, description FROM txn_search_text WHERE id BETWEEN ? AND ?";

// Rows indexed per statement while the index is built, so that progress can be told.
constexpr qint64 kBuildChunk = 50000;

class SqliteTextIndex final : public TextIndex {
public:
    explicit SqliteTextIndex(Conn &db) : _db(db) {}

    bool missing() override {
        return _db.objectsPresent({"txn_search_text", "txn_search", "txn_search_ai", "txn_search_ad",
                                   "txn_search_bu", "txn_search_au"}) != 6;
    }

    void build(const std::function<bool()> &cancelled,
               const std::function<void(qint64, qint64)> &progress) override {
        // A half-made index from an older program or a damaged file goes first; the movements stay.
        _db.exec("DROP TRIGGER IF EXISTS txn_search_ai");
        _db.exec("DROP TRIGGER IF EXISTS txn_search_ad");
        _db.exec("DROP TRIGGER IF EXISTS txn_search_au");
        _db.exec("DROP TRIGGER IF EXISTS txn_search_bu");
        _db.exec("DROP TABLE IF EXISTS txn_search");
        _db.exec("DROP TABLE IF EXISTS txn_search_pending");
        _db.exec("DROP VIEW IF EXISTS txn_search_text");
        for (const char *sql : kObjects)
            _db.exec(sql);
        Stmt bounds(_db, "SELECT COALESCE(MIN(id), 0), COALESCE(MAX(id), -1) FROM transactions");
        bounds.step();
        const qint64 first = bounds.col(0).toInt64(), last = bounds.col(1).toInt64();
        Stmt fill(_db, kIndexRange);
        for (qint64 from = first; from <= last; from += kBuildChunk) {
            if (cancelled && cancelled())
                throw Error(Error::Interrupted, 0, "interrupted");
            if (progress)
                progress(from - first, last - first + 1);
            fill.reset();
            fill.bind(1, from);
            fill.bind(2, from + kBuildChunk - 1);
            fill.exec();
        }
        holdUpkeep();
        if (progress)
            progress(last - first + 1, last - first + 1);
    }

    void upgrade() override {
        if (missing() || _db.objectsPresent({"txn_search_pending"}) == 1)
            return;
        Txn tx(_db, Txn::Write);
        for (const char *name : {"txn_search_ai", "txn_search_ad", "txn_search_bu", "txn_search_au"})
            _db.exec(std::string("DROP TRIGGER IF EXISTS ") + name);
        for (int i = kPendingTable; i < int(std::size(kObjects)); ++i)
            _db.exec(kObjects[i]);
        tx.commit();
    }

    // Left to itself, FTS5 merges as it writes, in runs of hundreds of pages that land on whichever
    // save or purge step comes next: it merges only when told to (upkeepStep). It merges sixteen
    // segments of a level at a time, not four: a purge leaves one small segment of deletions per
    // step, and merging them four by four rewrote the same pages level after level (a quarter of a
    // 1,000,000-movement book purged: 5.7 s of merges after it, against 1.8 s). Segments that pile
    // up are still merged at once beyond 64 on one level, which the merges between clicks never let
    // happen.
    void holdUpkeep() override {
        if (missing())
            return;
        const std::pair<const char *, int> wanted[] = {{"automerge", 0}, {"usermerge", 16}, {"crisismerge", 64}};
        for (const auto &[key, value] : wanted) {
            Stmt st(_db, "SELECT v FROM txn_search_config WHERE k=?");
            st.bind(1, key);
            if (st.step() && st.col(0).toInt() == value)
                continue;
            Stmt set(_db, "INSERT INTO txn_search(txn_search, rank) VALUES(?, ?)");
            set.bind(1, key);
            set.bind(2, value);
            set.exec();
        }
    }

    bool upkeepStep(int pages) override {
        if (missing())
            return false;
        const qint64 before = _db.totalChanges();
        Stmt st(_db, "INSERT INTO txn_search(txn_search, rank) VALUES('merge', ?)");
        st.bind(1, pages);
        st.exec();
        // Two or more changes: FTS5's sign that it found segments to merge.
        return _db.totalChanges() - before >= 2;
    }

    // The insert trigger would make the index write its pending terms after every row (FTS5
    // flushes at each statement's savepoint), which costs several times the inserts.
    bool beginBulkInsert() override {
        if (missing())
            return false;
        _db.exec("DROP TRIGGER txn_search_ai");
        return true;
    }

    void endBulkInsert(qint64 afterId) override {
        // Indexing 200,000 descriptions in the import's own transaction took longer than storing
        // them: they are indexed after it, between clicks.
        Stmt range(_db, "INSERT INTO txn_search_pending(lo, hi) SELECT ?1, MAX(id) FROM transactions "
                        "HAVING MAX(id) >= ?1");
        range.bind(1, afterId + 1);
        range.exec();
        _db.exec(kObjects[kInsertTrigger]); // the insert trigger, as it was
    }

    bool pending() override {
        return !missing() && _db.queryInt("SELECT EXISTS(SELECT 1 FROM txn_search_pending)") != 0;
    }

    qint64 indexPendingStep(qint64 rows) override {
        if (!pending())
            return 0;
        Stmt first(_db, "SELECT lo, hi FROM txn_search_pending ORDER BY lo LIMIT 1");
        first.step();
        const qint64 lo = first.col(0).toInt64(), hi = first.col(1).toInt64();
        first.reset();
        const qint64 end = qMin(hi, lo + qMax<qint64>(1, rows) - 1);
        Stmt fill(_db, kIndexRange);
        fill.bind(1, lo);
        fill.bind(2, end);
        fill.exec();
        Stmt drop(_db, "DELETE FROM txn_search_pending WHERE lo=?");
        drop.bind(1, lo);
        drop.exec();
        if (end < hi) {
            Stmt rest(_db, "INSERT INTO txn_search_pending(lo, hi) VALUES(?, ?)");
            rest.bind(1, end + 1);
            rest.bind(2, hi);
            rest.exec();
        }
        return end - lo + 1;
    }

    qint64 bytes() override { return missing() ? 0 : _db.storedBytes("txn_search"); }

    std::string matchingIds(bool pending) override {
        std::string sql = "SELECT rowid AS id FROM txn_search WHERE txn_search MATCH ?1";
        if (pending)
            sql += " UNION ALL SELECT s.id FROM txn_search_pending r JOIN txn_search_text s ON s.id BETWEEN "
                   "r.lo AND r.hi WHERE (" + like("s.description") + " OR " + like("s.voucher_no") + ")";
        return sql;
    }

    std::string countMatching() override { return "SELECT COUNT(*) FROM txn_search WHERE txn_search MATCH ?1"; }

    // The index delivers its rows newest first when asked by rowid, so nothing is sorted and the
    // read stops at the limit.
    std::string newestMatching(std::string_view joins, std::string_view where, int limit) override {
        return "SELECT t.id FROM txn_search h JOIN transactions t ON t.id=h.rowid" + std::string(joins) +
               std::string(where) + " AND txn_search MATCH ?1 ORDER BY h.rowid DESC LIMIT " + std::to_string(limit);
    }

    // The whole text as one FTS5 phrase: quotes doubled, so that nothing the user types is read as
    // FTS syntax (OR, NEAR, *, ^, column filters...).
    std::string matchValue(const QString &text) override {
        QString q = text;
        q.replace(QLatin1Char('"'), QStringLiteral("\"\""));
        return (QLatin1Char('"') + q + QLatin1Char('"')).toStdString();
    }

    QString refusal() override { return {}; }

    // The engine's LIKE already takes letters in either case.
    std::string like(std::string_view column) override {
        return std::string(column) + " LIKE ?2 ESCAPE '\\'";
    }

private:
    Conn &_db;
};

} // namespace

std::unique_ptr<TextIndex> sqliteTextIndex(Conn &conn) {
    return std::make_unique<SqliteTextIndex>(conn);
}

} // namespace sql
