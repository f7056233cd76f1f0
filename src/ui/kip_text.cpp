#include "kip_text.h"

#include "format.h"

#include <QCoreApplication>
#include <QDate>

namespace {
QString tr(const char *s) {
    return QCoreApplication::translate("KipText", s);
}
QString day(const QString &iso) {
    return QDate::fromString(iso, Qt::ISODate).toString(QStringLiteral("dd/MM/yyyy"));
}
} // namespace

namespace kiptext {

QString missing() {
    return tr("ບໍ່ມີອັດຕາ");
}

QString rate(const ExchangeRate &r) {
    QString tip = tr("1 %1 = %2 ກີບ, ອັດຕາຂອງວັນທີ %3").arg(r.currency, fmtRate(r.kipPerUnit), day(r.rateDate));
    if (!r.source.isEmpty())
        tip += QStringLiteral(" (%1)").arg(r.source);
    return tip;
}

QString dailyRates(const QString &currency, const KipFlow &flow) {
    if (flow.daysWithoutRate > 0)
        return tr("%1 ມື້ທີ່ມີລາຍການບໍ່ມີອັດຕາ %2").arg(flow.daysWithoutRate).arg(currency);
    if (flow.firstDay.isEmpty())
        return QString();
    if (flow.lowestRate == flow.highestRate)
        return tr("ແຕ່ລະລາຍການຄູນອັດຕາຂອງມື້ມັນ: 1 %1 = %2 ກີບ (%3 – %4)")
            .arg(currency, fmtRate(flow.lowestRate), day(flow.firstDay), day(flow.lastDay));
    return tr("ແຕ່ລະລາຍການຄູນອັດຕາຂອງມື້ມັນ: 1 %1 = %2 – %3 ກີບ (%4 – %5)")
        .arg(currency, fmtRate(flow.lowestRate), fmtRate(flow.highestRate), day(flow.firstDay), day(flow.lastDay));
}

} // namespace kiptext
