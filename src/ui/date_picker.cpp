#include "date_picker.h"

#include "dialogs.h"

#include <QCalendarWidget>
#include <QCoreApplication>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>

namespace datePicker {
QDate clamp(const QDate &d) {
    if (!d.isValid())
        return first;
    return qBound(first, d, last);
}

std::optional<QDate> pick(QWidget *parent, const QDate &initial) {
    FormDialog d(parent, QCoreApplication::translate("DatePicker", "ເລືອກວັນທີ"),
                 QCoreApplication::translate("DatePicker", "ຕົກລົງ"));
    auto *cal = new QCalendarWidget;
    cal->setObjectName(QStringLiteral("calendar"));
    cal->setDateRange(first, last);
    cal->setSelectedDate(clamp(initial));
    cal->setFirstDayOfWeek(Qt::Monday);
    // Month and day names in Lao; the digits stay the program's (the year reads as 2026).
    QLocale lao(QLocale::Lao, QLocale::Laos);
    lao.setNumberOptions(QLocale::OmitGroupSeparator);
    cal->setLocale(lao);
    cal->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    d.content()->addWidget(cal);
    QObject::connect(cal, &QCalendarWidget::activated, &d, &QDialog::accept);
    if (d.exec() != QDialog::Accepted)
        return std::nullopt;
    return cal->selectedDate();
}
} // namespace datePicker
