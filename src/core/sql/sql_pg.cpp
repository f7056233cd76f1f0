// The server engine: a book is one PostgreSQL database, reached through libpq. The only file of
// the program that talks to libpq.
//
// Statements keep the store's "?" and "?N": they are written as $1, $2, … before they are sent,
// numbered without gaps (a number the statement does not use would leave the server without its
// type), and every parameter goes with its type. Rows come one at a time (libpq's single-row
// mode), so a long result is never held whole; a statement started while another still has rows
// to give first takes that one's rest into memory (one connection runs one statement at a time).
#include "sql.h"

#include <QString>
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <deque>
#include <exception>
#include <libpq-fe.h>
#include <mutex>
#include <poll.h>
#include <sodium.h>
#include <vector>

namespace sql {

std::unique_ptr<TextIndex> pgTextIndex(Conn &conn);

namespace {

// The types libpq is told (pg_type's fixed oids).
constexpr Oid kInt8 = 20, kInt2 = 21, kInt4 = 23, kText = 25, kFloat4 = 700, kFloat8 = 701, kNumeric = 1700;
// The advisory lock a writing transaction takes: one writer at a time, as on a book file.
constexpr qint64 kWriteLock = 0x7461766F; // "tavo"

Error::Kind kindOfState(const char *state) {
    if (!state || std::strlen(state) != 5)
        return Error::Other;
    const std::string s(state);
    if (s == "55P03")
        return Error::LockTimeout;
    if (s == "40001" || s == "40P01")
        return Error::Retry;
    if (s.compare(0, 2, "23") == 0)
        return Error::Constraint;
    if (s == "42501" || s == "25006")
        return Error::Permission;
    if (s.compare(0, 2, "08") == 0 || s == "57P01" || s == "57P02" || s == "57P03")
        return Error::ConnectionLost;
    if (s == "57014")
        return Error::Interrupted;
    if (s == "XX001" || s == "XX002")
        return Error::Damaged;
    return Error::Other;
}

std::string trimmed(const char *message) {
    std::string m = message ? message : "";
    while (!m.empty() && (m.back() == '\n' || m.back() == ' '))
        m.pop_back();
    return m.empty() ? std::string("unknown error") : m;
}

// A statement as the server gets it.
struct Rewritten {
    std::string text;
    std::vector<int> slot; // slot[N] = the $k that ?N became, 0 where ?N is not used
    int params = 0;
};

// ? and ?N outside quotes, quoted names and comments become $k; a plain ? takes the number after
// the largest one so far, as the embedded engine numbers it.
Rewritten rewrite(std::string_view sql) {
    struct Mark {
        size_t from, to;
        int n;
    };
    std::vector<Mark> marks;
    int largest = 0;
    for (size_t i = 0; i < sql.size(); ++i) {
        const char c = sql[i];
        if (c == '\'' || c == '"') {
            for (++i; i < sql.size(); ++i)
                if (sql[i] == c) {
                    if (i + 1 < sql.size() && sql[i + 1] == c)
                        ++i; // a doubled quote inside
                    else
                        break;
                }
        } else if (c == '-' && i + 1 < sql.size() && sql[i + 1] == '-') {
            while (i < sql.size() && sql[i] != '\n')
                ++i;
        } else if (c == '/' && i + 1 < sql.size() && sql[i + 1] == '*') {
            const size_t end = sql.find("*/", i + 2);
            i = end == std::string_view::npos ? sql.size() : end + 1;
        } else if (c == '?') {
            size_t j = i + 1;
            int n = 0;
            while (j < sql.size() && sql[j] >= '0' && sql[j] <= '9')
                n = n * 10 + (sql[j++] - '0');
            if (j == i + 1)
                n = largest + 1;
            largest = std::max(largest, n);
            marks.push_back({i, j, n});
            i = j - 1;
        }
    }
    Rewritten out;
    out.slot.assign(size_t(largest) + 1, 0);
    for (const Mark &m : marks)
        out.slot[size_t(m.n)] = 1;
    for (int n = 1; n <= largest; ++n)
        if (out.slot[size_t(n)])
            out.slot[size_t(n)] = ++out.params;
    size_t at = 0;
    for (const Mark &m : marks) {
        out.text.append(sql.substr(at, m.from - at));
        out.text += '$' + std::to_string(out.slot[size_t(m.n)]);
        at = m.to;
    }
    out.text.append(sql.substr(at));
    return out;
}

// The table a writing statement names first (INSERT INTO t, UPDATE t, DELETE FROM t).
std::string writtenTable(std::string_view sql) {
    auto word = [&](size_t &i) {
        while (i < sql.size() && (sql[i] == ' ' || sql[i] == '\n' || sql[i] == '\t' || sql[i] == '('))
            ++i;
        const size_t from = i;
        while (i < sql.size() && (std::isalnum(static_cast<unsigned char>(sql[i])) || sql[i] == '_'))
            ++i;
        std::string w(sql.substr(from, i - from));
        for (char &ch : w)
            ch = char(std::toupper(static_cast<unsigned char>(ch)));
        return w;
    };
    size_t i = 0;
    std::string w = word(i);
    if (w == "WITH")
        return {};
    if (w == "INSERT" || w == "DELETE") {
        word(i); // INTO, FROM
    } else if (w != "UPDATE") {
        return {};
    }
    const size_t from = (i < sql.size() && sql[i] == ' ') ? i + 1 : i;
    size_t j = from;
    while (j < sql.size() && (std::isalnum(static_cast<unsigned char>(sql[j])) || sql[j] == '_'))
        ++j;
    return std::string(sql.substr(from, j - from));
}

struct PgStmt {
    Rewritten sql;
    std::string table; // written by it, for watchWrites
    std::vector<std::string> values;
    std::vector<char> isNull;
    std::vector<Oid> types;
    bool sent = false;
    bool finished = false;
    PGresult *row = nullptr;       // the current row (a result of one row)
    PGresult *shape = nullptr;     // the columns, from the first result
    std::deque<PGresult *> waiting; // rows taken aside while another statement ran
    ~PgStmt() {
        PQclear(row);
        PQclear(shape);
        for (PGresult *r : waiting)
            PQclear(r);
    }
};

class PgCanceller final : public Canceller {
public:
    explicit PgCanceller(PGconn *conn) : _cancel(PQgetCancel(conn)) {}
    ~PgCanceller() override { closing(); }
    void cancel() override {
        const std::lock_guard lock(_mutex);
        if (_cancel) {
            char error[256];
            PQcancel(_cancel, error, sizeof error);
        }
    }
    void closing() {
        const std::lock_guard lock(_mutex);
        if (_cancel)
            PQfreeCancel(_cancel);
        _cancel = nullptr;
    }
    // The connection was opened again: a new server process to stop.
    void renew(PGconn *conn) {
        const std::lock_guard lock(_mutex);
        if (_cancel)
            PQfreeCancel(_cancel);
        _cancel = PQgetCancel(conn);
    }

private:
    std::mutex _mutex;
    PGcancel *_cancel;
};

class PgConn final : public Conn {
public:
    PgConn(const std::string &conninfo, const QString &password, bool readOnly)
        : _conninfo(conninfo), _password(password), _readOnly(readOnly) {
        QByteArray secret = password.toUtf8();
        std::vector<const char *> keys = {"dbname", "application_name", "client_encoding"};
        std::vector<const char *> values = {conninfo.c_str(), "tavo-zuva", "UTF8"};
        if (!secret.isEmpty()) {
            keys.push_back("password");
            values.push_back(secret.constData());
        }
        keys.push_back(nullptr);
        values.push_back(nullptr);
        _pg = PQconnectdbParams(keys.data(), values.data(), 1);
        sodium_memzero(secret.data(), size_t(secret.size()));
        if (!_pg || PQstatus(_pg) != CONNECTION_OK) {
            const std::string message = _pg ? trimmed(PQerrorMessage(_pg)) : std::string("out of memory");
            PQfinish(_pg);
            _pg = nullptr;
            throw Error(Error::ConnectionLost, 0, message, "08006");
        }
        PQsetNoticeProcessor(_pg, [](void *, const char *) {}, nullptr);
        _canceller = std::make_shared<PgCanceller>(_pg);
        setUp();
    }
    ~PgConn() override {
        _canceller->closing();
        PQfinish(_pg);
    }

    Engine engine() const override { return Engine::Postgres; }

    void exec(std::string_view sql) override {
        finishActive();
        ensureConnected();
        const std::string text(sql);
        ++_trips;
        if (!PQsendQuery(_pg, text.c_str()))
            failConn();
        PGresult *first = nullptr;
        std::string table = writtenTable(sql);
        for (;;) {
            PGresult *r = next();
            if (!r)
                break;
            const ExecStatusType status = PQresultStatus(r);
            if (status == PGRES_FATAL_ERROR && !first) {
                first = r;
                continue;
            }
            if (status == PGRES_COMMAND_OK)
                counted(r, table);
            PQclear(r);
        }
        if (first)
            raise(first);
    }
    qint64 lastInsertId() override { return queryInt("SELECT lastval()"); }
    void setLockWait(int ms) override {
        _lockWait = ms;
        // 0 would wait for ever on this engine; a millisecond fails at once.
        exec("SET lock_timeout = '" + std::to_string(std::max(ms, 1)) + "ms'");
    }
    bool inTransaction() override { return PQtransactionStatus(_pg) != PQTRANS_IDLE; }
    std::optional<qint64> changeStamp() override { return std::nullopt; }
    std::unique_ptr<Conn> openReader() override {
        auto reader = std::make_unique<PgConn>(_conninfo, _password, true);
        reader->setLockWait(_lockWait);
        return reader;
    }
    std::unique_ptr<Conn> openWriter() override {
        auto writer = std::make_unique<PgConn>(_conninfo, _password, false);
        writer->setLockWait(_lockWait);
        return writer;
    }
    QString location() const override {
        return QStringLiteral("%1:%2/%3")
            .arg(QString::fromUtf8(PQhost(_pg)), QString::fromUtf8(PQport(_pg)), QString::fromUtf8(PQdb(_pg)));
    }
    std::shared_ptr<Canceller> canceller() override { return _canceller; }
    void setProgress(std::function<bool()> progress) override { _progress = std::move(progress); }
    qint64 totalChanges() override { return _totalChanges; }
    void watchWrites(std::function<void(std::string_view)> written) override { _written = std::move(written); }
    // The server tells no count of its own steps.
    void measureWork(std::function<void(qint64)>) override {}
    void defineAggregate(const char *name, int, std::function<void(const Args &)>) override {
        throw Error(Error::Other, 0,
                    std::string("the function ") + name + " of the program runs in the embedded engine only");
    }
    void copyTo(const QString &, const std::function<void(int, int)> &, int) override {
        throw Error(Error::Other, 0, "a server book is copied by the store, table by table");
    }

    void prepareFor(Role role) override {
        if (role == Role::Build)
            exec("SET maintenance_work_mem = '256MB'");
    }
    int schemaVersion() override {
        if (queryText("SELECT to_regclass('schema_version')::text").isEmpty())
            return 0;
        return int(queryInt("SELECT COALESCE(MAX(version), 0) FROM schema_version"));
    }
    void setSchemaVersion(int version) override {
        exec("CREATE TABLE IF NOT EXISTS schema_version (version integer NOT NULL); DELETE FROM schema_version; "
             "INSERT INTO schema_version(version) VALUES (" +
             std::to_string(version) + ")");
    }
    int objectsPresent(std::initializer_list<std::string_view> names) override {
        std::string list;
        for (size_t k = 0; k < names.size(); ++k)
            list += (k ? ",?" : "?") + std::to_string(k + 1);
        Stmt st(*this, "SELECT (SELECT COUNT(*) FROM pg_class c JOIN pg_namespace n ON n.oid=c.relnamespace "
                       "WHERE n.nspname=current_schema() AND c.relname::text IN (" +
                           list +
                           ")) + (SELECT COUNT(*) FROM pg_trigger t JOIN pg_class c ON c.oid=t.tgrelid "
                           "JOIN pg_namespace n ON n.oid=c.relnamespace WHERE n.nspname=current_schema() "
                           "AND NOT t.tgisinternal AND t.tgname::text IN (" +
                           list + "))");
        int i = 0;
        for (std::string_view name : names)
            st.bind(++i, std::string(name));
        st.step();
        return st.col(0).toInt();
    }
    // The version's own table is the engine's, as the file's header field is.
    qint64 tableCount() override {
        return queryInt("SELECT COUNT(*) FROM pg_tables WHERE schemaname = current_schema() "
                        "AND tablename <> 'schema_version'");
    }
    // The server copies its log into its files itself.
    void checkpoint() override {}
    // The server keeps its pages (their checksums and the administrator's checks): nothing here
    // can read them page by page.
    QStringList integrityProblems(int) override { return {}; }
    qint64 storedBytes(std::string_view prefix) override {
        Stmt st(*this, "SELECT COALESCE(SUM(pg_relation_size(c.oid)), 0) FROM pg_class c "
                       "JOIN pg_namespace n ON n.oid=c.relnamespace WHERE n.nspname=current_schema() "
                       "AND c.relkind IN ('r','i','t','m') AND substr(c.relname::text, 1, ?2) = ?1");
        st.bind(1, std::string(prefix));
        st.bind(2, int(prefix.size()));
        st.step();
        return st.col(0).toInt64();
    }
    TextIndex &textIndex() override {
        if (!_textIndex)
            _textIndex = pgTextIndex(*this);
        return *_textIndex;
    }
    void copyRows(std::string_view table, const std::vector<std::string> &columns,
                  const std::function<bool(std::vector<Cell> &)> &nextRow) override {
        finishActive();
        ensureConnected();
        std::string names;
        for (size_t k = 0; k < columns.size(); ++k)
            names += (k ? ", " : "") + columns[k];
        ++_trips;
        PGresult *start = PQexec(_pg, ("COPY " + std::string(table) + "(" + names + ") FROM STDIN").c_str());
        if (PQresultStatus(start) != PGRES_COPY_IN)
            raise(start);
        PQclear(start);
        std::string buffer;
        std::vector<Cell> row(columns.size());
        auto flush = [&] {
            if (!buffer.empty() && PQputCopyData(_pg, buffer.data(), int(buffer.size())) != 1)
                failConn();
            buffer.clear();
        };
        // A failure while the rows are made (the source's own) ends the COPY, then goes on as it was.
        std::exception_ptr failure;
        try {
            while (nextRow(row)) {
                for (size_t k = 0; k < row.size(); ++k) {
                    if (k)
                        buffer += '\t';
                    const Cell &c = row[k];
                    switch (c.kind) {
                    case Cell::Null:
                        buffer += "\\N";
                        break;
                    case Cell::Int:
                        buffer += std::to_string(c.i);
                        break;
                    case Cell::Real: {
                        char digits[32];
                        buffer.append(digits, std::to_chars(digits, digits + sizeof digits, c.r).ptr);
                        break;
                    }
                    case Cell::Text:
                        if (c.t.find('\0') != std::string::npos)
                            throw Error(Error::Constraint, 0, "a text with a NUL character cannot be kept", "22021");
                        for (const char ch : c.t) {
                            switch (ch) {
                            case '\\': buffer += "\\\\"; break;
                            case '\t': buffer += "\\t"; break;
                            case '\n': buffer += "\\n"; break;
                            case '\r': buffer += "\\r"; break;
                            default: buffer += ch;
                            }
                        }
                        break;
                    }
                }
                buffer += '\n';
                if (buffer.size() > (1 << 20))
                    flush();
            }
            flush();
        } catch (...) {
            failure = std::current_exception();
        }
        if (PQputCopyEnd(_pg, failure ? "the rows could not be read" : nullptr) != 1)
            failConn();
        PGresult *failed = nullptr;
        while (PGresult *r = next()) {
            if (PQresultStatus(r) == PGRES_FATAL_ERROR && !failed)
                failed = r;
            else
                PQclear(r);
        }
        if (failure) {
            PQclear(failed);
            std::rethrow_exception(failure);
        }
        if (failed)
            raise(failed);
    }
    qint64 roundTrips() override { return _trips; }
    // An identity's sequence does not move with rows inserted with their ids.
    void idsFollowRows(std::string_view table) override {
        const std::string t(table);
        exec("SELECT setval(pg_get_serial_sequence('" + t + "', 'id'), COALESCE((SELECT MAX(id) FROM " + t +
             "), 0) + 1, false)");
    }

protected:
    void *_prepare(std::string_view sql) override {
        auto *st = new PgStmt;
        st->sql = rewrite(sql);
        st->table = writtenTable(sql);
        st->values.resize(size_t(st->sql.params));
        st->isNull.assign(size_t(st->sql.params), 1);
        st->types.assign(size_t(st->sql.params), kText);
        return st;
    }
    void _finalize(void *stmt) override {
        auto *st = pg(stmt);
        if (_active == st)
            finishActive(false);
        delete st;
    }
    void _bindInt(void *stmt, int i, int v) override { put(stmt, i, std::to_string(v), kInt4); }
    void _bindInt64(void *stmt, int i, qint64 v) override { put(stmt, i, std::to_string(v), kInt8); }
    void _bindReal(void *stmt, int i, double v) override {
        char buf[32];
        const auto r = std::to_chars(buf, buf + sizeof buf, v);
        put(stmt, i, std::string(buf, r.ptr), kFloat8);
    }
    void _bindText(void *stmt, int i, std::string_view v) override {
        // The server keeps no NUL character in a text: refused whole, never cut short at it.
        if (v.find('\0') != std::string_view::npos)
            throw Error(Error::Constraint, 0, "a text with a NUL character cannot be kept", "22021");
        put(stmt, i, std::string(v), kText);
    }
    void _bindNull(void *stmt, int i, Type type) override {
        const size_t k = slot(stmt, i);
        auto *st = pg(stmt);
        st->isNull[k] = 1;
        st->types[k] = type == Type::Int ? kInt4 : type == Type::Int64 ? kInt8 : type == Type::Real ? kFloat8 : kText;
    }
    bool _hasParameter(void *stmt, int i) override {
        const auto &s = pg(stmt)->sql.slot;
        return i > 0 && size_t(i) < s.size() && s[size_t(i)] != 0;
    }
    bool _step(void *stmt) override {
        auto *st = pg(stmt);
        PQclear(st->row);
        st->row = nullptr;
        if (!st->sent)
            send(st);
        if (!st->waiting.empty()) {
            st->row = st->waiting.front();
            st->waiting.pop_front();
            return true;
        }
        if (st->finished)
            return false;
        PGresult *r = next();
        if (!r) {
            st->finished = true;
            _active = nullptr;
            return false;
        }
        switch (PQresultStatus(r)) {
        case PGRES_SINGLE_TUPLE:
            if (!st->shape)
                st->shape = PQcopyResult(r, PG_COPYRES_ATTRS);
            st->row = r;
            return true;
        case PGRES_TUPLES_OK:
        case PGRES_COMMAND_OK:
            if (!st->shape)
                st->shape = PQcopyResult(r, PG_COPYRES_ATTRS);
            _lastChanges = 0;
            if (PQresultStatus(r) == PGRES_COMMAND_OK)
                counted(r, st->table);
            PQclear(r);
            st->finished = true;
            drain();
            _active = nullptr;
            return false;
        default:
            st->finished = true;
            drain();
            _active = nullptr;
            raise(r);
        }
    }
    int _changes() override { return _lastChanges; }
    void _reset(void *stmt) override {
        auto *st = pg(stmt);
        if (_active == st)
            finishActive(false);
        PQclear(st->row);
        st->row = nullptr;
        for (PGresult *r : st->waiting)
            PQclear(r);
        st->waiting.clear();
        st->sent = st->finished = false;
    }
    int _columns(void *stmt) override {
        auto *st = pg(stmt);
        describe(st);
        return st->shape ? PQnfields(st->shape) : 0;
    }
    bool _isNull(void *stmt, int i) override { return !row(stmt) || PQgetisnull(row(stmt), 0, i); }
    bool _isInteger(void *stmt, int i) override {
        if (_isNull(stmt, i))
            return false;
        const Oid t = PQftype(row(stmt), i);
        return t == kInt2 || t == kInt4 || t == kInt8;
    }
    bool _isReal(void *stmt, int i) override {
        if (_isNull(stmt, i))
            return false;
        const Oid t = PQftype(row(stmt), i);
        return t == kFloat4 || t == kFloat8 || t == kNumeric;
    }
    qint64 _int64(void *stmt, int i) override {
        const std::string_view v = _text(stmt, i);
        if (v == "t")
            return 1;
        qint64 n = 0;
        const auto r = std::from_chars(v.data(), v.data() + v.size(), n);
        if (r.ec == std::errc() && r.ptr == v.data() + v.size())
            return n;
        return qint64(_real(stmt, i)); // a sum or a real read as a whole number, as the other engine does
    }
    double _real(void *stmt, int i) override {
        const std::string_view v = _text(stmt, i);
        if (v == "t")
            return 1;
        double d = 0;
        std::from_chars(v.data(), v.data() + v.size(), d);
        return d;
    }
    bool _bool(void *stmt, int i) override { return _int64(stmt, i) != 0; }
    std::string_view _text(void *stmt, int i) override {
        PGresult *r = row(stmt);
        if (!r || i < 0 || i >= PQnfields(r) || PQgetisnull(r, 0, i))
            return {};
        return std::string_view(PQgetvalue(r, 0, i), size_t(PQgetlength(r, 0, i)));
    }
    const char *_name(void *stmt, int i) override {
        auto *st = pg(stmt);
        describe(st);
        PGresult *r = st->row ? st->row : st->shape;
        return r ? PQfname(r, i) : "";
    }
    void _begin(Txn::Mode mode) override {
        if (mode == Txn::Snapshot) {
            exec("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
            _inTxn = true;
            return;
        }
        exec("BEGIN");
        _inTxn = true;
        if (mode == Txn::Deferred)
            return;
        try {
            // Writers one at a time, as on a book file: a read in the transaction that decides
            // its write sees every commit before it. The lock goes with the transaction.
            exec("SELECT pg_advisory_xact_lock(" + std::to_string(kWriteLock) + ")");
        } catch (...) {
            _rollback();
            throw;
        }
    }
    void _commit() override {
        // A transaction the server already gave up answers COMMIT with a rollback: never a
        // success.
        if (PQtransactionStatus(_pg) == PQTRANS_INERROR) {
            _rollback();
            throw Error(Error::Other, 0, "the transaction failed before its commit and was rolled back", "25P02");
        }
        exec("COMMIT");
        _inTxn = false;
    }
    void _rollback() override {
        _inTxn = false;
        finishActive(false);
        if (PQtransactionStatus(_pg) != PQTRANS_IDLE && PQstatus(_pg) == CONNECTION_OK) {
            PGresult *r = PQexec(_pg, "ROLLBACK");
            PQclear(r);
        }
    }

private:
    static PgStmt *pg(void *p) { return static_cast<PgStmt *>(p); }
    static PGresult *row(void *p) { return pg(p)->row; }
    size_t slot(void *stmt, int i) {
        const auto &s = pg(stmt)->sql.slot;
        if (i <= 0 || size_t(i) >= s.size() || s[size_t(i)] == 0)
            throw Error(Error::Other, 0, "no parameter ?" + std::to_string(i) + " in the statement");
        return size_t(s[size_t(i)] - 1);
    }
    void put(void *stmt, int i, std::string v, Oid type) {
        const size_t k = slot(stmt, i);
        auto *st = pg(stmt);
        st->values[k] = std::move(v);
        st->isNull[k] = 0;
        st->types[k] = type;
    }

    // A statement not run yet learns its columns from the server.
    void describe(PgStmt *st) {
        if (st->shape || st->sent)
            return;
        finishActive();
        ensureConnected();
        _trips += 2;
        PGresult *d = PQprepare(_pg, "", st->sql.text.c_str(), st->sql.params, st->types.data());
        if (PQresultStatus(d) != PGRES_COMMAND_OK)
            raise(d);
        PQclear(d);
        d = PQdescribePrepared(_pg, "");
        if (PQresultStatus(d) != PGRES_COMMAND_OK)
            raise(d);
        st->shape = d;
    }
    // What every connection of ours needs, whatever the server's defaults: no JIT compiling (it
    // cost a summary a second), sorts of a journal kept in memory, no parallel workers for the
    // short statements of a window, and a lock wait that never lasts for ever.
    void setUp() {
        exec("SET jit = off; SET work_mem = '64MB'; SET max_parallel_workers_per_gather = 0; "
             "SET lock_timeout = '" +
             std::to_string(std::max(_lockWait, 1)) +
             "ms'; SET idle_in_transaction_session_timeout = '15min'; "
             "SET client_min_messages = warning; SET standard_conforming_strings = on");
        if (_readOnly)
            exec("SET default_transaction_read_only = on");
    }
    // A connection the server dropped (a restart, a network cut) is opened again before the next
    // statement: the statement that met the cut failed with ConnectionLost. Not inside a
    // transaction of the caller's: the server rolled back what it had written, and its next
    // statements must fail too, not run on their own.
    void ensureConnected() {
        if (PQstatus(_pg) != CONNECTION_BAD)
            return;
        if (_inTxn)
            throw Error(Error::ConnectionLost, 0, "the connection to the server was lost during the transaction",
                        "08006");
        PQreset(_pg);
        if (PQstatus(_pg) != CONNECTION_OK)
            failConn();
        _canceller->renew(_pg);
        setUp();
    }
    void send(PgStmt *st) {
        finishActive();
        ensureConnected();
        std::vector<const char *> values(size_t(st->sql.params));
        for (size_t k = 0; k < values.size(); ++k)
            values[k] = st->isNull[k] ? nullptr : st->values[k].c_str();
        ++_trips;
        if (!PQsendQueryParams(_pg, st->sql.text.c_str(), st->sql.params, st->types.data(), values.data(), nullptr,
                               nullptr, 0))
            failConn();
        PQsetSingleRowMode(_pg);
        st->sent = true;
        st->finished = false;
        _active = st;
    }
    // The statement whose rows are still coming takes the rest aside (keep) or drops them, so that
    // the connection is free for another.
    void finishActive(bool keep = true) {
        PgStmt *st = _active;
        if (!st)
            return;
        _active = nullptr;
        PGresult *failed = nullptr;
        while (PGresult *r = next()) {
            const ExecStatusType status = PQresultStatus(r);
            if (status == PGRES_SINGLE_TUPLE && keep) {
                if (!st->shape)
                    st->shape = PQcopyResult(r, PG_COPYRES_ATTRS);
                st->waiting.push_back(r);
            } else if (status == PGRES_FATAL_ERROR && keep && !failed) {
                failed = r;
            } else {
                PQclear(r);
            }
        }
        st->finished = true;
        if (failed)
            raise(failed);
    }
    void drain() {
        while (PGresult *r = next())
            PQclear(r);
    }
    // The next result; waits on the socket so that a progress callback can stop a long statement.
    PGresult *next() {
        while (PQisBusy(_pg)) {
            pollfd fd{PQsocket(_pg), POLLIN, 0};
            const int ready = poll(&fd, 1, _progress ? 20 : 1000);
            if (ready < 0 && errno != EINTR)
                failConn();
            if (ready > 0 && !PQconsumeInput(_pg))
                failConn();
            if (_progress && _progress())
                _canceller->cancel();
            if (PQstatus(_pg) == CONNECTION_BAD)
                failConn();
        }
        return PQgetResult(_pg);
    }
    void counted(PGresult *r, const std::string &table) {
        const char *tuples = PQcmdTuples(r);
        _lastChanges = tuples && *tuples ? std::atoi(tuples) : 0;
        _totalChanges += _lastChanges;
        if (_lastChanges > 0 && _written && !table.empty())
            for (int k = 0; k < _lastChanges; ++k)
                _written(table);
    }
    [[noreturn]] void raise(PGresult *r) {
        const char *state = PQresultErrorField(r, PG_DIAG_SQLSTATE);
        const std::string code = state ? state : "";
        std::string message = trimmed(PQresultErrorMessage(r));
        PQclear(r);
        if (message.rfind("ERROR:  ", 0) == 0)
            message.erase(0, 8);
        if (PQstatus(_pg) == CONNECTION_BAD)
            throw Error(Error::ConnectionLost, 0, message, code.empty() ? "08006" : code);
        throw Error(kindOfState(code.c_str()), 0, message, code);
    }
    [[noreturn]] void failConn() {
        throw Error(PQstatus(_pg) == CONNECTION_BAD ? Error::ConnectionLost : Error::Other, 0,
                    trimmed(PQerrorMessage(_pg)), "08006");
    }

    std::string _conninfo;
    QString _password;
    bool _readOnly;
    PGconn *_pg = nullptr;
    int _lockWait = 0;
    int _lastChanges = 0;
    qint64 _trips = 0;
    bool _inTxn = false; // a transaction of the caller's is open (BEGIN went through)
    qint64 _totalChanges = 0;
    PgStmt *_active = nullptr;
    std::shared_ptr<PgCanceller> _canceller;
    std::function<bool()> _progress;
    std::function<void(std::string_view)> _written;
    std::unique_ptr<TextIndex> _textIndex;
};

} // namespace

std::unique_ptr<Conn> openPostgres(const QString &conninfo, const QString &password) {
    return std::make_unique<PgConn>(conninfo.toStdString(), password, false);
}

} // namespace sql
