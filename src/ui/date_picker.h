// The date picker: 1 January 2018 to 1 January 2100; an initial date outside is clamped into it.
#pragma once

#include <QDate>
#include <optional>

class QWidget;

namespace datePicker {
inline const QDate first{2018, 1, 1};
inline const QDate last{2100, 1, 1};
QDate clamp(const QDate &d);
// The picked date, or none when dismissed.
std::optional<QDate> pick(QWidget *parent, const QDate &initial);
} // namespace datePicker
