// parseDate never fails; what it reads is written back as the same text.
#include "format.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    if (const auto d = parseDate(text)) {
        if (!d->isValid() || fmtDate(*d) != text.trimmed())
            std::abort();
    }
    return 0;
}
