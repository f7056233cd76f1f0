// The thousands filter: any text in, a well-formed amount out, the cursor at its end, and applying
// it twice changes nothing.
#include "format.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const EditValue out = ThousandsInputFormatter::formatEditUpdate({}, {text, 0, 0});
    if (text.isEmpty())
        return out.text.isEmpty() ? 0 : (std::abort(), 0);
    if (out.selectionStart != out.text.size() || out.selectionEnd != out.text.size())
        std::abort();
    int points = 0;
    for (int i = 0; i < out.text.size(); ++i) {
        const QChar c = out.text[i];
        if (c == QLatin1Char('.'))
            ++points;
        else if (!(c.isDigit() && c.unicode() < 128) && c != QLatin1Char(',') && !(i == 0 && c == QLatin1Char('-')))
            std::abort();
    }
    if (points > 1)
        std::abort();
    if (ThousandsInputFormatter::formatEditUpdate({}, out).text != out.text)
        std::abort();
    return 0;
}
