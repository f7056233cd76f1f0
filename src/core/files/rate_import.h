// Exchange rates read from a table (CSV/TSV text or the first sheet of an .xlsx workbook): one
// rate per row as date, currency, kip per unit and an optional source, a heading row allowed.
// Every row is read before anything is stored; the rates are stored together or not at all.
#pragma once

#include "models.h"

#include <QStringList>

class AppDb;

struct RateImport {
    QList<ExchangeRate> rates; // every row read, in file order (ids of the rates they replace)
    int added = 0;             // rows for a day that has no rate of the currency
    int replacing = 0;         // rows that change a rate in the book
    int unchanged = 0;         // rows the book holds already
    QStringList problems;      // "ແຖວ 5: …" for each row that cannot be read; nothing is stored then
};

namespace rateimport {
// Reads the whole file and compares it with the book's rates; writes nothing. Throws ImportError
// (the file) or DbError (the book).
RateImport read(AppDb &db, const QString &path);
} // namespace rateimport
