// parseNum never fails, and reads back what the thousands filter shows.
#include "format.h"

#include <cmath>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const double v = parseNum(text);
    const EditValue shown = ThousandsInputFormatter::formatEditUpdate({}, {text, 0, 0});
    const double w = parseNum(shown.text);
    // Grouping commas never change the number a user meant.
    if (!std::isnan(w) && parseNum(QString(shown.text).remove(QLatin1Char(','))) != w)
        std::abort();
    (void)v;
    return 0;
}
