/*
 * Draws two charts for the current year, monthly flows and year-end account balances, in one
 * currency or with all of them converted to kip. The constructor only builds the empty frame;
 * reload does the drawing, and changes of currency or company filter end in it. It fills _flows
 * and _balances, then either shows a message page or replaces both charts. Hover and click
 * handlers look up exact figures in those two lists by bar index, so lists and charts must keep
 * the same order. Export renders whichever page is showing.
 */
#include "charts_view.h"

#include "app_state.h"
#include "db.h"
#include "format.h"
#include "notice.h"
#include "platform.h"
#include "theme.h"

#include <QApplication>
#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QCursor>
#include <QHBoxLayout>
#include <QHorizontalStackedBarSeries>
#include <QLabel>
#include <QLineSeries>
#include <QLocale>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QStackedWidget>
#include <QSvgGenerator>
#include <QToolTip>
#include <QValueAxis>
#include <QVBoxLayout>
#include <algorithm>

namespace {
const QColor kIncome{0x2E, 0x7D, 0x32};
const QColor kExpense{0xC6, 0x28, 0x28};

QChartView *makeView(const QString &name) {
    auto *view = new QChartView;
    view->setObjectName(name);
    view->setRenderHint(QPainter::Antialiasing);
    view->setMinimumHeight(260);
    return view;
}

QChart *newChart(const QString &title) {
    auto *chart = new QChart;
    chart->setTitle(title);
    QFont f = QApplication::font();
    f.setBold(true);
    chart->setTitleFont(f);
    chart->legend()->setFont(QApplication::font());
    chart->legend()->setAlignment(Qt::AlignBottom);
    chart->setMargins(QMargins(4, 4, 4, 4));
    return chart;
}

// Large books are drawn in millions (the axis says so); hovering always shows the exact figure.
double scaleFor(double low, double high) { return qMax(qAbs(low), qAbs(high)) >= 1e7 ? 1e6 : 1; }

// The money axis: nice round bounds around the figures, zero always in view.
QValueAxis *moneyAxis(double low, double high, double scale) {
    // Bounds are divided by the same scale as the plotted values, otherwise bars and axis would
    // disagree. With low -3,000,000, high 42,000,000 and scale 1,000,000 the axis starts from the
    // range -3 to 42.
    auto *axis = new QValueAxis;
    low /= scale;
    high /= scale;
    if (scale > 1)
        axis->setTitleText(QCoreApplication::translate("ChartsView", "ລ້ານ"));
    low = qMin(low, 0.0);
    high = qMax(high, 0.0);
    // With every figure zero the range would have no height, so it becomes 0 to 1.
    if (low == high)
        high = 1;
    axis->setRange(low, high);
    // Works on the range already set, widening it to round tick values, so it has to follow
    // setRange.
    axis->applyNiceNumbers();
    axis->setLabelFormat(QStringLiteral("%.0f"));
    axis->setLabelsFont(QApplication::font());
    return axis;
}
} // namespace

QString ChartsView::monthName(int month) { return QLocale(QLocale::Lao).monthName(month, QLocale::ShortFormat); }

ChartsView::ChartsView(AppState &state, QWidget *parent) : QWidget(parent), _state(state) {
    setObjectName(QStringLiteral("chartsView"));
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 4, 0, 4);
    auto *bar = new QHBoxLayout;
    _currencyBox = new QComboBox;
    _currencyBox->setObjectName(QStringLiteral("chartCurrency"));
    // The code travels as item data and the visible text is free to change: currency and
    // setCurrency use only the data.
    for (const Currency &c : currencies())
        _currencyBox->addItem(QStringLiteral("%1 (%2)").arg(c.name, c.code), c.code);
    // Every currency together, in kip at the rates of the table.
    _currencyBox->addItem(tr("ທຽບເທົ່າກີບ"), QString::fromLatin1(kInKip));
    bar->addWidget(theme::captioned(tr("ສະກຸນເງິນ:"), _currencyBox));
    bar->addStretch(1);
    auto *exportButton = theme::button(tr("ບັນທຶກເປັນຮູບ"), theme::Role::Outlined, QStringLiteral("download"));
    exportButton->setObjectName(QStringLiteral("exportChart"));
    bar->addWidget(exportButton);
    col->addLayout(bar);

    // Page 0 holds the charts and page 1 the message. reload returns to the charts by index 0, so
    // the scroll area must be added first.
    _stack = new QStackedWidget;
    auto *charts = new QWidget;
    auto *cc = new QVBoxLayout(charts);
    cc->setContentsMargins(0, 0, 0, 0);
    _monthly = makeView(QStringLiteral("monthlyChart"));
    _monthly->setMinimumHeight(340);
    _accounts = makeView(QStringLiteral("accountsChart"));
    cc->addWidget(_monthly);
    cc->addWidget(_accounts);
    cc->addStretch(1);
    // Every account keeps a readable row: the charts scroll instead of squeezing their labels.
    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("chartsScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    // The content follows the width of the viewport, while the minimum heights of the charts make
    // it taller than the view and bring up vertical scrolling.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(charts);
    _stack->addWidget(scroll);
    _empty = theme::label(QString(), 1, false, theme::grey);
    _empty->setObjectName(QStringLiteral("chartsEmpty"));
    _empty->setAlignment(Qt::AlignCenter);
    _empty->setWordWrap(true);
    _stack->addWidget(_empty);
    col->addWidget(_stack, 1);

    // activated fires only for a choice by the user, so setCurrency can move the box itself
    // without causing a second reload.
    connect(_currencyBox, &QComboBox::activated, this, &ChartsView::reload);
    connect(exportButton, &QPushButton::clicked, this, &ChartsView::_export);
}

QString ChartsView::currency() const { return _currencyBox->currentData().toString(); }

void ChartsView::setCurrency(const QString &code) {
    // An unknown code gives -1 from findData, which qMax turns into the first entry, so a currency
    // is still selected.
    _currencyBox->setCurrentIndex(qMax(0, _currencyBox->findData(code)));
    reload();
}

void ChartsView::setCompanyFilter(std::optional<qint64> companyId) {
    _companyFilter = companyId;
    reload();
}

void ChartsView::reload() {
    const int year = _state.currentYear;
    const QString code = currency();
    const bool inKip = code == QLatin1String(kInKip);
    QStringList missing;
    try {
        if (inKip) {
            // One call delivers both lists and the currencies without a rate, whereas a single
            // currency takes two queries.
            const AppDb::KipCharts k = _state.db->chartsInKip(year, _companyFilter);
            _flows = k.months;
            _balances = k.accounts;
            missing = k.missing;
        } else {
            _flows = _state.db->monthlyFlows(year, code, _companyFilter);
            _balances = _state.db->yearEndBalances(year, code, _companyFilter);
        }
    } catch (const std::exception &e) {
        notice::error(this, tr("ກາຟ"), e);
        // Both lists are emptied even if only the second query failed, so months of one selection
        // never stand beside balances of another. Empty lists then lead to the no-data message
        // below.
        _flows.clear();
        _balances.clear();
    }
    if (!missing.isEmpty()) {
        // Never drawn with a currency taken 1:1 or left out: what lacks a rate is named instead.
        _empty->setText(tr("ທຽບເທົ່າກີບບໍ່ໄດ້: ບໍ່ມີອັດຕາແລກປ່ຽນ %1. ເພີ່ມອັດຕາໃນ ຕັ້ງຄ່າ → ອັດຕາແລກປ່ຽນ.")
                            .arg(missing.join(QStringLiteral(", "))));
        _stack->setCurrentWidget(_empty);
        return;
    }
    const QString unit = inKip ? tr("ທຽບເທົ່າກີບ") : code;
    bool any = false;
    // The closing balance counts too: a month without movements can still carry money forward, and
    // that year deserves a chart.
    for (const MonthFlow &f : _flows)
        any |= f.income != 0 || f.expense != 0 || f.closing != 0;
    for (const AccountClosing &a : _balances)
        any |= a.closing != 0;
    if (!any) {
        _empty->setText(tr("ບໍ່ມີຂໍ້ມູນ %1 ໃນປີ %2 ເທື່ອ.").arg(inKip ? unit : currencyOf(code).name).arg(year));
        _stack->setCurrentWidget(_empty);
        return;
    }
    _stack->setCurrentIndex(0);

    // Months: income and expense bars, the month-end balance as a line over them.
    QChart *monthly = newChart(tr("ລາຍຮັບ, ລາຍຈ່າຍ ແລະ ຍອດເຫຼືອທ້າຍເດືອນ ປີ %1 (%2)").arg(year).arg(unit));
    auto *income = new QBarSet(tr("ລາຍຮັບ"));
    auto *expense = new QBarSet(tr("ລາຍຈ່າຍ"));
    income->setColor(kIncome);
    expense->setColor(kExpense);
    auto *line = new QLineSeries;
    line->setName(tr("ຍອດເຫຼືອທ້າຍເດືອນ"));
    line->setColor(theme::seed);
    line->setPointsVisible(true);
    QStringList months;
    // Starting from zero keeps the range correct when all figures lie on one side of it.
    double low = 0, high = 0;
    for (const MonthFlow &f : _flows) {
        low = std::min({low, f.closing});
        high = std::max({high, f.income, f.expense, f.closing});
    }
    // The largest absolute figure decides for bars and line together. From 10,000,000 upwards
    // everything is divided by 1,000,000, so 25,000,000 is plotted as 25; 9,999,999 is still drawn
    // in full.
    double scale = scaleFor(low, high);
    for (const MonthFlow &f : _flows) {
        income->append(f.income / scale);
        expense->append(f.expense / scale);
        // A category axis puts its first category at x = 0, so January is 0 and December 11; this
        // lines the points up with the bar groups.
        line->append(f.month - 1, f.closing / scale);
        months << monthName(f.month);
    }
    auto *bars = new QBarSeries;
    bars->append(income);
    bars->append(expense);
    monthly->addSeries(bars);
    monthly->addSeries(line);
    auto *axisX = new QBarCategoryAxis;
    axisX->append(months);
    axisX->setLabelsFont(QApplication::font());
    monthly->addAxis(axisX, Qt::AlignBottom);
    QValueAxis *axisY = moneyAxis(low, high, scale);
    monthly->addAxis(axisY, Qt::AlignLeft);
    // Attaching works only once series and axes belong to the chart, hence the order. Sharing both
    // axes keeps the line on the same scale as the bars.
    for (QAbstractSeries *s : {static_cast<QAbstractSeries *>(bars), static_cast<QAbstractSeries *>(line)}) {
        s->attachAxis(axisX);
        s->attachAxis(axisY);
    }
    // Takes the unscaled value, so the tooltip is exact even when the axis counts in millions.
    auto tip = [](const QString &what, int month, double value) {
        QToolTip::showText(QCursor::pos(), QStringLiteral("%1 · %2\n%3").arg(monthName(month), what, fmtMoneyFull(value)));
    };
    for (QBarSet *set : {income, expense}) {
        // The bar index is used both as position in _flows and, plus one, as the month. That
        // requires _flows to run from January without gaps.
        connect(set, &QBarSet::hovered, this, [this, set, income, tip](bool on, int index) {
            if (on && index >= 0 && index < _flows.size())
                tip(set->label(), index + 1, set == income ? _flows[index].income : _flows[index].expense);
            else
                QToolTip::hideText();
        });
        connect(set, &QBarSet::clicked, this, [this](int index) { _openMonth(index + 1); });
    }
    connect(line, &QLineSeries::hovered, this, [this, line, tip](const QPointF &p, bool on) {
        // The line reports a position and not an index, so x is rounded to the nearest month: 3.2
        // becomes 3, which is April.
        const int index = qBound(0, qRound(p.x()), int(_flows.size()) - 1);
        if (on && index >= 0)
            tip(line->name(), index + 1, _flows[index].closing);
        else
            QToolTip::hideText();
    });
    // setChart hands the previous chart back to the caller, so it is deleted here, after the view
    // has let go of it. Without this each reload would leak a chart.
    QChart *old = _monthly->chart();
    _monthly->setChart(monthly);
    delete old;

    // Accounts at the year's end: one bar each, red below zero.
    QChart *accounts = newChart(tr("ຍອດເຫຼືອແຕ່ລະບັນຊີ ທ້າຍປີ %1 (%2)").arg(year).arg(unit));
    accounts->legend()->hide();
    // A bar set has one colour, so two sets are stacked. Each account puts its balance in one of
    // them and zero in the other: -500 adds 0 to the first and -500 to the second, giving a single
    // red bar.
    auto *positive = new QBarSet(tr("ຍອດເຫຼືອ"));
    auto *negative = new QBarSet(tr("ຕິດລົບ"));
    positive->setColor(theme::seed);
    negative->setColor(theme::danger);
    QStringList names, fullNames;
    // Every bar keeps its label: names are cut to a width the axis can give each of them (the
    // chart hides labels that would overlap), the whole name shows on hover.
    const QFontMetrics fm(QApplication::font());
    // A third of the view's width, kept between 120 and 320 pixels: a width of 900 gives 300, and
    // 1200 gives 320 instead of 400.
    const int labelWidth = qBound(120, width() / 3, 320);
    low = high = 0;
    for (const AccountClosing &a : _balances) {
        low = qMin(low, a.closing);
        high = qMax(high, a.closing);
    }
    scale = scaleFor(low, high);
    for (const AccountClosing &a : _balances) {
        positive->append(a.closing >= 0 ? a.closing / scale : 0);
        negative->append(a.closing < 0 ? a.closing / scale : 0);
        // With a company filter the first part is left empty and the text begins with " · "; the
        // expression strips that, leaving the account name alone. The same happens for an empty
        // company name.
        fullNames << QStringLiteral("%1 · %2").arg(_companyFilter ? QString() : a.companyName, a.accountName)
                         .remove(QRegularExpression(QStringLiteral("^ · ")));
        // Names on the axis are unique (a category axis merges equal ones).
        names << fm.elidedText(fullNames.last(), Qt::ElideRight, labelWidth);
        // The name is already in the list, so a count above one means an earlier account has it.
        // The later one is cut 60 pixels shorter to make room for its id, such as " #12"; the
        // earlier keeps its plain name.
        if (names.count(names.last()) > 1)
            names.last() = fm.elidedText(fullNames.last(), Qt::ElideRight, labelWidth - 60) +
                           QStringLiteral(" #%1").arg(a.accountId);
    }
    auto *hbars = new QHorizontalStackedBarSeries;
    hbars->append(positive);
    hbars->append(negative);
    accounts->addSeries(hbars);
    auto *axisNames = new QBarCategoryAxis;
    axisNames->append(names);
    axisNames->setLabelsFont(QApplication::font());
    // The names are already cut to fit, so the chart must not shorten them again and hide the id
    // that tells equal ones apart.
    axisNames->setTruncateLabels(false);
    accounts->addAxis(axisNames, Qt::AlignLeft);
    QValueAxis *axisMoney = moneyAxis(low, high, scale);
    accounts->addAxis(axisMoney, Qt::AlignBottom);
    hbars->attachAxis(axisNames);
    hbars->attachAxis(axisMoney);
    for (QBarSet *set : {positive, negative})
        connect(set, &QBarSet::hovered, this, [this, fullNames](bool on, int index) {
            if (on && index >= 0 && index < _balances.size())
                QToolTip::showText(QCursor::pos(), QStringLiteral("%1\n%2").arg(fullNames[index], fmtMoneyFull(_balances[index].closing)));
            else
                QToolTip::hideText();
        });
    old = _accounts->chart();
    _accounts->setChart(accounts);
    delete old;
    // Each account gets 26 pixels on top of 40 for the rest: 12 accounts need 352, while six would
    // need 196 and get the minimum of 200.
    _accounts->setMinimumHeight(qMax(200, 40 + 26 * int(names.size())));
}

// Only a name ending in .svg gives a vector file; any other name is written as PNG data. When the
// message page is showing, that message is what gets exported.
bool ChartsView::exportTo(const QString &path) {
    // Both charts whole: the scrolled content, not the part of it in view (nor its scroll bar).
    QWidget *what = _stack->currentWidget();
    if (auto *scroll = qobject_cast<QScrollArea *>(what); scroll && scroll->widget())
        what = scroll->widget();
    if (path.endsWith(QLatin1String(".svg"), Qt::CaseInsensitive)) {
        QSvgGenerator svg;
        svg.setFileName(path);
        svg.setSize(what->size());
        svg.setViewBox(what->rect());
        svg.setTitle(QStringLiteral("TAVO ZUVA"));
        QPainter painter;
        // Fails when the target file cannot be opened, which the caller reports to the user.
        if (!painter.begin(&svg))
            return false;
        what->render(&painter);
        return painter.end();
    }
    return what->grab().save(path, "PNG");
}

void ChartsView::_export() {
    const auto path = Platform::instance().saveFile(
        this, tr("ບັນທຶກກາຟ"), QStringLiteral("chart_%1_%2.png").arg(_state.currentYear).arg(currency()), QStringLiteral("png;svg"));
    // A cancelled dialog ends here without a message.
    if (!path || path->isEmpty())
        return;
    if (!exportTo(*path)) {
        notice::show(this, tr("ບັນທຶກກາຟບໍ່ສຳເລັດ: %1").arg(*path));
        return;
    }
    notice::show(this, tr("ບັນທຶກກາຟໄປທີ່: %1").arg(*path));
}

void ChartsView::_openMonth(int month) {
    // The last day is found by stepping to the next month and back one day, which handles month
    // lengths, leap years and December: from 1 February 2024 it gives 29 February.
    const QDate first(_state.currentYear, month, 1);
    const bool inKip = currency() == QLatin1String(kInKip); // the month's report of every currency
    _state.goToReport({first, first.addMonths(1).addDays(-1), _companyFilter,
                       inKip ? std::nullopt : std::optional<QString>(currency())});
}
