/*
 * Turns a chosen company, currency and period into a report of account balances, one card per
 * currency, and passes the same figures on to print and Excel. Changing a filter drops the current
 * result and redraws the controls; the run button, or a request left by a chart, then queries the
 * database, groups the lines by currency and builds a table for each group, with a second one in
 * kip for foreign currencies and a last card of totals. The table models only format the rows they
 * were given. Printing reads the tables on screen and export the rows kept from the last run, so
 * both need a run that has not been discarded.
 */
#include "reports_page.h"

#include "app_state.h"
#include "date_picker.h"
#include "db.h"
#include "flow_layout.h"
#include "format.h"
#include "kip_text.h"
#include "notice.h"
#include "platform.h"
#include "report_print.h"
#include "theme.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QStackedWidget>
#include <QTableView>
#include <QVBoxLayout>

QVariant ReportModel::data(const QModelIndex &index, int role) const {
    // Guards the list access below. The column tests in this model rely on the enum's order: the
    // names come first and everything from Opening on is a figure.
    if (!index.isValid() || index.row() >= _lines.size() || index.column() >= ColumnCount)
        return {};
    const ReportLine &l = _lines[index.row()];
    if (role == Qt::TextAlignmentRole)
        return index.column() >= Opening ? int(Qt::AlignRight | Qt::AlignVCenter) : int(Qt::AlignLeft | Qt::AlignVCenter);
    if (role == Qt::ToolTipRole && index.column() <= AccountName) // names cut by the column keep their whole text
        return index.column() == CompanyName ? l.companyName : l.accountName;
    if (role == Qt::ForegroundRole && index.column() >= Opening) {
        const double v = index.column() == Opening  ? l.opening
                         : index.column() == Income ? l.income
                         : index.column() == Expense ? l.expense
                         : index.column() == Transfers ? l.transfers
                                                     : l.closing();
        // An empty variant leaves the colour to the view, so only negative figures turn red.
        return isNegativeMoney(v) ? QVariant(QColor(0xD3, 0x2F, 0x2F)) : QVariant();
    }
    if (role != Qt::DisplayRole)
        return {};
    switch (index.column()) {
    case CompanyName: return l.companyName;
    case AccountName: return l.accountName;
    case Opening: return fmtMoneyFull(l.opening);
    case Income: return fmtMoneyFull(l.income);
    case Expense: return fmtMoneyFull(l.expense);
    case Transfers: return fmtMoneyFull(l.transfers);
    default: return fmtMoneyFull(l.closing());
    }
}

QVariant ReportModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // Sections outside the enum are refused because the section indexes the headings array
    // directly; a new column needs its heading at the same position there.
    if (orientation != Qt::Horizontal || section < 0 || section >= ColumnCount)
        return {};
    if (role == Qt::TextAlignmentRole)
        return section >= Opening ? int(Qt::AlignRight | Qt::AlignVCenter) : int(Qt::AlignLeft | Qt::AlignVCenter);
    if (role != Qt::DisplayRole)
        return {};
    static const char *headings[] = {QT_TRANSLATE_NOOP("ReportsPage", "ບໍລິສັດ"),   QT_TRANSLATE_NOOP("ReportsPage", "ບັນຊີ"),
                                     QT_TRANSLATE_NOOP("ReportsPage", "ຍອດຕົ້ນງວດ"), QT_TRANSLATE_NOOP("ReportsPage", "ລາຍຮັບ"),
                                     QT_TRANSLATE_NOOP("ReportsPage", "ລາຍຈ່າຍ"),  QT_TRANSLATE_NOOP("ReportsPage", "ໂອນເຂົ້າ/ອອກ"),
                                     QT_TRANSLATE_NOOP("ReportsPage", "ຍອດທ້າຍງວດ")};
    // The array holds only the marked source texts; translating at each call, under the page's own
    // context, lets the headings follow the language in use at that moment.
    return QCoreApplication::translate("ReportsPage", headings[section]);
}

namespace {
// A total names what it adds up; an account line its company.
QString rowName(const kip::Row &r) {
    if (r.kind == kip::Row::GrandTotal)
        return QCoreApplication::translate("ReportsPage", "ລວມທັງໝົດເປັນກີບ");
    if (r.kind == kip::Row::CurrencyTotal) {
        const Currency &cur = currencyOf(r.currency);
        // Both values go in with one call, so a percent sign in a currency's name is not taken for
        // a placeholder.
        return QCoreApplication::translate("ReportsPage", "ລວມ %1 (%2)").arg(cur.name, cur.code);
    }
    return r.companyName;
}
} // namespace

QVariant KipReportModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.row() >= _rows.size() || index.column() >= ColumnCount)
        return {};
    const kip::Row &r = _rows[index.row()];
    const bool total = r.kind != kip::Row::Account;
    const kip::Line &l = r.line;
    const int col = index.column();
    if (role == Qt::TextAlignmentRole)
        return col >= Opening ? int(Qt::AlignRight | Qt::AlignVCenter) : int(Qt::AlignLeft | Qt::AlignVCenter);
    if (role == Qt::FontRole && total) {
        QFont f;
        f.setBold(true);
        return f;
    }
    // For the name columns this falls through to the closing balance, which does no harm: v is
    // used only once the column is known to be a figure.
    const double v = col == Opening      ? l.opening
                     : col == Income     ? l.income
                     : col == Expense    ? l.expense
                     : col == Transfers  ? l.transfers
                     : col == Difference ? l.difference
                                         : l.closing;
    // The condition groups as (unknown or negative), so a figure with no kip value shows its
    // "missing" text in red even where the number behind it is not negative.
    if (role == Qt::ForegroundRole && col >= Opening)
        return !l.known || isNegativeMoney(v) ? QVariant(QColor(0xD3, 0x2F, 0x2F)) : QVariant();
    // The order of these cases matters: the names come first, then totals, which explain
    // themselves as sums whatever their currency, and then kip accounts, which need no rate. Only
    // foreign account lines reach the rate texts below.
    if (role == Qt::ToolTipRole) {
        if (col <= AccountName)
            return col == CompanyName ? rowName(r) : r.accountName;
        if (total)
            return QCoreApplication::translate("ReportsPage", "ຜົນບວກຂອງແຖວຂ້າງເທິງ");
        if (r.currency == QLatin1String("LAK"))
            return QVariant();
        // The opening balance is explained by the rate of the period's first day and the closing
        // one by that of its last; either may be absent, and then the tooltip says so instead of
        // reading an empty optional.
        if (col == Opening)
            return r.first ? kiptext::rate(*r.first) : kiptext::missing();
        if (col == Closing)
            return r.last ? kiptext::rate(*r.last) : kiptext::missing();
        // By the rule this text gives, 100 opening at 21,000, 10 received at 21,500 and 110
        // closing at 22,000 make 2,420,000 - (2,100,000 + 215,000) = 105,000 kip of difference.
        if (col == Difference)
            return QCoreApplication::translate("ReportsPage",
                                               "ຍອດທ້າຍງວດຄູນອັດຕາມື້ສຸດທ້າຍ, ລົບ ຍອດຕົ້ນງວດຄູນອັດຕາມື້ທຳອິດ ແລະ "
                                               "ລາຍການແຕ່ລະມື້ຄູນອັດຕາຂອງມື້ມັນ");
        // What is left is income, expense and transfers, which are converted day by day and so
        // have no single rate to show.
        return kiptext::dailyRates(r.currency, r.flow);
    }
    if (role != Qt::DisplayRole)
        return {};
    if (col == CompanyName)
        return rowName(r);
    if (col == AccountName)
        return r.accountName;
    // An unknown line shows the "missing" text in each of its figures, so a number without a rate
    // behind it is not mistaken for a real amount.
    return l.known ? fmtMoneyFull(v) : kiptext::missing();
}

QVariant KipReportModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= ColumnCount)
        return {};
    if (role == Qt::TextAlignmentRole)
        return section >= Opening ? int(Qt::AlignRight | Qt::AlignVCenter) : int(Qt::AlignLeft | Qt::AlignVCenter);
    if (role != Qt::DisplayRole)
        return {};
    static const char *headings[] = {
        QT_TRANSLATE_NOOP("ReportsPage", "ບໍລິສັດ"),      QT_TRANSLATE_NOOP("ReportsPage", "ບັນຊີ"),
        QT_TRANSLATE_NOOP("ReportsPage", "ຍອດຕົ້ນງວດ"),    QT_TRANSLATE_NOOP("ReportsPage", "ລາຍຮັບ"),
        QT_TRANSLATE_NOOP("ReportsPage", "ລາຍຈ່າຍ"),      QT_TRANSLATE_NOOP("ReportsPage", "ໂອນເຂົ້າ/ອອກ"),
        QT_TRANSLATE_NOOP("ReportsPage", "ຜົນຕ່າງອັດຕາແລກປ່ຽນ"), QT_TRANSLATE_NOOP("ReportsPage", "ຍອດທ້າຍງວດ")};
    return QCoreApplication::translate("ReportsPage", headings[section]);
}

namespace {
// A table of figures as tall as its rows, every column sharing the width.
QTableView *figuresTable(QAbstractItemModel *model, int rows, const QFontMetrics &fm) {
    // The caller passes the model's own row count as rows, since the height is fixed from it and
    // the vertical scroll bar is off: a smaller number would cut off the last rows.
    auto *table = new QTableView;
    table->setObjectName(QStringLiteral("table"));
    table->setModel(model);
    // A view does not take ownership of its model, so the model is made its child and goes when
    // the card is deleted.
    model->setParent(table);
    table->verticalHeader()->hide();
    table->setShowGrid(false);
    table->setAlternatingRowColors(true);
    table->setSelectionMode(QAbstractItemView::NoSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Fixed rows keep the default height, which is what makes the height computed below match the
    // rows drawn.
    table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table->verticalHeader()->setDefaultSectionSize(fm.lineSpacing() + 14);
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    // Stretching stops at this width: seven visible columns need 840 pixels, and in a narrower
    // window the table scrolls sideways instead of squeezing its figures.
    table->horizontalHeader()->setMinimumSectionSize(120);
    table->setFrameShape(QFrame::NoFrame);
    // Must come after the model and the row height are set, because both the header's size hint
    // and the section size are read here. With rows of 32 pixels, five of them take 160, plus the
    // header and 20.
    table->setFixedHeight(table->horizontalHeader()->sizeHint().height() +
                          rows * table->verticalHeader()->defaultSectionSize() + 20);
    return table;
}

QLabel *cardBand(const QString &text, const QString &objectName, const QString &background) {
    auto *band = theme::label(text, 0, true);
    band->setWordWrap(true);
    band->setObjectName(objectName);
    band->setAutoFillBackground(true);
    band->setStyleSheet(QStringLiteral("background: %1; padding: 8px 12px;").arg(background));
    return band;
}
} // namespace

// Everything is built before the companies are loaded and a request is handled, because both end
// in _redraw, which touches nearly all of the controls and the stack of pages.
ReportsPage::ReportsPage(AppState &state, QWidget *parent) : QWidget(parent), _state(state) {
    setObjectName(QStringLiteral("reportsPage"));
    const QDate today = Platform::instance().today();
    _month = today.month();
    _from = QDate(today.year(), 1, 1);
    _to = QDate(today.year(), 12, 31);

    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(16, 12, 16, 0);
    auto *controls = new QWidget;
    auto *flow = new FlowLayout(controls, 8);
    flow->setContentsMargins(0, 0, 0, 0);
    flow->addWidget(theme::label(tr("ລາຍງານ"), 4, true));
    _companyBox = new QComboBox;
    _companyBox->setObjectName(QStringLiteral("companyBox"));
    theme::nameBox(_companyBox);
    flow->addWidget(theme::captioned(tr("ບໍລິສັດ:"), _companyBox));
    _currencyBox = new QComboBox;
    _currencyBox->setObjectName(QStringLiteral("currencyBox"));
    // This entry carries no data, unlike the currencies after it; the handler below reads the
    // invalid variant as "no filter". The company box works the same way.
    _currencyBox->addItem(tr("ທັງໝົດ"));
    for (const Currency &c : currencies())
        _currencyBox->addItem(QStringLiteral("%1(%2)").arg(c.name, c.code), c.code);
    flow->addWidget(theme::captioned(tr("ສະກຸນເງິນ:"), _currencyBox));
    flow->addWidget(new QLabel(tr("ໄລຍະ:")));
    _periodBox = new QComboBox;
    _periodBox->setObjectName(QStringLiteral("periodBox"));
    // The position in this box is itself the period kind: the handler passes the index on and
    // _range and _redraw compare against it, so the entries cannot be reordered alone.
    _periodBox->addItem(tr("ໝົດປີ"), 0);
    _periodBox->addItem(tr("ຕາມເດືອນ"), 1);
    _periodBox->addItem(tr("ກຳນົດໄລຍະເອງ"), 2);
    flow->addWidget(_periodBox);
    _monthBox = new QComboBox;
    _monthBox->setObjectName(QStringLiteral("monthBox"));
    for (int m = 1; m <= 12; ++m)
        _monthBox->addItem(QString::number(m), m);
    flow->addWidget(_monthBox);
    _fromButton = theme::button(QString(), theme::Role::Outlined);
    _fromButton->setObjectName(QStringLiteral("from"));
    flow->addWidget(_fromButton);
    _toButton = theme::button(QString(), theme::Role::Outlined);
    _toButton->setObjectName(QStringLiteral("to"));
    flow->addWidget(_toButton);
    auto *run = theme::button(tr("ສ້າງລາຍງານ"), theme::Role::Filled, QStringLiteral("search"));
    run->setObjectName(QStringLiteral("run"));
    flow->addWidget(run);
    _exportButton = theme::button(tr("ສົ່ງອອກ Excel"), theme::Role::Outlined, QStringLiteral("download"));
    _exportButton->setObjectName(QStringLiteral("export"));
    flow->addWidget(_exportButton);
    _printButton = theme::button(tr("ພິມ / PDF"), theme::Role::Outlined, QStringLiteral("picture_as_pdf"));
    _printButton->setObjectName(QStringLiteral("print"));
    _printButton->setToolTip(tr("ພິມ ຫຼື ບັນທຶກລາຍງານເປັນ PDF (Ctrl+P)"));
    flow->addWidget(_printButton);
    col->addWidget(controls);
    col->addWidget(theme::divider());

    // _redraw chooses among these pages by number, so they must be added in this order: 0 the
    // prompt, 1 no data, 2 the cards.
    _body = new QStackedWidget;
    auto *prompt = theme::label(tr("ເລືອກເງື່ອນໄຂແລ້ວກົດ\"ສ້າງລາຍງານ\""), 1, false, theme::grey);
    prompt->setObjectName(QStringLiteral("prompt"));
    prompt->setAlignment(Qt::AlignCenter);
    _body->addWidget(prompt);
    auto *none = theme::label(tr("ບໍ່ມີຂໍ້ມູນຕາມເງື່ອນໄຂນີ້"), 1, false, theme::grey);
    none->setObjectName(QStringLiteral("noData"));
    none->setAlignment(Qt::AlignCenter);
    _body->addWidget(none);
    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto *cardsHost = new QWidget;
    _cards = new QVBoxLayout(cardsHost);
    _cards->setContentsMargins(0, 8, 8, 8);
    _cards->setSpacing(14);
    scroll->setWidget(cardsHost);
    _body->addWidget(scroll);
    col->addWidget(_body, 1);

    // The signal used for these boxes comes only from the user's choice, not from setCurrentIndex,
    // so _redraw can set them without setting off another discard.
    connect(_companyBox, &QComboBox::activated, this, [this](int i) {
        const QVariant v = _companyBox->itemData(i);
        setCompanyFilter(v.isValid() ? std::optional<qint64>(v.toLongLong()) : std::nullopt);
    });
    connect(_currencyBox, &QComboBox::activated, this, [this](int i) {
        const QVariant v = _currencyBox->itemData(i);
        setCurrencyFilter(v.isValid() ? std::optional<QString>(v.toString()) : std::nullopt);
    });
    connect(_periodBox, &QComboBox::activated, this, [this](int i) { setPeriod(i, _month); });
    // The index counts from 0 and months from 1, so the entry at index 2 is March.
    connect(_monthBox, &QComboBox::activated, this, [this](int i) { setPeriod(_periodKind, i + 1); });
    // One handler serves both dates: field refers to the member itself, so after the assignment
    // the check compares the new date with the other one. With a range of 10 to 31 March, choosing
    // 5 April as the start is undone and the existing report stays.
    auto pickInto = [this](QDate &field) {
        if (const auto d = datePicker::pick(this, field)) {
            const QDate before = field;
            field = *d;
            if (_to < _from) { // an upside-down range reports nothing sensible
                field = before;
                notice::show(this, tr("ວັນທີສິ້ນສຸດຕ້ອງບໍ່ກ່ອນວັນທີເລີ່ມຕົ້ນ"));
                return;
            }
            _discard();
        }
    };
    connect(_fromButton, &QPushButton::clicked, this, [this, pickInto] { pickInto(_from); });
    connect(_toButton, &QPushButton::clicked, this, [this, pickInto] { pickInto(_to); });
    connect(run, &QPushButton::clicked, this, &ReportsPage::_run);
    connect(_exportButton, &QPushButton::clicked, this, &ReportsPage::_export);
    connect(_printButton, &QPushButton::clicked, this, &ReportsPage::_print);
    connect(new QShortcut(QKeySequence(QKeySequence::Print), this), &QShortcut::activated, this, [this] {
        // The button is visible only when there are lines to print, so the shortcut borrows that
        // condition instead of testing it again.
        if (_printButton->isVisible())
            _print();
    });
    // Lines of another working year are not this year's report.
    connect(&_state, &AppState::changed, this, [this] {
        // This signal can come for other reasons too; the report is dropped only when the working
        // year differs from the one it was made for.
        if (_hasRun && _runYear != _state.currentYear)
            _discard();
    });
    _loadCompanies();
    // Opened from a chart: that month, company and currency, run at once.
    if (const auto request = std::exchange(_state.reportRequest, std::nullopt)) {
        // A whole month is that month's report; any other span a range of dates.
        const bool wholeMonth = request->from.day() == 1 && request->to == request->from.addMonths(1).addDays(-1);
        // For 1 to 28 February 2026, a month after the start is 1 March and the day before that 28
        // February, so it counts as a whole month; 1 to 27 February becomes a range. The request
        // was taken out of the state as it was read, so a page built later does not run it again.
        if (wholeMonth) {
            setPeriod(1, request->from.month());
        } else {
            // The month is only a filler here, since a custom range does not read it.
            setPeriod(2, 1);
            setRange(request->from, request->to);
        }
        setCompanyFilter(request->companyId);
        setCurrencyFilter(request->currency);
        // Has to come last: each setter above discards the result, so an earlier run would be
        // thrown away.
        _run();
    }
}

void ReportsPage::_loadCompanies() {
    try {
        // If this throws, the assignment does not happen and the box is rebuilt from the list held
        // before, which on first load leaves just the "all" entry.
        _companies = _state.db->companies(false);
    } catch (const std::exception &e) {
        notice::error(this, tr("ໂຫຼດບໍລິສັດ"), e);
    }
    _companyBox->clear();
    _companyBox->addItem(tr("ທັງໝົດ"));
    for (const Company &c : _companies)
        _companyBox->addItem(c.name, c.id);
    theme::tipItems(_companyBox);
    // Clearing the box lost its selection; this puts back the one that matches the filter.
    _redraw();
}

void ReportsPage::setCompanyFilter(std::optional<qint64> id) {
    // Like the other setters, drops the result along with the change, so figures never stand under
    // filters they were not made with.
    _companyFilter = id;
    _discard();
}
void ReportsPage::setCurrencyFilter(std::optional<QString> code) {
    _currencyFilter = std::move(code);
    _discard();
}
void ReportsPage::setPeriod(int kind, int month) {
    _periodKind = kind;
    // Keeps the month within 1 to 12, since _range builds a date from it and _redraw an index.
    _month = qBound(1, month, 12);
    _discard();
}
void ReportsPage::setRange(const QDate &from, const QDate &to) {
    // Expects from not to be after to; the order is checked where the user picks a date, not here.
    _from = from;
    _to = to;
    _discard();
}

std::pair<QString, QString> ReportsPage::_range(int year) const {
    // Only the custom range has a year of its own; a month or a full year is placed in the year
    // passed in. February of 2028 ends on the 29th through daysInMonth, and a full 2026 gives
    // 2026-01-01 and 2026-12-31.
    switch (_periodKind) {
    case 1: {
        const QDate first(year, _month, 1);
        return {fmtDate(first), fmtDate(QDate(year, _month, first.daysInMonth()))};
    }
    case 2: return {fmtDate(_from), fmtDate(_to)};
    default: return {QStringLiteral("%1-01-01").arg(year), QStringLiteral("%1-12-31").arg(year)};
    }
}

void ReportsPage::_run() {
    // Read once, so the range, the queries and _runYear all speak of the same year.
    const int year = _state.currentYear;
    const auto [from, to] = _range(year);
    QHash<qint64, KipFlow> flows;
    QHash<QString, ExchangeRate> first, last;
    try {
        _lines = _state.db->report(year, from, to, _companyFilter, _currencyFilter);
        flows = _state.db->kipFlows(year, from, to, _companyFilter, _currencyFilter);
        // Balances need the rates of the two end days only, while the movements bring their own
        // daily flows from the query above.
        first = _state.db->ratesOn(from);
        last = _state.db->ratesOn(to);
        _ratesUsed = _state.db->ratesInEffect(from, to);
        // Set after the last query, so a run counts as done only when all of its parts were read.
        _hasRun = true;
    } catch (const std::exception &e) {
        // The lines may already have been replaced when a later query throws, so they are cleared
        // along with the old cards.
        _discard(); // no lines of other filters under these ones
        notice::error(this, tr("ສ້າງລາຍງານ"), e);
        return;
    }
    _runYear = year;
    // These entries point to tables inside the cards removed next, so the list starts anew
    // together with them.
    _printed.clear();
    // Taking an item out hands it to this loop, but deleting it does not delete its widget, which
    // is therefore released separately and first. The closing stretch is an item with no widget,
    // hence the test.
    while (QLayoutItem *item = _cards->takeAt(0)) {
        if (item->widget())
            item->widget()->deleteLater();
        delete item;
    }
    // Groups in the order their currency first occurs; lines keep their order inside a group.
    QStringList order;
    // Lines in USD, LAK, USD give the order USD, LAK, and so two cards.
    for (const ReportLine &l : _lines)
        if (!order.contains(l.currency))
            order << l.currency;
    // The lines in kip: per account, each currency's total (the sum of its lines), the grand total.
    _kipRows = kip::reportRows(_lines, flows, first, last);
    QHash<QString, QList<kip::Row>> kipGroups; // per currency: its accounts' rows and its total
    QList<kip::Row> totals;
    // A currency's total goes to both lists: it ends its own card and is a line of the last one.
    // Two USD accounts and one LAK account give three rows for USD, two for LAK and three in
    // totals, the grand total included.
    for (const kip::Row &r : _kipRows) {
        if (r.kind != kip::Row::GrandTotal)
            kipGroups[r.currency] << r;
        if (r.kind != kip::Row::Account)
            totals << r;
    }
    for (const QString &code : order) {
        QList<ReportLine> group;
        double income = 0, expense = 0, transfers = 0;
        // Taken from the lines' own flag and not from the sum, because transfers of +500 and -500
        // add up to 0 and must still show their column.
        bool anyTransfer = false;
        for (const ReportLine &l : _lines)
            if (l.currency == code) {
                group << l;
                income += l.income;
                expense += l.expense;
                transfers += l.transfers;
                anyTransfer = anyTransfer || l.hasTransfers;
            }
        const Currency &cur = currencyOf(code);
        auto *card = new QFrame;
        card->setObjectName(QStringLiteral("card-%1").arg(code));
        card->setProperty("card", true);
        auto *c = new QVBoxLayout(card);
        c->setContentsMargins(1, 1, 1, 1);
        c->setSpacing(0);
        // Inside this loop the name means the band's text and hides the list of total rows, which
        // the last card uses after the loop.
        const QString totals =
            tr("%1 (%2)  |  ລວມລາຍຮັບ %3   ລວມລາຍຈ່າຍ %4").arg(cur.name, cur.code, fmtMoneyFull(income), fmtMoneyFull(expense)) +
            (anyTransfer ? tr("   ໂອນເຂົ້າ/ອອກ %1").arg(fmtMoneyFull(transfers)) : QString());
        c->addWidget(cardBand(totals, QStringLiteral("band"), QStringLiteral("#E3ECF8")));
        auto *table = figuresTable(new ReportModel(group), int(group.size()), fontMetrics());
        // The transfers' column only where a transfer moved money in this currency.
        table->setColumnHidden(ReportModel::Transfers, !anyTransfer);
        c->addWidget(table);
        // Kept in the order shown, with the band's text as the printed title. Hidden columns are
        // left out when printing, so the transfers' column is treated alike on paper and on
        // screen.
        _printed.append({totals, table});
        // Lines in kip need no conversion, so their card has one table; their kip rows still count
        // in the last card.
        if (code != QLatin1String("LAK")) {
            // The same lines in kip, with the exchange difference, and the currency's total.
            const QList<kip::Row> kipGroup = kipGroups.value(code);
            c->addWidget(cardBand(tr("ທຽບເທົ່າກີບ"), QStringLiteral("kipBand"), QStringLiteral("#F1F5FB")));
            auto *kipTable = figuresTable(new KipReportModel(kipGroup), int(kipGroup.size()), fontMetrics());
            kipTable->setObjectName(QStringLiteral("kipTable"));
            kipTable->horizontalHeader()->setMinimumSectionSize(96); // eight columns fit a small window
            kipTable->setColumnHidden(KipReportModel::Transfers, !anyTransfer);
            c->addWidget(kipTable);
            _printed.append({tr("%1 (%2) ທຽບເທົ່າກີບ").arg(cur.name, cur.code), kipTable});
        }
        _cards->addWidget(card);
    }
    // Every currency together in kip: each currency's total and their sum.
    if (!order.isEmpty()) {
        // Built even for a single currency; with no lines at all there is no card, and _redraw
        // shows the "no data" page.
        auto *card = new QFrame;
        card->setObjectName(QStringLiteral("card-kip"));
        card->setProperty("card", true);
        auto *c = new QVBoxLayout(card);
        c->setContentsMargins(1, 1, 1, 1);
        c->setSpacing(0);
        c->addWidget(cardBand(tr("ລວມທຸກສະກຸນເງິນເປັນກີບ · ລວມແມ່ນຜົນບວກຂອງແຖວ"), QStringLiteral("band"),
                              QStringLiteral("#E3ECF8")));
        auto *table = figuresTable(new KipReportModel(totals), int(totals.size()), fontMetrics());
        table->setObjectName(QStringLiteral("kipTotals"));
        table->horizontalHeader()->setMinimumSectionSize(96);
        // Every row here is a total and belongs to no single account; what it adds up is named in
        // the first column.
        table->setColumnHidden(KipReportModel::AccountName, true);
        c->addWidget(table);
        _printed.append({tr("ລວມທຸກສະກຸນເງິນເປັນກີບ"), table});
        _cards->addWidget(card);
    }
    // Takes the spare height below, so a few short cards stay at the top instead of spreading out.
    _cards->addStretch(1);
    _redraw();
}

void ReportsPage::_discard() {
    _lines.clear();
    // This alone brings back the prompt and hides export and print in the redraw below; the
    // filters are left as they are.
    _hasRun = false;
    while (QLayoutItem *item = _cards->takeAt(0)) {
        if (item->widget())
            item->widget()->deleteLater();
        delete item;
    }
    _redraw();
}

void ReportsPage::_redraw() {
    // Entry 0 is "all". A filter whose value is not in the box gives -1 from findData, which is
    // raised to 0 so that the box is not left blank.
    _companyBox->setCurrentIndex(_companyFilter ? qMax(0, _companyBox->findData(*_companyFilter)) : 0);
    _currencyBox->setCurrentIndex(_currencyFilter ? qMax(0, _currencyBox->findData(*_currencyFilter)) : 0);
    _periodBox->setCurrentIndex(_periodKind);
    _monthBox->setCurrentIndex(_month - 1);
    _monthBox->setVisible(_periodKind == 1);
    _fromButton->setText(tr("ເລີ່ມ %1").arg(fmtDate(_from)));
    _toButton->setText(tr("ຫາ %1").arg(fmtDate(_to)));
    _fromButton->setVisible(_periodKind == 2);
    _toButton->setVisible(_periodKind == 2);
    _exportButton->setVisible(_hasRun && !_lines.isEmpty());
    _printButton->setVisible(_hasRun && !_lines.isEmpty());
    // Before a run the prompt, after a run without lines "no data", otherwise the cards; an empty
    // result is thus told apart from no result.
    _body->setCurrentIndex(!_hasRun ? 0 : _lines.isEmpty() ? 1 : 2);
    // Controls have just appeared or gone, so the layout of their row drops the sizes it had
    // cached.
    if (QLayout *l = _monthBox->parentWidget()->layout())
        l->invalidate();
}

void ReportsPage::_print() {
    const std::optional<reportprint::Output> how = reportprint::ask(this, tr("ພິມລາຍງານ"));
    if (!how)
        return;
    // The controls still describe the tables on screen, because changing any of them, or the
    // working year, would have discarded the report and hidden the button.
    const auto [from, to] = _range(_state.currentYear);
    reportprint::Document doc;
    doc.title = tr("ລາຍງານ %1").arg(_periodBox->currentText());
    // Asks the box for its position rather than its text, so that "all" is printed as all
    // companies.
    doc.scope = _companyBox->currentIndex() > 0 ? _companyBox->currentText() : tr("ທຸກບໍລິສັດ");
    if (_currencyFilter)
        doc.scope += QStringLiteral(" · ") + *_currencyFilter;
    doc.period = QStringLiteral("%1 – %2").arg(fmtShownDate(from), fmtShownDate(to));
    QList<reportprint::Row> rows;
    // An entry whose table is gone is skipped.
    for (const auto &[title, view] : _printed)
        if (view)
            reportprint::addTable(doc, rows, title, *view);
    // The layout walks the rows twice, so they are held in a list that can be read again; it lives
    // on this stack until output returns.
    reportprint::ListRows list(rows);
    // The file name takes the dates in their stored form and the page heading in the form shown to
    // users: a full 2026 ends in _2026-01-01_2026-12-31.pdf.
    reportprint::output(this, *how, doc, list, QStringLiteral("%1_%2_%3.pdf").arg(tr("ລາຍງານ"), from, to));
}

void ReportsPage::_export() {
    const int year = _state.currentYear;
    const auto [from, to] = _range(year); // the controls as they are now
    try {
        // The lines, kip rows and rates are those kept from the last run, not queried again, so
        // the workbook agrees with the screen. Without a path nothing is announced.
        const auto path = ExcelService::exportReport(savePromptFor(this), _lines, year, from, to, _kipRows, _ratesUsed);
        if (path)
            notice::show(this, tr("ສົ່ງອອກໄປທີ່: %1").arg(*path));
    } catch (const std::exception &e) {
        notice::error(this, tr("ສົ່ງອອກ Excel"), e);
    }
}
