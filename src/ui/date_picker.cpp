#include "date_picker.h"

#include "dialogs.h"
#include "format.h"
#include "theme.h"

#include <QCalendarWidget>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

namespace datePicker {
QDate clamp(const QDate &d) {
    if (!d.isValid())
        return first;
    return qBound(first, d, last);
}

namespace {
QString tr(const char *s) { return QCoreApplication::translate("DatePicker", s); }

// Digits typed on the calendar go to the typed-date field below it (the calendar's own editor reads
// them in the locale's short format, which in Lao is neither the program's order nor four-digit).
class TypeIntoField : public QObject {
public:
    TypeIntoField(QLineEdit *field, QObject *parent) : QObject(parent), _field(field) {}

protected:
    bool eventFilter(QObject *, QEvent *e) override {
        if (e->type() != QEvent::KeyPress)
            return false;
        const QString text = static_cast<QKeyEvent *>(e)->text();
        if (text.size() != 1 || !text.at(0).isDigit())
            return false;
        _field->setFocus();
        _field->setText(text);
        return true;
    }

private:
    QLineEdit *_field;
};
} // namespace

std::optional<QDate> pick(QWidget *parent, const QDate &initial) {
    FormDialog d(parent, tr("ເລືອກວັນທີ"), tr("ຕົກລົງ"));
    auto *cal = new QCalendarWidget;
    cal->setObjectName(QStringLiteral("calendar"));
    // Month and day names in Lao; the locale goes first, since setting it also sets the first day
    // of the week (Sunday in Lao), and the program's weeks start on Monday. Its keyboard editor
    // is off: typed dates go through the field below.
    QLocale lao(QLocale::Lao, QLocale::Laos);
    lao.setNumberOptions(QLocale::OmitGroupSeparator);
    cal->setLocale(lao);
    cal->setFirstDayOfWeek(Qt::Monday);
    cal->setDateEditEnabled(false);
    cal->setDateRange(first, last);
    cal->setSelectedDate(clamp(initial));
    cal->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    d.content()->addWidget(cal);

    auto *typed = new QLineEdit;
    typed->setObjectName(QStringLiteral("typedDate"));
    typed->setPlaceholderText(tr("ວວ/ດດ/ປປປປ"));
    typed->setToolTip(tr("ພິມວັນທີ ເຊັ່ນ 15/01/2026, ຫຼື ພຽງວັນ (15) ໃນເດືອນທີ່ສະແດງ"));
    d.content()->addWidget(theme::captioned(tr("ພິມວັນທີ:"), typed));
    const auto shownText = [cal] { return cal->selectedDate().toString(QStringLiteral("dd/MM/yyyy")); };
    typed->setText(shownText());
    QObject::connect(cal, &QCalendarWidget::selectionChanged, typed, [typed, shownText] {
        if (!typed->hasFocus())
            typed->setText(shownText());
    });
    QObject::connect(typed, &QLineEdit::textEdited, &d, [&d] { d.showError(QString()); });
    if (auto *view = cal->findChild<QTableView *>())
        view->installEventFilter(new TypeIntoField(typed, &d));

    // A typed date that differs from the highlighted one is the answer; one that cannot be read, or
    // lies outside the calendar, keeps the dialog open and says so.
    d.setValidator([&] {
        if (typed->text().trimmed() == shownText())
            return true;
        const QDate shown(cal->yearShown(), cal->monthShown(), 1);
        const std::optional<QDate> date = parseTypedDate(typed->text(), shown);
        if (!date || *date < first || *date > last) {
            d.showError(tr("ວັນທີບໍ່ຖືກຕ້ອງ: ໃຫ້ພິມເປັນ ວວ/ດດ/ປປປປ (%1 – %2).")
                            .arg(first.toString(QStringLiteral("dd/MM/yyyy")), last.toString(QStringLiteral("dd/MM/yyyy"))));
            typed->setFocus();
            return false;
        }
        cal->setSelectedDate(*date);
        return true;
    });
    QObject::connect(cal, &QCalendarWidget::activated, &d, [&d, typed, shownText] {
        typed->setText(shownText());
        d.accept();
    });
    cal->setFocus(); // the arrows move the highlighted day from the start
    if (d.exec() != QDialog::Accepted)
        return std::nullopt;
    return cal->selectedDate();
}
} // namespace datePicker
