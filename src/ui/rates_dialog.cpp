/*
 * Shows the stored exchange rates in a table and lets the user type, change, delete or import them
 * through an entry row above it. The database stays the source: after a change, _reload reads the
 * list again and fills the table so that table row i is _rates[i], and the other methods use that
 * index. _editing decides what saveEntry does, 0 storing a new rate and an id changing that one;
 * _edit sets it and _newEntry puts it back. Database writes go through attempt, and a false answer
 * leaves the list and the entry row as they were.
 */
#include "rates_dialog.h"

#include "db.h"
#include "format.h"
#include "import_reader.h"
#include "kip.h"
#include "platform.h"
#include "rate_import.h"
#include "theme.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {
// The sources people name most; any other can be typed.
QStringList knownSources() {
    // The first entry is also the source proposed when no rate is stored yet.
    return {QCoreApplication::translate("RatesDialog", "ທະນາຄານແຫ່ງ ສປປ ລາວ"),
            QCoreApplication::translate("RatesDialog", "ທະນາຄານການຄ້າຕ່າງປະເທດລາວ"),
            QCoreApplication::translate("RatesDialog", "ອັດຕາຈິງຂອງການແລກ")};
}

// Turns a stored ISO date into the form typed in the entry row, "2024-03-05" into "05/03/2024".
// Text that is no ISO date comes back unchanged, so the row still shows what is stored.
QString shownDate(const QString &iso) {
    const QDate d = QDate::fromString(iso, Qt::ISODate);
    return d.isValid() ? d.toString(QStringLiteral("dd/MM/yyyy")) : iso;
}
} // namespace

// Builds the entry row, the table and the buttons, then loads the rates and fills in the presets.
// An invalid day, an empty currency or source and a rate of 0 mean "not given", and each falls
// back on its own.
RatesDialog::RatesDialog(AppDb &db, QWidget *parent, const QDate &day, const QString &currency, double rate,
                         const QString &source)
    : FormDialog(parent, tr("ອັດຕາແລກປ່ຽນ"), tr("ແລ້ວໆ")), _db(db) {
    setObjectName(QStringLiteral("ratesDialog"));
    cancelButton()->hide(); // every row is stored as it is entered: closing loses nothing
    // Neither this button nor the others made here may become the default, or Enter in a field
    // could press one of them instead of storing the row.
    confirmButton()->setAutoDefault(false);
    confirmButton()->setDefault(false);
    auto *col = content();
    auto *hint = theme::label(tr("ກີບຕໍ່ 1 ໜ່ວຍຂອງສະກຸນເງິນ, ນັບແຕ່ວັນທີນັ້ນໄປ ຈົນຮອດອັດຕາຕໍ່ໄປ. "
                                 "Enter ບັນທຶກ ແລ້ວໄປມື້ຕໍ່ໄປ."),
                              -1, false, theme::grey);
    hint->setWordWrap(true);
    col->addWidget(hint);

    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(8);
    grid->addWidget(new QLabel(tr("ວັນທີ")), 0, 0);
    grid->addWidget(new QLabel(tr("ສະກຸນເງິນ")), 0, 1);
    grid->addWidget(new QLabel(tr("ກີບຕໍ່ໜ່ວຍ")), 0, 2);
    grid->addWidget(new QLabel(tr("ແຫຼ່ງທີ່ມາ")), 0, 3);
    _date = new QLineEdit;
    _date->setObjectName(QStringLiteral("rateDate"));
    _date->setPlaceholderText(tr("ວວ/ດດ/ປປປປ"));
    _date->setMaximumWidth(130);
    _currency = new QComboBox;
    _currency->setObjectName(QStringLiteral("rateCurrency"));
    // Kip itself is left out because a rate is the number of kip for one unit of another currency.
    for (const Currency &c : currencies())
        if (c.code != QLatin1String("LAK"))
            _currency->addItem(c.code, c.code);
    _rate = new QLineEdit;
    _rate->setObjectName(QStringLiteral("rateValue"));
    _rate->setPlaceholderText(QStringLiteral("21,450"));
    _rate->setMaximumWidth(150);
    _rate->setAlignment(Qt::AlignRight);
    _source = new QComboBox;
    _source->setObjectName(QStringLiteral("rateSource"));
    // Editable, so saveEntry reads the text of this box and not the data of a list item.
    _source->setEditable(true);
    _source->addItems(knownSources());
    _source->setMinimumContentsLength(16);
    _source->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    _save = theme::button(tr("ບັນທຶກ"), theme::Role::Outlined);
    _save->setObjectName(QStringLiteral("saveRate"));
    _save->setAutoDefault(false);
    grid->addWidget(_date, 1, 0);
    grid->addWidget(_currency, 1, 1);
    grid->addWidget(_rate, 1, 2);
    grid->addWidget(_source, 1, 3);
    grid->addWidget(_save, 1, 4);
    grid->setColumnStretch(3, 1);
    col->addLayout(grid);

    _table = new QTableWidget(0, 4);
    _table->setObjectName(QStringLiteral("ratesTable"));
    _table->setHorizontalHeaderLabels({tr("ວັນທີ"), tr("ສະກຸນເງິນ"), tr("ກີບຕໍ່ໜ່ວຍ"), tr("ແຫຼ່ງທີ່ມາ")});
    _table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    _table->setSelectionBehavior(QAbstractItemView::SelectRows);
    _table->setSelectionMode(QAbstractItemView::SingleSelection);
    _table->verticalHeader()->hide();
    _table->horizontalHeader()->setStretchLastSection(true);
    _table->setColumnWidth(0, 110);
    _table->setColumnWidth(1, 80);
    _table->setColumnWidth(2, 140);
    _table->setMinimumHeight(260);
    col->addWidget(_table, 1);

    auto *rowButtons = new QHBoxLayout;
    auto *fresh = theme::button(tr("ອັດຕາໃໝ່"), theme::Role::Text, QStringLiteral("add"));
    fresh->setObjectName(QStringLiteral("newRate"));
    fresh->setAutoDefault(false);
    _remove = theme::button(tr("ລຶບ"), theme::Role::Text, QStringLiteral("delete"));
    _remove->setObjectName(QStringLiteral("removeRate"));
    _remove->setAutoDefault(false);
    _remove->setEnabled(false);
    auto *import = theme::button(tr("ນຳເຂົ້າຈາກໄຟລ໌…"), theme::Role::Text, QStringLiteral("upload"));
    import->setObjectName(QStringLiteral("importRates"));
    import->setAutoDefault(false);
    rowButtons->addWidget(fresh);
    rowButtons->addWidget(_remove);
    rowButtons->addStretch(1);
    rowButtons->addWidget(import);
    col->addLayout(rowButtons);

    // The filter sees keys before the widget does, which lets Enter in a field and Delete in the
    // table be handled in eventFilter.
    for (QWidget *w : {static_cast<QWidget *>(_date), static_cast<QWidget *>(_currency), static_cast<QWidget *>(_rate),
                       static_cast<QWidget *>(_source), static_cast<QWidget *>(_table)})
        w->installEventFilter(this);
    connect(_save, &QPushButton::clicked, this, [this] { saveEntry(); });
    connect(fresh, &QPushButton::clicked, this, &RatesDialog::_newEntry);
    connect(_remove, &QPushButton::clicked, this, &RatesDialog::removeSelected);
    connect(import, &QPushButton::clicked, this, &RatesDialog::_import);
    connect(_table, &QTableWidget::itemSelectionChanged, this, [this] {
        // The current row outlives a cleared selection, so the row number alone would leave the
        // delete button enabled with nothing selected.
        const int row = _table->currentRow();
        _remove->setEnabled(row >= 0 && !_table->selectedItems().isEmpty());
    });
    // A double click or Enter can load the same row a second time, which does no harm as _edit
    // just fills the fields again.
    connect(_table, &QTableWidget::cellActivated, this, [this](int row, int) { _edit(row); });
    connect(_table, &QTableWidget::cellClicked, this, [this](int row, int) { _edit(row); });

    // Must come before the presets below, which read the newest rate from _rates.
    _reload();
    // The entry row starts on the day after the newest rate (the next one to type), or on the
    // day asked for.
    QDate start = day;
    // With a newest rate of 2024-03-05 the row starts on 06/03/2024; with no rates at all it
    // starts on today.
    if (!start.isValid())
        start = _rates.isEmpty() ? Platform::instance().today()
                                 : QDate::fromString(_rates.first().rateDate, Qt::ISODate).addDays(1);
    _date->setText(start.toString(QStringLiteral("dd/MM/yyyy")));
    // A currency that the box does not hold is passed over in favour of the newest rate's
    // currency; failing that too, the box stays on its first entry.
    if (!currency.isEmpty() && _currency->findData(currency) >= 0)
        _currency->setCurrentIndex(_currency->findData(currency));
    else if (!_rates.isEmpty() && _currency->findData(_rates.first().currency) >= 0)
        _currency->setCurrentIndex(_currency->findData(_rates.first().currency));
    if (rate > 0)
        _rate->setText(fmtRate(rate));
    // The order is the source asked for, then the newest rate's source, then the first known one.
    _source->setCurrentText(!source.isEmpty() ? source : _rates.isEmpty() ? knownSources().first() : _rates.first().source);
    _rate->setFocus();
    resize(qMax(width(), 640), qMax(height(), 520));
}

// Returning true swallows the key, so neither the field nor the dialog acts on it as well.
// Everything not handled here goes on to FormDialog.
bool RatesDialog::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        // Enter in the table is let through, because there it activates the cell and so loads the
        // row for changing.
        if (enter && watched != _table && key->modifiers() == Qt::NoModifier) {
            saveEntry(); // never the dialog's own button: Enter stores the row
            return true;
        }
        // Bound to the table alone: in the text fields Delete has to go on erasing characters.
        if (watched == _table && key->key() == Qt::Key_Delete) {
            removeSelected();
            return true;
        }
    }
    return FormDialog::eventFilter(watched, event);
}

// Reads all rates again and rebuilds the rows, then selects and scrolls to the rate with the id
// select. With the default 0, or an id no longer in the list, nothing stays selected. The entry
// row and _editing are not touched, so callers reset them where needed.
void RatesDialog::_reload(qint64 select) {
    _rates = _db.rates();
    _table->setRowCount(int(_rates.size()));
    int selectRow = -1;
    for (int i = 0; i < _rates.size(); ++i) {
        const ExchangeRate &r = _rates[i];
        auto *value = new QTableWidgetItem(fmtRate(r.kipPerUnit));
        value->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        // setItem hands the item to the table, which deletes the one it replaces; refilling the
        // kept rows therefore leaks nothing.
        _table->setItem(i, 0, new QTableWidgetItem(shownDate(r.rateDate)));
        _table->setItem(i, 1, new QTableWidgetItem(r.currency));
        _table->setItem(i, 2, value);
        _table->setItem(i, 3, new QTableWidgetItem(r.source));
        if (r.id == select)
            selectRow = i;
    }
    if (selectRow >= 0) {
        // Selecting from code enables the delete button through itemSelectionChanged but does not
        // load the entry row, since _edit hangs on clicks and activation.
        _table->setCurrentCell(selectRow, 0);
        _table->scrollToItem(_table->item(selectRow, 0));
    } else
        _table->clearSelection();
}

// Loads a rate into the entry row for changing. From here saveEntry works on this id until
// _newEntry runs.
void RatesDialog::_edit(int row) {
    if (row < 0 || row >= _rates.size())
        return;
    const ExchangeRate &r = _rates[row];
    _editing = r.id;
    _date->setText(shownDate(r.rateDate));
    _currency->setCurrentIndex(qMax(0, _currency->findData(r.currency)));
    _rate->setText(fmtRate(r.kipPerUnit));
    _source->setCurrentText(r.source);
    _save->setText(tr("ບັນທຶກການແກ້ໄຂ"));
    _remove->setEnabled(true);
    // An empty text takes away the message left by an earlier attempt.
    showError(QString());
}

// Leaves changing mode. Date, currency and source stay as they are, so that the next rate of a
// series needs little typing.
void RatesDialog::_newEntry() {
    _editing = 0;
    _save->setText(tr("ບັນທຶກ"));
    _table->clearSelection();
    _rate->clear();
    _rate->setFocus();
    showError(QString());
}

// Checks date, rate and duplicates in that order and stops at the first failure, with nothing
// stored. The two field checks also put the cursor where the correction belongs.
bool RatesDialog::saveEntry() {
    const std::optional<QDate> day = parseTypedDate(_date->text());
    if (!day || !AppDb::isBookableYear(day->year())) {
        showError(tr("ວັນທີບໍ່ຖືກຕ້ອງ: ໃຫ້ພິມເປັນ ວວ/ດດ/ປປປປ."));
        _date->setFocus();
        return false;
    }
    // Commas are dropped as thousands separators, so "21,450" is read as 21450; the decimal sign
    // is the point.
    QString typed = _rate->text().trimmed();
    typed.remove(QLatin1Char(','));
    bool ok = false;
    const double value = typed.toDouble(&ok);
    if (!ok || !kip::isRate(value)) {
        showError(tr("ອັດຕາຕ້ອງເປັນຕົວເລກຫຼາຍກວ່າ 0, ທົດສະນິຍົມບໍ່ເກີນ 6 ຕຳແໜ່ງ."));
        _rate->setFocus();
        _rate->selectAll();
        return false;
    }
    // The date is written as ISO text, the same form as rateDate, so the duplicate check below can
    // compare strings.
    ExchangeRate r{_editing, day->toString(Qt::ISODate), _currency->currentData().toString(), value,
                   _source->currentText().trimmed()};
    // One rate per currency and day: say so in words rather than in the store's.
    for (const ExchangeRate &held : _rates)
        if (held.id != r.id && held.currency == r.currency && held.rateDate == r.rateDate) {
            // The id test above lets a rate being changed keep its own day and currency; only
            // another row with the same pair is refused.
            showError(tr("%1 ມີອັດຕາຂອງວັນທີ %2 ແລ້ວ (%3): ເລືອກແຖວນັ້ນເພື່ອແກ້ໄຂ.")
                          .arg(r.currency, shownDate(r.rateDate), fmtRate(held.kipPerUnit)));
            return false;
        }
    // Filled inside the lambda; _reload needs it to find the row just stored.
    qint64 id = 0;
    if (!attempt(tr("ບັນທຶກອັດຕາ"), [&] { id = _db.saveRate(r); }))
        return false;
    const bool wasNew = _editing == 0;
    // Selecting the stored row scrolls it into view. Both branches below then clear the selection,
    // and the list stays scrolled there.
    _reload(id);
    showError(QString());
    if (wasNew) {
        // The next day's rate is typed next.
        _date->setText(day->addDays(1).toString(QStringLiteral("dd/MM/yyyy")));
        _table->clearSelection();
    } else
        _newEntry();
    _rate->clear();
    _rate->setFocus();
    return true;
}

// Does nothing without a selected row, so it can be called from the button and from the Delete key
// alike.
void RatesDialog::removeSelected() {
    const int row = _table->currentRow();
    if (row < 0 || row >= _rates.size() || _table->selectedItems().isEmpty())
        return;
    // A copy, so the id deleted is the one the question named.
    const ExchangeRate r = _rates[row];
    if (!confirm(this, tr("ລຶບອັດຕາ"),
                 tr("ລຶບອັດຕາ %1 ຂອງວັນທີ %2 (%3 ກີບ)? ຕົວເລກເປັນກີບທີ່ໃຊ້ອັດຕານີ້ຈະໃຊ້ອັດຕາກ່ອນໜ້າແທນ.")
                     .arg(r.currency, shownDate(r.rateDate), fmtRate(r.kipPerUnit)),
                 tr("ລຶບ"), true))
        return;
    if (!attempt(tr("ລຶບອັດຕາ"), [&] { _db.deleteRate(r.id); }))
        return;
    _reload();
    // The entry row may still hold the deleted rate; without this reset the next save would go to
    // an id that is gone.
    _newEntry();
}

// Works in two steps: the file is read into a plan with counts and problems, and the rates reach
// the database in one importRates call after the user agreed.
void RatesDialog::_import() {
    const QStringList picked = Platform::instance().openFiles(
        this, tr("ເລືອກຕາຕະລາງອັດຕາ (ວັນທີ, ສະກຸນເງິນ, ອັດຕາ)"),
        {QStringLiteral("xlsx"), QStringLiteral("csv"), QStringLiteral("tsv"), QStringLiteral("txt")});
    if (picked.isEmpty())
        return;
    RateImport plan;
    try {
        // Only the first file is read, even when several were picked.
        plan = rateimport::read(_db, picked.first());
    } catch (const ImportError &e) {
        // ImportError brings its own QString message; other exceptions only offer the bytes of
        // what(), read as UTF-8.
        showError(tr("ນຳເຂົ້າບໍ່ສຳເລັດ: %1").arg(e.message()));
        return;
    } catch (const std::exception &e) {
        showError(tr("ນຳເຂົ້າບໍ່ສຳເລັດ: %1").arg(QString::fromUtf8(e.what())));
        return;
    }
    const QString file = QFileInfo(picked.first()).fileName();
    if (!plan.problems.isEmpty()) {
        // All or nothing: a file with rows that cannot be read stores none of them.
        FormDialog refused(this, tr("ນຳເຂົ້າອັດຕາ"), tr("ຕົກລົງ"));
        refused.cancelButton()->hide();
        auto *text = theme::label(tr("%1: %2 ແຖວອ່ານບໍ່ໄດ້, ບໍ່ມີອັດຕາໃດຖືກບັນທຶກ. ແກ້ໄຂໄຟລ໌ແລ້ວລອງໃໝ່.")
                                      .arg(file)
                                      .arg(plan.problems.size()));
        text->setWordWrap(true);
        refused.content()->addWidget(text);
        // Lists at most 20 problems: 25 of them give 20 lines and an ellipsis, exactly 20 give no
        // ellipsis.
        auto *list = theme::label(plan.problems.mid(0, 20).join(QLatin1Char('\n')) +
                                  (plan.problems.size() > 20 ? QStringLiteral("\n…") : QString()),
                                  -1, false, theme::danger);
        list->setObjectName(QStringLiteral("importProblems"));
        list->setWordWrap(true);
        refused.content()->addWidget(list);
        refused.exec();
        return;
    }
    // Stops here so that the question below is not asked about zero rates.
    if (plan.rates.isEmpty()) {
        showError(tr("%1 ບໍ່ມີອັດຕາໃຫ້ນຳເຂົ້າ.").arg(file));
        return;
    }
    const QLocale en(QLocale::English);
    if (!confirm(this, tr("ນຳເຂົ້າອັດຕາ"),
                 tr("%1: %2 ອັດຕາໃໝ່, %3 ປ່ຽນແທນອັດຕາເກົ່າ, %4 ຄືເກົ່າ. ບັນທຶກທັງໝົດບໍ?")
                     .arg(file, en.toString(plan.added), en.toString(plan.replacing), en.toString(plan.unchanged)),
                 tr("ນຳເຂົ້າ"), false))
        return;
    if (!attempt(tr("ນຳເຂົ້າອັດຕາ"), [&] { _db.importRates(plan.rates); }))
        return;
    // Imported rates can replace listed ones, so the whole list is read again.
    _reload();
    showError(QString());
}
