// The engine-neutral half of the connection layer: statements, values and transactions hand
// their work to the connection's engine.
#include "sql.h"

namespace sql {

// A Value holds no data, only pointers to the connection and statement plus a column index. Each
// accessor asks the engine afresh, so both must outlive it, and after a step() it no longer reads
// the same row.
bool Value::isNull() const {
    return _conn->_isNull(_stmt, _index);
}
bool Value::isInteger() const {
    return _conn->_isInteger(_stmt, _index);
}
bool Value::isReal() const {
    return _conn->_isReal(_stmt, _index);
}
int Value::toInt() const {
    return int(_conn->_int64(_stmt, _index));
}
qint64 Value::toInt64() const {
    return _conn->_int64(_stmt, _index);
}
double Value::toReal() const {
    return _conn->_real(_stmt, _index);
}
bool Value::toBool() const {
    return _conn->_bool(_stmt, _index);
}
QString Value::toText() const {
    const std::string_view v = _conn->_text(_stmt, _index);
    return QString::fromUtf8(v.data(), qsizetype(v.size()));
}
std::string Value::toStdString() const {
    return std::string(_conn->_text(_stmt, _index));
}
std::string_view Value::utf8() const {
    return _conn->_text(_stmt, _index);
}
const char *Value::name() const {
    return _conn->_name(_stmt, _index);
}

// Null is tested first because a NULL would otherwise read as 0 or an empty text. Whatever is
// neither integer nor real is kept as text.
Cell Cell::of(const Value &v) {
    Cell c;
    if (v.isNull())
        c.kind = Null;
    else if (v.isInteger()) {
        c.kind = Int;
        c.i = v.toInt64();
    } else if (v.isReal()) {
        c.kind = Real;
        c.r = v.toReal();
    } else {
        c.kind = Text;
        c.t = v.toStdString();
    }
    return c;
}

// If _prepare throws, the destructor does not run, so _finalize only sees a statement that was
// prepared.
Stmt::Stmt(Conn &conn, std::string_view sql) : _conn(conn), _stmt(conn._prepare(sql)) {}
Stmt::~Stmt() {
    _conn._finalize(_stmt);
}
void Stmt::bind(int i, int v) {
    _conn._bindInt(_stmt, i, v);
}
void Stmt::bind(int i, qint64 v) {
    _conn._bindInt64(_stmt, i, v);
}
void Stmt::bind(int i, double v) {
    _conn._bindReal(_stmt, i, v);
}
void Stmt::bind(int i, const QString &v) {
    // These UTF-8 bytes are freed on return, so an engine's _bindText must copy them or be done
    // with them by then.
    const QByteArray b = v.toUtf8();
    _conn._bindText(_stmt, i, std::string_view(b.constData(), size_t(b.size())));
}
void Stmt::bind(int i, const char *v) {
    _conn._bindText(_stmt, i, v);
}
void Stmt::bind(int i, const std::string &v) {
    _conn._bindText(_stmt, i, v);
}
void Stmt::bindNull(int i, Type type) {
    _conn._bindNull(_stmt, i, type);
}
bool Stmt::hasParameter(int i) const {
    return _conn._hasParameter(_stmt, i);
}
bool Stmt::step() {
    return _conn._step(_stmt);
}
int Stmt::exec() {
    // Rows are stepped through and dropped, so the statement has finished before its changes are
    // counted.
    while (_conn._step(_stmt)) {
    }
    return _conn._changes();
}
void Stmt::reset() {
    _conn._reset(_stmt);
}
Value Stmt::col(int i) const {
    return Value(_conn, _stmt, i);
}
int Stmt::columns() const {
    return _conn._columns(_stmt);
}

Txn::Txn(Conn &conn, Mode mode) : _conn(conn) {
    conn._begin(mode);
}
Txn::~Txn() {
    if (!_done)
        _conn._rollback();
}
void Txn::commit() {
    _conn._commit();
    // Set only after _commit returns: if that throws, the destructor still rolls back.
    _done = true;
}

qint64 Conn::queryInt(std::string_view sql) {
    Stmt st(*this, sql);
    return st.step() ? st.col(0).toInt64() : 0;
}
double Conn::queryReal(std::string_view sql) {
    Stmt st(*this, sql);
    return st.step() ? st.col(0).toReal() : 0;
}
QString Conn::queryText(std::string_view sql) {
    Stmt st(*this, sql);
    // toText copies the bytes, so the result outlives the statement, which is finalized on return.
    // No row and an empty text look alike to the caller.
    return st.step() ? st.col(0).toText() : QString();
}

} // namespace sql
