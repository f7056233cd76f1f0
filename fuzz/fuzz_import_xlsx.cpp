// A workbook to import is a zip of XML parts from outside: reading it must only ever give rows or
// a refusal with a reason, never crash, hang, unpack without bound or resolve an entity.
#include "importer.h"

#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QString path = fuzzInputFile(QStringLiteral("book.xlsx"), data, size);
    try {
        importer::sniff(path);
    } catch (const ImportError &) {
    }
    try {
        XlsxReader book(path);
        for (int i = 0; i < book.sheetNames().size(); ++i)
            book.readSheet(i, [](qint64, const ImportCells &cells) {
                for (const ImportCell &c : cells)
                    importer::readDate(c.text, c.number);
                return true;
            });
    } catch (const ImportError &) {
    }
    return 0;
}
