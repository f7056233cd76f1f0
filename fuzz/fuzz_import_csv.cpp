// A CSV or TSV file to import comes from anywhere (a bank, a spreadsheet, a damaged stick):
// reading it must only ever give rows or a refusal with a reason, never crash or hang. Every cell
// also goes through the date and amount readers the import uses.
#include "importer.h"

#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QString path = fuzzInputFile(QStringLiteral("rows.csv"), data, size);
    try {
        importer::sniff(path);
    } catch (const ImportError &) {
    }
    for (QChar delimiter : {QChar(), QChar(u';')}) {
        try {
            CsvReader(path, delimiter).read([](qint64, const ImportCells &cells) {
                for (const ImportCell &c : cells) {
                    importer::readDate(c.text, false);
                    importer::readAmount(c.text, NumberStyle::PointDecimal);
                    importer::readAmount(c.text, NumberStyle::CommaDecimal);
                }
                return true;
            });
        } catch (const ImportError &) {
        }
    }
    return 0;
}
