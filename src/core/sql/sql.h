// The store's connection layer: a connection, its statements, their values, transactions and the
// engine's failures, with nothing in it that names the engine. The store (src/core/store) reaches
// the book only through these; each engine has its own files (sql_sqlite.cpp and its text index in
// sql_sqlite_text.cpp today), and only sql_sqlite.cpp includes the engine's headers.
//
// Statements take "?" and "?N" placeholders. A value read from a column is valid until the next
// step(). NULL reads as 0 or an empty text.
#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace sql {

class Conn;
class TextIndex;

// What a NULL parameter stands for: an engine that types its parameters needs it.
enum class Type { Int, Int64, Real, Text };

class Error : public std::runtime_error {
public:
    enum Kind {
        LockTimeout,    // another connection kept its lock past the wait
        Retry,          // the engine gave up the transaction (deadlock, serialisation); run it again
        Constraint,     // a unique key, a NOT NULL or a trigger's refusal
        Permission,     // read-only file or refused right
        ConnectionLost, // I/O error, the file or the server gone
        Interrupted,    // a Canceller stopped the statement
        Damaged,        // the book is damaged or not a book
        Recovery,       // a read-only open met an interrupted write that only a writer plays back
        Other,          // among them: a statement the book's tables cannot run
    };
    Error(Kind kind, int code, const std::string &what, std::string state = {})
        : std::runtime_error(what), kind(kind), code(code), state(std::move(state)) {}
    Kind kind;
    int code;          // the embedded engine's own code (SQLite's extended result code)
    std::string state; // the server's SQLSTATE, empty for the embedded engine
};

// Which engine keeps the book.
enum class Engine { Sqlite, Postgres };

// One column of a statement's current row.
class Value {
public:
    bool isNull() const;
    bool isInteger() const;
    bool isReal() const;
    int toInt() const;
    qint64 toInt64() const;
    double toReal() const;
    bool toBool() const;
    QString toText() const;
    std::string toStdString() const;
    std::string_view utf8() const; // valid until the next step()
    const char *name() const;      // the column's name in the result
private:
    friend class Stmt;
    Value(Conn &conn, void *stmt, int index) : _conn(&conn), _stmt(stmt), _index(index) {}
    Conn *_conn;
    void *_stmt;
    int _index;
};

class Stmt {
public:
    Stmt(Conn &conn, std::string_view sql);
    ~Stmt();
    Stmt(const Stmt &) = delete;
    Stmt &operator=(const Stmt &) = delete;

    void bind(int i, int v);
    void bind(int i, qint64 v);
    void bind(int i, double v);
    void bind(int i, const QString &v);
    void bind(int i, const char *v);
    void bind(int i, const std::string &v);
    void bindNull(int i, Type type);
    // A filter that may be absent: bound as NULL then (the statements test "?N IS NULL OR ...").
    template <class T> void bindOptional(int i, const std::optional<T> &v, Type type) {
        if (v)
            bind(i, *v);
        else
            bindNull(i, type);
    }
    // Whether the statement holds parameter ?i, written so.
    bool hasParameter(int i) const;

    // The next row; false at the end.
    bool step();
    // Runs a statement that returns no rows; gives the rows it changed.
    int exec();
    // Ready to run again; the bound values stay until bound again.
    void reset();
    Value col(int i) const;
    int columns() const;

private:
    Conn &_conn;
    void *_stmt = nullptr;
};

// One value of a row written in bulk (Conn::copyRows).
struct Cell {
    enum Kind { Null, Int, Real, Text } kind = Null;
    qint64 i = 0;
    double r = 0;
    std::string t;
    // What a column of the current row holds, kept as it is.
    static Cell of(const class Value &v);
};

// Rolls back unless committed.
class Txn {
public:
    enum Mode {
        Deferred, // takes the write lock at the first write
        Write,    // takes the write lock at once (a read in it that decides a write sees the last commit)
        Schema,   // no other connection reads or writes until the commit
        Snapshot, // reads only, every statement seeing the book as it was at the first one
    };
    explicit Txn(Conn &conn, Mode mode = Deferred);
    ~Txn();
    Txn(const Txn &) = delete;
    Txn &operator=(const Txn &) = delete;
    void commit();

private:
    Conn &_conn;
    bool _done = false;
};

// The arguments of a function of ours called by a statement (see Conn::defineAggregate).
class Args {
public:
    virtual ~Args() = default;
    virtual qint64 toInt64(int i) const = 0;
    virtual int toInt(int i) const = 0;
    virtual double toReal(int i) const = 0;
    virtual std::string_view text(int i) const = 0; // valid during the call
};

// Stops the statement its connection runs; callable from any thread, also when nothing runs.
class Canceller {
public:
    virtual ~Canceller() = default;
    virtual void cancel() = 0;
};

class Conn {
public:
    virtual ~Conn() = default;

    virtual Engine engine() const = 0;

    // Runs one or more statements without parameters or rows.
    virtual void exec(std::string_view sql) = 0;
    // The first column of the first row of a statement without parameters (NULL: 0 or empty).
    qint64 queryInt(std::string_view sql);
    double queryReal(std::string_view sql);
    QString queryText(std::string_view sql);

    virtual qint64 lastInsertId() = 0;
    // How long a statement waits for another connection's lock; 0 fails at once.
    virtual void setLockWait(int ms) = 0;
    virtual bool inTransaction() = 0;
    // Moves after every commit of another connection to the book (not after reads, and not with
    // this connection's own writes: watchWrites tells of those). None where the engine keeps none.
    virtual std::optional<qint64> changeStamp() = 0;
    // Another connection on the same book, read-only, for another thread.
    virtual std::unique_ptr<Conn> openReader() = 0;
    // Another connection on the same book that may write (a long build on another thread).
    virtual std::unique_ptr<Conn> openWriter() = 0;
    // Where the book is, for messages: the file of an embedded book.
    virtual QString location() const = 0;
    virtual std::shared_ptr<Canceller> canceller() = 0;
    // Calls progress every so often while a statement runs; progress returning true stops the
    // statement (it fails with Interrupted). An empty function takes the callback away.
    virtual void setProgress(std::function<bool()> progress) = 0;
    // Rows changed by every statement since the connection opened.
    virtual qint64 totalChanges() = 0;
    // Tells of every row this connection inserts, updates or deletes, with its table's name; an
    // empty function stops it.
    virtual void watchWrites(std::function<void(std::string_view table)> written) = 0;
    // Tells, as each statement finishes, how much work it did in the engine's own steps (the
    // same statement on more rows takes more): how a test sees which way a statement went. An
    // empty function stops it.
    virtual void measureWork(std::function<void(qint64 steps)> done) = 0;
    // An aggregate of ours: step is called for every row; the aggregate's value is NULL. An empty
    // step takes it away.
    virtual void defineAggregate(const char *name, int args, std::function<void(const Args &)> step) = 0;
    // A consistent copy of the whole book into the file target (created or overwritten), a few
    // thousand pages at a time; progress gets (done, total) pages. Another program's lock is
    // waited for up to lockWaitMs, then it fails with LockTimeout.
    virtual void copyTo(const QString &target, const std::function<void(int, int)> &progress,
                        int lockWaitMs) = 0;

    // What each engine does its own way.

    // What a connection is opened for; the engine sets itself up for that work.
    enum class Role {
        Window, // the program's own connection: every commit durable, readers never wait for it
        Upkeep, // purge steps and index merges beside the window, redone from the queue if lost
        Build,  // building indexes: large sorts in memory
        Single, // a copy kept as one file (a backup), read by other programs
    };
    virtual void prepareFor(Role role) = 0;
    // The version of the book's tables; 0 for a new book.
    virtual int schemaVersion() = 0;
    // Set last, inside the upgrade's transaction.
    virtual void setSchemaVersion(int version) = 0;
    // How many of the named tables, views, indexes and triggers the book has.
    virtual int objectsPresent(std::initializer_list<std::string_view> names) = 0;
    // Tables of the book (the engine's own left out).
    virtual qint64 tableCount() = 0;
    // Hands committed writes kept aside (a log) to the book itself, as far as no reader needs
    // them; never waits for one.
    virtual void checkpoint() = 0;
    // Reads every page and record of the book; what is wrong, at most `limit` lines (none: sound).
    // Stops with Interrupted when the canceller is called.
    virtual QStringList integrityProblems(int limit) = 0;
    // Bytes stored for the objects whose names start with prefix.
    virtual qint64 storedBytes(std::string_view prefix) = 0;
    // The movements' text index on this connection.
    virtual TextIndex &textIndex() = 0;
    // After rows were written with ids of their own (a restore, a load): the next row of table
    // gets an id above every one of them.
    virtual void idsFollowRows(std::string_view table) = 0;
    // Writes rows into table's columns in bulk, in the caller's transaction: next fills the next
    // row (one cell a column) and answers false after the last. The server takes them in one COPY
    // (one round trip for all), the file by one prepared insert.
    virtual void copyRows(std::string_view table, const std::vector<std::string> &columns,
                          const std::function<bool(std::vector<Cell> &row)> &next) = 0;
    // Requests sent to the engine's server since the connection opened (0 for a file: no trip).
    virtual qint64 roundTrips() { return 0; }

protected:
    friend class Stmt;
    friend class Value;
    friend class Txn;
    virtual void *_prepare(std::string_view sql) = 0;
    virtual void _finalize(void *stmt) = 0;
    virtual void _bindInt(void *stmt, int i, int v) { _bindInt64(stmt, i, v); }
    virtual void _bindInt64(void *stmt, int i, qint64 v) = 0;
    virtual void _bindReal(void *stmt, int i, double v) = 0;
    virtual void _bindText(void *stmt, int i, std::string_view v) = 0;
    virtual void _bindNull(void *stmt, int i, Type type) = 0;
    virtual bool _hasParameter(void *stmt, int i) = 0;
    virtual bool _step(void *stmt) = 0;
    virtual int _changes() = 0;
    virtual void _reset(void *stmt) = 0;
    virtual int _columns(void *stmt) = 0;
    virtual bool _isNull(void *stmt, int i) = 0;
    virtual bool _isInteger(void *stmt, int i) = 0;
    virtual bool _isReal(void *stmt, int i) = 0;
    virtual qint64 _int64(void *stmt, int i) = 0;
    virtual double _real(void *stmt, int i) = 0;
    virtual bool _bool(void *stmt, int i) = 0;
    virtual std::string_view _text(void *stmt, int i) = 0;
    virtual const char *_name(void *stmt, int i) = 0;
    virtual void _begin(Txn::Mode mode) = 0;
    virtual void _commit() = 0;
    virtual void _rollback() = 0;
};

// The index that finds movements by any run of three or more characters of their voucher number or
// description (Lao is written without spaces between words). Every write to the movements keeps it
// current in the same transaction, except rows noted as waiting after a bulk insert, which are read
// by their text until steps between clicks index them.
class TextIndex {
public:
    virtual ~TextIndex() = default;
    // Whether the book lacks it (or has only part of it).
    virtual bool missing() = 0;
    // Builds it from the movements in the caller's transaction (a half-made one goes first).
    // progress gets (rows done, rows); Interrupted when cancelled says so.
    virtual void build(const std::function<bool()> &cancelled,
                       const std::function<void(qint64, qint64)> &progress) = 0;
    // A book built by an earlier version: what is missing for waiting rows is added (own transaction).
    virtual void upgrade() = 0;
    // Puts the index's own upkeep in the program's hands (once per book), and does up to about
    // `pages` pages of it in the caller's transaction; true when there was work.
    virtual void holdUpkeep() = 0;
    virtual bool upkeepStep(int pages) = 0;
    // A large insert in the caller's transaction: beginBulkInsert stops indexing each new row (false
    // when the book has no index); endBulkInsert notes every movement above afterId as waiting and
    // indexes new rows again. A rollback undoes both.
    virtual bool beginBulkInsert() = 0;
    virtual void endBulkInsert(qint64 afterId) = 0;
    // Whether rows wait; indexing up to `rows` of them (ids covered, 0 when none waited).
    virtual bool pending() = 0;
    virtual qint64 indexPendingStep(qint64 rows) = 0;
    // Bytes the index takes in the book.
    virtual qint64 bytes() = 0;

    // Statement pieces. Each reads the user's text from parameters only: ?1 bound to matchValue()
    // and ?2 to a LIKE pattern (with '\' as escape) of the same text.
    // The ids of the matching movements, waiting rows included when `pending`, as a SELECT whose
    // one column is named id.
    virtual std::string matchingIds(bool pending) = 0;
    // A SELECT of the number of matching movements (no waiting rows).
    virtual std::string countMatching() = 0;
    // A SELECT of t.id of the matching movements newest entered first, at most limit of them;
    // `joins` joins to the movement t, `where` is a WHERE clause (the match is added to it).
    virtual std::string newestMatching(std::string_view joins, std::string_view where, int limit) = 0;
    // Why the book's database cannot keep this index (its character type gives Lao no trigrams);
    // empty when it can.
    virtual QString refusal() = 0;
    // The value bound to ?1 for text (cleaned by the caller).
    virtual std::string matchValue(const QString &text) = 0;
    // The test that column holds ?2's text, letters in either case, read row by row (no index):
    // what short text and rows waiting for the index are found by.
    virtual std::string like(std::string_view column) = 0;
};

enum class OpenMode { ReadOnly, ReadWrite, Create };
// Opens a book file of the embedded engine; its statements do not wait for another connection's
// lock until setLockWait says how long.
std::unique_ptr<Conn> openSqlite(const QString &path, OpenMode mode);
// Opens a book kept by a PostgreSQL server: conninfo holds libpq's connection keywords (host, port,
// dbname, user, sslmode, sslrootcert, or a service), never a password; password, when not empty,
// is given to libpq only (none: libpq's own password file or service). Its statements fail at once
// on another connection's lock until setLockWait says how long.
std::unique_ptr<Conn> openPostgres(const QString &conninfo, const QString &password = {});

} // namespace sql
