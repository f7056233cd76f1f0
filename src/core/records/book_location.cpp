/*
 * Checks, quotes and prints the typed server settings, trimming each text at every use because the
 * fields keep their blanks.
 */
#include "book_location.h"

namespace {
// A value as libpq reads it inside single quotes: backslash and quote escaped.
QString quoted(const QString &v) {
    QString out = v;
    // Backslashes must go first: a'b becomes a\'b, while the reverse order would double that new
    // backslash and let the quote end the value.
    out.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    out.replace(QLatin1Char('\''), QStringLiteral("\\'"));
    return QLatin1Char('\'') + out + QLatin1Char('\'');
}
} // namespace

bool BookLocation::complete() const {
    return !host.trimmed().isEmpty() && port > 0 && port < 65536 && !database.trimmed().isEmpty() &&
           !user.trimmed().isEmpty() && !caFile.trimmed().isEmpty();
}

QString BookLocation::conninfo() const {
    // One arg() call fills all places at once, so a "%2" inside a value stays literal.
    return QStringLiteral("host=%1 port=%2 dbname=%3 user=%4 sslmode=verify-full sslrootcert=%5 connect_timeout=10")
        .arg(quoted(host.trimmed()), QString::number(port), quoted(database.trimmed()), quoted(user.trimmed()),
             quoted(caFile.trimmed()));
}

QString BookLocation::describe() const {
    return QStringLiteral("%1@%2:%3/%4").arg(user.trimmed(), host.trimmed(), QString::number(port), database.trimmed());
}
