/*
 * Turns the rows of a rate table into ExchangeRate records and counts each as new, replacing or
 * unchanged against the rates the book holds. The book's rates are loaded first into a hash keyed
 * by currency and ISO day; then one row callback, shared by the workbook and the text reader,
 * checks each row as it arrives and fills the result. A row with faults adds one line to the
 * problems and no rate, so a single pass reports the faults of the whole file.
 */
#include "rate_import.h"

#include "db.h"
#include "import_reader.h"
#include "importer.h"
#include "kip.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QHash>

namespace {
QString tr(const char *s) {
    return QCoreApplication::translate("RateImport", s);
}
} // namespace

namespace rateimport {

RateImport read(AppDb &db, const QString &path) {
    RateImport out;
    QHash<QString, ExchangeRate> inBook; // "USD 2024-01-02"
    for (const ExchangeRate &r : db.rates())
        inBook.insert(r.currency + QLatin1Char(' ') + r.rateDate, r);
    QHash<QString, qint64> seen; // the file's own rows, by currency and day → row
    bool first = true;
    const RowSink sink = [&](qint64 row, const ImportCells &cells) {
        // Cells past the end of a short row read as empty, so a row may leave out the source
        // column.
        auto cell = [&](int i) { return i < cells.size() ? cells[i] : ImportCell(); };
        const ImportCell dateCell = cell(0), rateCell = cell(2);
        const QString currency = cell(1).text.trimmed().toUpper();
        const bool heading = first && !importer::readDate(dateCell.text, dateCell.number, dateCell.date1904).first;
        first = false;
        if (heading)
            return true; // a heading row ("ວັນທີ, ສະກຸນເງິນ, ອັດຕາ")
        if (dateCell.text.trimmed().isEmpty() && currency.isEmpty() && rateCell.text.trimmed().isEmpty())
            return true; // an empty row
        QStringList wrong;
        const std::optional<QDate> day = importer::readDate(dateCell.text, dateCell.number, dateCell.date1904).first;
        if (!day)
            wrong << tr("ວັນທີ \"%1\" ອ່ານບໍ່ໄດ້").arg(dateCell.text);
        // Index 0 is LAK, the unit the rates are given in, so it is refused along with unknown
        // codes (-1).
        if (currencyIndex(currency) <= 0)
            wrong << tr("ສະກຸນເງິນ \"%1\" ບໍ່ແມ່ນ USD, THB ຫຼື CNY").arg(cell(1).text);
        QString text = rateCell.text.trimmed();
        text.remove(QLatin1Char(','));
        bool ok = false;
        const double value = text.toDouble(&ok);
        if (!ok || !kip::isRate(value))
            wrong << tr("ອັດຕາ \"%1\" ຕ້ອງເປັນຕົວເລກຫຼາຍກວ່າ 0, ທົດສະນິຍົມບໍ່ເກີນ 6 ຕຳແໜ່ງ").arg(rateCell.text);
        if (wrong.isEmpty()) {
            const QString key = currency + QLatin1Char(' ') + day->toString(Qt::ISODate);
            if (const auto again = seen.constFind(key); again != seen.cend())
                wrong << tr("%1 ມີອັດຕາຢູ່ແຖວ %2 ແລ້ວ").arg(key).arg(*again);
            else {
                // Only rows without faults get here, so a faulty row does not turn a later correct
                // one for the same day into a repeat.
                seen.insert(key, row);
                ExchangeRate r{0, day->toString(Qt::ISODate), currency, value, cell(3).text.trimmed()};
                if (const auto held = inBook.constFind(key); held != inBook.cend()) {
                    r.id = held->id;
                    // A blank source takes over the book's, and this must come before the
                    // comparison: the same value with no source given then counts as unchanged.
                    if (r.source.isEmpty())
                        r.source = held->source;
                    if (held->kipPerUnit == value && held->source == r.source)
                        ++out.unchanged;
                    else
                        ++out.replacing;
                } else
                    ++out.added;
                out.rates << r;
            }
        }
        if (!wrong.isEmpty())
            out.problems << tr("ແຖວ %1: %2").arg(row).arg(wrong.join(QStringLiteral("; ")));
        return true;
    };
    if (QFileInfo(path).suffix().compare(QLatin1String("xlsx"), Qt::CaseInsensitive) == 0) {
        XlsxReader book(path);
        book.readSheet(0, sink);
    } else {
        CsvReader(path).read(sink);
    }
    return out;
}

} // namespace rateimport
