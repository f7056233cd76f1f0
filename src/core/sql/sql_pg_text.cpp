// The server engine's text index: a trigram index (pg_trgm, GIN) over the visible text of each
// movement's voucher number and description, read by ILIKE, so that any substring is found in
// either case as the embedded engine's trigram index finds it. The server keeps it current in every
// write's own transaction; nothing waits to be indexed after a bulk insert.
//
// pg_trgm takes only letters and digits into its trigrams, as the database's character type says
// what they are: in a database made with the "C" type Lao has none, and the index could narrow
// nothing (the book is refused, see unusable()). Lao tone marks are not letters to it either: a
// syllable with one is found exactly (every candidate row is read again), only less narrowly.
#include "sql.h"

#include <cstring>

namespace sql {

namespace {

// The text the index holds: the voucher number and the description without the characters that
// show nothing (zero-width space and joiners, word joiner, byte-order mark, soft hyphen), as the
// search's own text is read, joined by a character no search text holds (control characters are
// dropped from it), so that a match never runs across the two.
const char *const kTextFunction =
    "CREATE OR REPLACE FUNCTION tavo_text(voucher text, description text) RETURNS text "
    "LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$ SELECT translate(COALESCE(voucher, '') || chr(1) || "
    "COALESCE(description, ''), chr(8203) || chr(8204) || chr(8205) || chr(8288) || chr(65279) || chr(173), "
    "'') $$";
const char *const kIndex =
    "CREATE INDEX txn_text_trgm ON transactions USING gin (tavo_text(voucher_no, description) gin_trgm_ops)";
const char *const kMatch = " tavo_text(%voucher_no, %description) ILIKE ?2 ESCAPE '\\'";

std::string matchOn(const std::string &alias) {
    std::string m = kMatch;
    for (const char *column : {"%voucher_no", "%description"}) {
        const size_t at = m.find(column);
        m.replace(at, std::strlen(column), alias + (column + 1));
    }
    return m;
}

class PgTextIndex final : public TextIndex {
public:
    explicit PgTextIndex(Conn &db) : _db(db) {}

    bool missing() override { return _db.objectsPresent({"txn_text_trgm"}) != 1; }

    void build(const std::function<bool()> &cancelled,
               const std::function<void(qint64, qint64)> &progress) override {
        if (cancelled && cancelled())
            throw Error(Error::Interrupted, 0, "interrupted");
        if (progress)
            progress(0, 1);
        _db.exec("CREATE EXTENSION IF NOT EXISTS pg_trgm");
        _db.exec("DROP INDEX IF EXISTS txn_text_trgm");
        _db.exec(kTextFunction);
        _db.exec(kIndex);
        if (progress)
            progress(1, 1);
    }
    void upgrade() override {}
    // The server tidies its index itself.
    void holdUpkeep() override {}
    bool upkeepStep(int) override { return false; }
    bool beginBulkInsert() override { return false; }
    void endBulkInsert(qint64) override {}
    bool pending() override { return false; }
    qint64 indexPendingStep(qint64) override { return 0; }
    qint64 bytes() override { return missing() ? 0 : _db.storedBytes("txn_text_trgm"); }

    std::string matchingIds(bool) override { return "SELECT id AS id FROM transactions WHERE" + matchOn(""); }
    std::string countMatching() override { return "SELECT COUNT(*) FROM transactions WHERE" + matchOn(""); }
    std::string newestMatching(std::string_view joins, std::string_view where, int limit) override {
        return "SELECT t.id FROM transactions t" + std::string(joins) + std::string(where) + " AND" +
               matchOn("t.") + " ORDER BY t.id DESC LIMIT " + std::to_string(limit);
    }
    QString refusal() override {
        // Without pg_trgm yet (a new book), the character type tells what it would see.
        const QString ctype = _db.queryText("SELECT datctype FROM pg_database WHERE datname = current_database()");
        const bool trigrams = _db.queryInt("SELECT COUNT(*) FROM pg_extension WHERE extname = 'pg_trgm'") > 0;
        if (trigrams ? _db.queryText("SELECT array_length(show_trgm('ກຂຄ'), 1)::text").isEmpty()
                     : (ctype == QLatin1String("C") || ctype == QLatin1String("POSIX")))
            return QStringLiteral("the database's character type (%1) gives Lao text no trigrams, so nothing "
                                  "could be found in it; make the book's database with the C.UTF-8 character type")
                .arg(ctype);
        return {};
    }
    // The statements read ?2 only.
    std::string matchValue(const QString &text) override { return text.toStdString(); }
    // Written so that the trigram index does not apply: a pattern too short for a trigram made
    // the planner read the whole index, and a cancel waited for it.
    std::string like(std::string_view column) override {
        return "(" + std::string(column) + " || '') ILIKE ?2 ESCAPE '\\'";
    }

private:
    Conn &_db;
};

} // namespace

std::unique_ptr<TextIndex> pgTextIndex(Conn &conn) {
    return std::make_unique<PgTextIndex>(conn);
}

} // namespace sql
