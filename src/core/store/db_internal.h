// Helpers shared by the AppDb source files; not part of the store's interface.
#pragma once

#include "db.h"

#include "sql.h"

#include <QFileInfo>
#include <QString>
#include <functional>
#include <optional>
#include <string>
#include <type_traits>

namespace dbi {

// How long a statement waits for another connection's lock before it fails.
constexpr int kBusyTimeoutMs = 5000;

inline void requireAmount(const char *op, double v) {
    if (!AppDb::isBookableAmount(v))
        throw DbError(std::string(op) + ": amount " + std::to_string(v) +
                      " cannot be kept exactly (allowed: less than 10^15 in magnitude)");
}

inline void requireYear(const char *op, int y) {
    if (!AppDb::isBookableYear(y))
        throw DbError(std::string(op) + ": year " + std::to_string(y) + " is not a four-digit year");
}

// Runs f and turns engine failures into a DbError naming the operation and the database file.
template <class F> auto guarded(const AppDb &db, const char *op, F &&f) -> decltype(f()) {
    try {
        return f();
    } catch (const sql::Error &e) {
        throw DbError(std::string(op) + ": " + db.dbPath.toStdString() + ": " + e.what());
    }
}

inline void bind(sql::Stmt &st, int i, const QString &s) {
    st.bind(i, s);
}
inline void bind(sql::Stmt &st, int i, qint64 v) {
    st.bind(i, v);
}
inline void bind(sql::Stmt &st, int i, int v) {
    st.bind(i, v);
}
inline void bind(sql::Stmt &st, int i, double v) {
    st.bind(i, v);
}
inline void bind(sql::Stmt &st, int i, const char *v) {
    st.bind(i, v);
}
template <class T> constexpr sql::Type typeOf() {
    if constexpr (std::is_same_v<T, int>)
        return sql::Type::Int;
    else if constexpr (std::is_same_v<T, qint64>)
        return sql::Type::Int64;
    else if constexpr (std::is_same_v<T, double>)
        return sql::Type::Real;
    else
        return sql::Type::Text;
}
// A filter that may be absent: bound as NULL then (the statements test "?n IS NULL OR …").
template <class T> void bindOptional(sql::Stmt &st, int i, const std::optional<T> &v) {
    if (v)
        bind(st, i, *v);
    else
        st.bindNull(i, typeOf<T>());
}

// A new movement: the statement and its values, for addTxn and the import.
constexpr const char *kInsertMovement =
    "INSERT INTO transactions(account_id, year, txn_date, voucher_no, description, "
    "income, expense, created_at) VALUES(?, ?, ?, ?, ?, ?, ?, ?)";
inline void bindMovement(sql::Stmt &st, qint64 accountId, int year, const QString &date,
                         const QString &voucher, const QString &description, double income, double expense,
                         const QString &createdAt) {
    bind(st, 1, accountId);
    bind(st, 2, year);
    bind(st, 3, date);
    bind(st, 4, voucher);
    bind(st, 5, description);
    bind(st, 6, income);
    bind(st, 7, expense);
    bind(st, 8, createdAt);
}

// Runs each statement with its one parameter bound to id, in order.
inline void execEach(sql::Conn &db, std::initializer_list<const char *> statements, qint64 id) {
    for (const char *sql : statements) {
        sql::Stmt st(db, sql);
        st.bind(1, static_cast<qint64>(id));
        st.exec();
    }
}

// The movements' amounts by account (txn_amounts and its triggers), made with the extra indexes.
bool lacksAmountTable(sql::Conn &db);
// A large insert in a transaction of its own (an import): a trigger on every row makes SQLite keep
// a statement journal for each, so the amounts of the new rows are added in one statement after
// them. suspendAmountInserts drops the insert trigger (false when the book has no table yet);
// addAmountsAfter adds the amounts of the movements after afterId and puts the trigger back.
bool suspendAmountInserts(sql::Conn &db);
void addAmountsAfter(sql::Conn &db, qint64 afterId);

// The file name of a stored receipt path, written on this system or on Windows.
inline QString storedName(const QString &path) {
    return QFileInfo(QString(path).replace(QLatin1Char('\\'), QLatin1Char('/'))).fileName();
}

// The account_id an import's history row carries (with year 0): no account has it.
constexpr qint64 kImportRows = -1;

// The fields of a history row's before_json or after_json (empty for none).
QVariantMap historyFields(const QString &json);

// A stored receipt's kind from its extension (with the point, lower case).
QString receiptKind(const QString &ext);

inline QString text(const sql::Value &c) {
    return c.toText();
}

// A column read as a double whether it holds an integer, a real or NULL (0).
inline double real(const sql::Value &c) {
    return c.isNull() ? 0.0 : c.toReal();
}

} // namespace dbi
