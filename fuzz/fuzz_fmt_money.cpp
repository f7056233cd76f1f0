// fmtMoneyFull of any double: never fails, and parseNum reads a finite amount back to within the
// rounding to hundredths.
#include "format.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < sizeof(double))
        return 0;
    double x;
    std::memcpy(&x, data, sizeof x);
    const QString text = fmtMoneyFull(x);
    if (text.isEmpty())
        std::abort();
    if (std::isfinite(x) && std::fabs(x) < 1e12) {
        const double back = parseNum(text);
        if (std::fabs(back - x) > 0.0050001 + std::fabs(x) * 1e-15)
            std::abort();
    }
    return 0;
}
