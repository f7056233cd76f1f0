/*
 * Shows account balances for a date range as one table per currency, with a further table that
 * turns the closings into kip, and prints or exports them. _load reads companies, rows and rates
 * from the database into members; _redraw builds the tables from those members without a query,
 * and _arrange places them in columns. New dates, another year or the reload button go through
 * _load, while the company filter and the check boxes need only _redraw. Printing walks the tables
 * on screen and shares kipLines with the kip table, so both give the same kip totals; the export
 * hands the range and company to ExcelService instead.
 */
#include "summary_page.h"

#include "elided_label.h"

#include "app_state.h"
#include "date_picker.h"
#include "db.h"
#include "charts_view.h"
#include "flow_layout.h"
#include "format.h"
#include "kip.h"
#include "kip_text.h"
#include "notice.h"
#include "platform.h"
#include "progress.h"
#include "report_print.h"
#include "theme.h"

#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>

namespace {
// Looks at movement as well as the opening: an account with nothing brought forward, 500 in and
// 500 out still has figures. hasTransfers is asked instead of the sum, because transfers in and
// out can cancel to 0. The result decides whether a line can be clicked and whether it survives
// the only-with-balance filter.
bool hasFigures(const SummaryRow &r) { return r.opening != 0 || r.income != 0 || r.expense != 0 || r.hasTransfers; }

// Transfers in less out, signed; shown only where a transfer moved money.
QString signedMoney(double x) {
    return (x > 0 ? QStringLiteral("+") : QString()) + fmtMoneyFull(x);
}

// A value that roundCents brings to 0 shows as a dash, so a tiny floating-point remainder does not
// appear as an amount. The fixed width keeps the figures of stacked lines in one column; the label
// for a missing rate in makeKipTable uses the same 150.
QLabel *moneyCell(double value) {
    auto *l = new QLabel(roundCents(value) == 0 ? QStringLiteral("-") : fmtMoneyFull(value));
    l->setObjectName(QStringLiteral("money"));
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    QFont f = l->font();
    f.setWeight(QFont::DemiBold);
    l->setFont(f);
    l->setStyleSheet(isNegativeMoney(value) ? QStringLiteral("color: #D32F2F;") : QStringLiteral("color: #1F1F1F;"));
    l->setFixedWidth(150);
    return l;
}

// A null right text leaves out the right label altogether, while an empty but non-null one would
// still create it. Callers that look up bandRight to colour it use the pointer unchecked, so they
// must pass a non-null text.
QWidget *band(const QString &left, const QString &right, const QColor &bg, const QColor &fg, bool centred) {
    auto *w = new QWidget;
    w->setAutoFillBackground(true);
    QPalette p = w->palette();
    p.setColor(QPalette::Window, bg);
    w->setPalette(p);
    auto *h = new QHBoxLayout(w);
    h->setContentsMargins(12, 7, 12, 7);
    auto *l = theme::label(left, 0, true, fg);
    l->setObjectName(QStringLiteral("bandLeft"));
    if (centred)
        l->setAlignment(Qt::AlignCenter);
    h->addWidget(l, 1);
    if (!right.isNull()) {
        auto *r = theme::label(right, 0, true, fg);
        r->setObjectName(QStringLiteral("bandRight"));
        r->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        h->addWidget(r);
    }
    return w;
}
// Below the tables: each currency's closing in kip at the rate of the range's last day (the
// currency's total times the rate, rounded once), and the sum of those figures.
// A currency's closing in kip at a rate (none when the rate is missing and the closing is not 0).
struct KipLine {
    QString code, name;
    double closing = 0;
    // rate and exchange are filled together from one lookup; exchange keeps the whole record for
    // the tooltip.
    std::optional<double> rate;
    std::optional<ExchangeRate> exchange;
    std::optional<double> kip;
};
struct KipLines {
    QList<KipLine> lines;
    QStringList missing; // the currencies without a rate
    double total = 0;    // the sum of the lines in kip, rounded once
};

// Adds up the closings of a currency first and converts once: accounts closing at 100 and 50 with
// a rate of 200 give 150 × 200 = 30000. LAK has no special case here; it is looked up in rates
// like the others. A currency without a rate adds nothing to total, so total is incomplete
// whenever missing is not empty, and callers must test missing before showing it.
KipLines kipLines(const QList<CurrencyTable *> &tables, const QHash<QString, ExchangeRate> &rates) {
    KipLines out;
    kip::Sum total;
    for (const CurrencyTable *t : tables) {
        KipLine l;
        l.code = t->currency().code;
        l.name = t->currency().name;
        for (const SummaryRow &r : t->rows())
            l.closing += r.closing();
        const auto rate = rates.constFind(l.code);
        if (rate != rates.cend()) {
            l.rate = rate->kipPerUnit;
            l.exchange = *rate;
        }
        if (rate != rates.cend() || roundCents(l.closing) == 0) { // nothing needs no rate
            l.kip = rate == rates.cend() ? 0 : kip::of(l.closing, rate->kipPerUnit);
            // The figure is in kip already, hence the factor 1. Summing the converted lines, not
            // the raw closings, makes the footer equal to what the lines above it add up to.
            total.add(*l.kip, 1);
        } else {
            out.missing << l.code;
        }
        out.lines << l;
    }
    out.total = total.rounded();
    return out;
}

QFrame *makeKipTable(const QList<CurrencyTable *> &tables, const QHash<QString, ExchangeRate> &rates, const QDate &end) {
    // A free function has no tr of its own. The context must stay SummaryPage, since translations
    // are looked up by context and text together.
    auto tr = [](const char *s) { return QCoreApplication::translate("SummaryPage", s); };
    auto *f = new QFrame;
    f->setObjectName(QStringLiteral("table-kip"));
    f->setProperty("card", true);
    auto *col = new QVBoxLayout(f);
    col->setContentsMargins(1, 1, 1, 1);
    col->setSpacing(0);
    col->addWidget(band(tr("ທຽບເທົ່າກີບ · ອັດຕາຂອງວັນທີ %1").arg(end.toString(QStringLiteral("dd/MM/yyyy"))), QString(),
                        theme::seed, Qt::white, true));
    col->addWidget(band(tr("ສະກຸນເງິນ · ຍອດທ້າຍງວດ × ອັດຕາ"), tr("ເປັນກີບ"), theme::lightBand, QColor(0x33, 0x33, 0x33),
                        false));
    const KipLines lines = kipLines(tables, rates);
    const QStringList &missing = lines.missing;
    for (const KipLine &l : lines.lines) {
        const QString &code = l.code;
        const double closing = l.closing;
        auto *line = new QWidget;
        line->setObjectName(QStringLiteral("kip-%1").arg(code));
        auto *h = new QHBoxLayout(line);
        h->setContentsMargins(40, 6, 12, 6);
        // Kip needs no conversion, so its line shows the amount alone, without a rate or a rate
        // tooltip.
        const bool lak = code == QLatin1String("LAK");
        auto *what = new ElidedLabel(lak ? QStringLiteral("%1  %2").arg(l.name, fmtMoneyFull(closing))
                                         : QStringLiteral("%1  %2 × %3").arg(l.name, fmtMoneyFull(closing),
                                                                             l.rate ? fmtRate(*l.rate) : QStringLiteral("?")),
                                     Qt::ElideMiddle);
        what->setObjectName(QStringLiteral("kipWhat"));
        h->addWidget(what, 1);
        QLabel *figure;
        // kip can be set without a rate when the closing is 0; exchange is then empty and there is
        // no tooltip to build.
        if (l.kip) {
            figure = moneyCell(*l.kip);
            if (!lak && l.exchange)
                line->setToolTip(kiptext::rate(*l.exchange));
        } else {
            figure = new QLabel(kiptext::missing());
            figure->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            figure->setFixedWidth(150);
            figure->setStyleSheet(QStringLiteral("color: #D32F2F;"));
            line->setToolTip(tr("ບໍ່ມີອັດຕາ %1 ໃນວັນທີ %2 ຫຼື ກ່ອນນັ້ນ: ເພີ່ມອັດຕາໃນ ຕັ້ງຄ່າ → ອັດຕາແລກປ່ຽນ.")
                                 .arg(code, end.toString(QStringLiteral("dd/MM/yyyy"))));
        }
        figure->setObjectName(QStringLiteral("kipFigure"));
        h->addWidget(figure);
        col->addWidget(line);
        col->addWidget(theme::divider());
    }
    // One missing rate replaces the whole sum with the missing text, because a partial sum would
    // look like a complete one. The tooltip names the currencies concerned.
    auto *footer = band(tr("ລວມເປັນກີບ (ຜົນບວກຂອງແຖວຂ້າງເທິງ)"),
                        missing.isEmpty() ? fmtMoneyFull(lines.total) : kiptext::missing(), theme::lightBand,
                        QColor(0x33, 0x33, 0x33), false);
    footer->setObjectName(QStringLiteral("kipFooter"));
    if (!missing.isEmpty())
        footer->setToolTip(tr("ບໍ່ມີອັດຕາ: %1").arg(missing.join(QStringLiteral(", "))));
    footer->findChild<QLabel *>(QStringLiteral("bandRight"))
        ->setStyleSheet(!missing.isEmpty() || isNegativeMoney(lines.total) ? QStringLiteral("color: #D32F2F;")
                                                                               : QStringLiteral("color: #1565C0;"));
    col->addWidget(footer);
    return f;
}
} // namespace

CurrencyTable::CurrencyTable(AppState &state, const Currency &currency, QList<SummaryRow> rows, QWidget *parent,
                             bool kipPerAccount, const std::optional<ExchangeRate> &rate)
    : QFrame(parent), _currency(currency) {
    setObjectName(QStringLiteral("table-%1").arg(currency.code));
    setProperty("card", true);
    // Orders by category rank, then by company name. The sort is stable, so accounts of one
    // company within a category keep the order in which they were passed in.
    std::stable_sort(rows.begin(), rows.end(), [](const SummaryRow &a, const SummaryRow &b) {
        const int ra = categoryRank(a.category), rb = categoryRank(b.category);
        return ra != rb ? ra < rb : namesInOrder(a.companyName, b.companyName);
    });
    // Kept in sorted order, because _print takes its lines from rows() and so follows the order on
    // screen.
    _rows = rows;
    double income = 0, expense = 0, transfers = 0, closing = 0;
    // One account with transfers is enough to put the transfer sum in the footer, even if the sum
    // itself is 0.
    bool anyTransfer = false;
    for (const SummaryRow &r : _rows) {
        income += r.income;
        expense += r.expense;
        transfers += r.transfers;
        anyTransfer = anyTransfer || r.hasTransfers;
        closing += r.closing();
    }
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(1, 1, 1, 1);
    col->setSpacing(0);
    col->addWidget(band(QStringLiteral("%1 (%2 %3)").arg(currency.name, currency.code, currency.symbol), QString(),
                        theme::seed, Qt::white, true));
    col->addWidget(band(tr("ບໍລິສັດ · ບັນຊີ"), tr("ຍອດທ້າຍງວດ"), theme::lightBand, QColor(0x33, 0x33, 0x33), false));
    for (const SummaryRow &r : _rows) {
        auto *line = new ClickableFrame; // a line with figures opens the account's journal
        line->setObjectName(QStringLiteral("line-%1").arg(r.accountId));
        auto *h = new QHBoxLayout(line);
        h->setContentsMargins(10, 6, 12, 6);
        const bool figures = hasFigures(r);
        auto *arrow = new QLabel;
        arrow->setObjectName(QStringLiteral("arrow"));
        arrow->setFixedSize(20, 20);
        if (figures)
            arrow->setPixmap(theme::icon(QStringLiteral("arrow_circle_right")).pixmap(18, 18));
        theme::keepRoom(arrow); // nothing below or beside it jumps when it shows
        arrow->setVisible(figures);
        h->addWidget(arrow);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(0);
        // Cut in the middle: the account's name at the end stays readable.
        auto *first = new ElidedLabel(QStringLiteral("%1 · %2").arg(r.companyName, r.accountName), Qt::ElideMiddle);
        first->setObjectName(QStringLiteral("name"));
        texts->addWidget(first);
        QString second = r.income != 0 || r.expense != 0 || r.hasTransfers
                             ? tr("%1  ·  ຮັບ %2  ຈ່າຍ %3").arg(catLabel(r.category), fmtMoneyFull(r.income), fmtMoneyFull(r.expense))
                             : catLabel(r.category);
        if (r.hasTransfers)
            second += tr("  ໂອນ %1").arg(signedMoney(r.transfers));
        // Kip accounts get no addition, as their closing is in kip already. For the others there
        // are three cases: a rate converts the closing, a closing of 0 without a rate shows 0, and
        // any other closing without a rate shows the missing text.
        if (kipPerAccount && currency.code != QLatin1String("LAK"))
            second += QStringLiteral("  ·  ") +
                      (rate || roundCents(r.closing()) == 0 // nothing needs no rate
                           ? tr("ເປັນກີບ %1").arg(fmtMoneyFull(rate ? kip::of(r.closing(), rate->kipPerUnit) : 0))
                           : kiptext::missing());
        auto *sub = theme::label(second, -2, false, theme::grey);
        sub->setObjectName(QStringLiteral("detail"));
        if (kipPerAccount && rate && currency.code != QLatin1String("LAK"))
            sub->setToolTip(kiptext::rate(*rate));
        // Ignored lets the layout make this label narrower than its text. With the default policy
        // a long detail line would set a minimum width larger than the column _arrange gives the
        // table.
        sub->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        texts->addWidget(sub);
        h->addLayout(texts, 1);
        h->addWidget(moneyCell(r.closing()));
        if (figures) {
            line->setCursor(Qt::PointingHandCursor);
            // r is copied into the handler, which runs long after the constructor and its loop
            // have ended. state is held by reference and must outlive the table.
            line->onClick = [&state, r] { state.goToJournal(r.companyId, r.accountId); };
        }
        col->addWidget(line);
        col->addWidget(theme::divider());
    }
    // The transfer part appears only if some account had transfers, so a currency without them
    // keeps the shorter text.
    const QString totals =
        anyTransfer ? tr("%1 ລວມ   (ຮັບ %2  ຈ່າຍ %3  ໂອນເຂົ້າ/ອອກ %4)")
                          .arg(currency.name, fmtMoneyFull(income), fmtMoneyFull(expense), signedMoney(transfers))
                    : tr("%1 ລວມ   (ຮັບ %2  ຈ່າຍ %3)").arg(currency.name, fmtMoneyFull(income), fmtMoneyFull(expense));
    auto *footer = band(totals,
                        fmtMoneyFull(closing), theme::lightBand, QColor(0x33, 0x33, 0x33), false);
    footer->setObjectName(QStringLiteral("footer"));
    footer->findChild<QLabel *>(QStringLiteral("bandRight"))
        ->setStyleSheet(isNegativeMoney(closing) ? QStringLiteral("color: #D32F2F;") : QStringLiteral("color: #1565C0;"));
    col->addWidget(footer);
}

// Takes 40 off for the side margins and allows 470 per table. A width of 1000 gives 960 / 470 = 2
// columns, but one table still gets 1; a width of 300 gives 0, raised to 1. There are at most 4
// columns, and with no tables the result is still 1, which matters because _arrange divides by it.
int SummaryPage::columnsFor(int width, int tables) {
    const int limit = qBound(1, tables, 4);
    return qMin(qMax(1, (width - 40) / 470), limit);
}

SummaryPage::SummaryPage(AppState &state, QWidget *parent) : QWidget(parent), _state(state) {
    setObjectName(QStringLiteral("summaryPage"));
    // Calendar arithmetic on dates: a daylight-saving change can never shift the range by a day.
    const QDate today = Platform::instance().today();
    // dayOfWeek counts Monday as 1, so a Wednesday (3) goes back 2 days and a Monday stays put.
    // The first range therefore runs from the Monday of last week up to today, which differs from
    // all four presets below.
    const QDate monday = today.addDays(1 - today.dayOfWeek());
    _start = monday.addDays(-7);
    _end = today;

    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(16, 12, 16, 0);
    col->setSpacing(8);
    auto *controls = new QWidget;
    auto *flow = new FlowLayout(controls, 8);
    flow->setContentsMargins(0, 0, 0, 0);
    flow->addWidget(theme::label(tr("ຕາຕະລາງສະຫຼຸບຍອດເຫຼືອ"), 4, true));
    flow->addWidget(new QLabel(tr("ເລີ່ມ:")));
    _startButton = theme::button(QString(), theme::Role::Outlined, QStringLiteral("calendar_today"));
    _startButton->setObjectName(QStringLiteral("start"));
    flow->addWidget(_startButton);
    flow->addWidget(new QLabel(tr("ຫາ:")));
    _endButton = theme::button(QString(), theme::Role::Outlined, QStringLiteral("calendar_today"));
    _endButton->setObjectName(QStringLiteral("end"));
    flow->addWidget(_endButton);
    // The texts are only marked for translation here and pass through tr in the loop. The keys
    // must match the names _preset compares; a key it does not know is treated as the year.
    const std::pair<const char *, const char *> presets[] = {{"lastweek", QT_TR_NOOP("ອາທິດແລ້ວ")},
                                                             {"week", QT_TR_NOOP("ອາທິດນີ້")},
                                                             {"month", QT_TR_NOOP("ເດືອນນີ້")},
                                                             {"year", QT_TR_NOOP("ປີນີ້")}};
    for (const auto &[key, text] : presets) {
        auto *b = theme::button(tr(text), theme::Role::Text);
        b->setObjectName(QStringLiteral("preset-%1").arg(QLatin1String(key)));
        const QString which = QString::fromLatin1(key);
        connect(b, &QPushButton::clicked, this, [this, which] { _preset(which); });
        flow->addWidget(b);
    }
    _companyBox = new QComboBox;
    _companyBox->setObjectName(QStringLiteral("companyBox"));
    theme::nameBox(_companyBox);
    flow->addWidget(theme::captioned(tr("ບໍລິສັດ:"), _companyBox));
    _check = new QCheckBox(tr("ສະເພາະທີ່ມີຍອດ"));
    _check->setObjectName(QStringLiteral("onlyWithBalance"));
    flow->addWidget(_check);
    _kipCheck = new QCheckBox(tr("ເປັນກີບທຸກບັນຊີ"));
    _kipCheck->setObjectName(QStringLiteral("kipPerAccount"));
    _kipCheck->setToolTip(tr("ສະແດງຍອດທ້າຍງວດຂອງແຕ່ລະບັນຊີເປັນກີບ, ຕາມອັດຕາຂອງວັນທີສິ້ນສຸດ"));
    flow->addWidget(_kipCheck);
    _exportButton = theme::button(tr("ສົ່ງອອກ Excel"), theme::Role::Filled, QStringLiteral("download"));
    _exportButton->setObjectName(QStringLiteral("export"));
    flow->addWidget(_exportButton);
    _printButton = theme::button(tr("ພິມ / PDF"), theme::Role::Outlined, QStringLiteral("picture_as_pdf"));
    _printButton->setObjectName(QStringLiteral("print"));
    _printButton->setToolTip(tr("ພິມ ຫຼື ບັນທຶກສະຫຼຸບຍອດເງິນເປັນ PDF (Ctrl+P)"));
    flow->addWidget(_printButton);
    auto *reload = theme::iconButton(QStringLiteral("refresh"), theme::seed, tr("ໂຫຼດໃໝ່"));
    reload->setObjectName(QStringLiteral("reload"));
    flow->addWidget(reload);
    // The year as a picture: the charts take the tables' place, with the same company filter.
    _chartsToggle = theme::button(tr("ກາຟ"), theme::Role::Outlined, QStringLiteral("bar_chart"));
    _chartsToggle->setObjectName(QStringLiteral("chartsToggle"));
    _chartsToggle->setCheckable(true);
    flow->addWidget(_chartsToggle);
    col->addWidget(controls);
    col->addWidget(theme::label(tr("ໝາຍເຫດ: ແຖວທີ່ມີລູກສອນສີຟ້າ (ມີລາຍການ) ກົດເຂົ້າເບິ່ງ/ແກ້ໄຂ ບັນຊີປະຈຳວັນໄດ້."), -1,
                                false, theme::grey));
    col->addWidget(theme::divider());

    // The order in which pages are added is their index: 0 busy, 1 tables, 2 no companies, 3
    // charts. _load and _redraw select pages by these numbers, so a new page belongs at the end or
    // those calls must change too.
    _body = new QStackedWidget;
    _body->addWidget(theme::busyIndicator());
    _scroll = new QScrollArea;
    _scroll->setObjectName(QStringLiteral("body"));
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // _arrange sets the size of _tablesHost itself; a resizable scroll area would override it.
    _scroll->setWidgetResizable(false);
    _tablesHost = new QWidget;
    _scroll->setWidget(_tablesHost);
    // The page must hear when the viewport changes width, also when only the vertical scroll bar
    // comes or goes and the page itself keeps its size.
    _scroll->viewport()->installEventFilter(this);
    _body->addWidget(_scroll);
    // A first start has no company yet: say what to do first, with the way there.
    auto *first = new QWidget;
    first->setObjectName(QStringLiteral("noCompanies"));
    auto *fc = new QVBoxLayout(first);
    fc->addStretch(1);
    auto *hint = theme::label(tr("ຍັງບໍ່ມີບໍລິສັດ. ກະລຸນາເພີ່ມບໍລິສັດກ່ອນ ແລ້ວຍອດເຫຼືອຈະສະແດງຢູ່ນີ້."), 1, false, theme::grey);
    hint->setAlignment(Qt::AlignCenter);
    hint->setWordWrap(true);
    fc->addWidget(hint);
    auto *toCompanies = theme::button(tr("ໄປທີ່ຈັດການບໍລິສັດ"), theme::Role::Filled, QStringLiteral("business"));
    toCompanies->setObjectName(QStringLiteral("toCompanies"));
    fc->addWidget(toCompanies, 0, Qt::AlignHCenter);
    fc->addStretch(2);
    _body->addWidget(first);
    _charts = new ChartsView(_state);
    _body->addWidget(_charts);
    connect(toCompanies, &QPushButton::clicked, this, [this] { _state.goToCompanies(); });
    col->addWidget(_body, 1);

    connect(_startButton, &QPushButton::clicked, this, [this] { _pick(true); });
    connect(_endButton, &QPushButton::clicked, this, [this] { _pick(false); });
    // activated fires for a choice by the user and not for setCurrentIndex, so refilling the box
    // in _redraw does not come back here. The first entry, all companies, carries no data; its
    // invalid variant becomes an empty filter.
    connect(_companyBox, &QComboBox::activated, this, [this](int i) {
        const QVariant v = _companyBox->itemData(i);
        setCompanyFilter(v.isValid() ? std::optional<qint64>(v.toLongLong()) : std::nullopt);
    });
    connect(_check, &QCheckBox::toggled, this, &SummaryPage::setOnlyWithBalance);
    connect(_kipCheck, &QCheckBox::toggled, this, &SummaryPage::setKipPerAccount);
    connect(_exportButton, &QPushButton::clicked, this, &SummaryPage::_export);
    connect(_printButton, &QPushButton::clicked, this, &SummaryPage::_print);
    // The shortcut bypasses the button, so it has to test the enabled state itself. It does
    // nothing while the charts are showing, because _print prints the tables.
    connect(new QShortcut(QKeySequence(QKeySequence::Print), this), &QShortcut::activated, this, [this] {
        if (_printButton->isEnabled() && !_showCharts)
            _print();
    });
    // Goes through _redraw, which switches the stack and hands the charts the current company
    // filter; the figures are not read again.
    connect(_chartsToggle, &QPushButton::toggled, this, [this](bool on) {
        _showCharts = on;
        _chartsToggle->setText(on ? tr("ຕາຕະລາງ") : tr("ກາຟ"));
        _chartsToggle->setIcon(theme::icon(on ? QStringLiteral("table_chart") : QStringLiteral("bar_chart"), theme::seed));
        _redraw();
    });
    connect(reload, &QToolButton::clicked, this, &SummaryPage::_load);
    connect(&_state, &AppState::changed, this, &SummaryPage::_onState);
    if (_state.deferFirstLoad) {
        _body->setCurrentIndex(0); // the busy indicator until the figures are in
        // A zero timer fires once control is back in the event loop, so the constructor returns
        // before the first query runs.
        QTimer::singleShot(0, this, &SummaryPage::_onState);
    } else {
        _onState();
    }
}

// changed is not taken as a reason to reload by itself; the figures are read again only when the
// year differs from the one last loaded.
void SummaryPage::_onState() {
    if (_state.currentYear == _loadedYear)
        return;
    // Noted before loading, so a load that fails is not repeated at each later change. The reload
    // button calls _load directly and can still try again.
    _loadedYear = _state.currentYear;
    _load();
}

QList<SummaryRow> SummaryPage::_viewRows() const {
    if (!_companyFilter)
        return _rows;
    QList<SummaryRow> out;
    for (const SummaryRow &r : _rows)
        if (r.companyId == *_companyFilter)
            out << r;
    return out;
}

void SummaryPage::_load() {
    _body->setCurrentIndex(0);
    try {
        _companies = _state.db->companies(false);
        // A filter on a company that is no longer in the list is dropped. Otherwise the box would
        // find no entry for it and the page would stay empty with no visible reason.
        if (_companyFilter &&
            std::none_of(_companies.begin(), _companies.end(), [&](const Company &c) { return c.id == *_companyFilter; }))
            _companyFilter.reset();
        _rows = _state.db->summary(_state.currentYear, fmtDate(_start), fmtDate(_end));
        // The rates belong to the last day of the range, so moving the end date can change the kip
        // figures even where the closings stay the same.
        _rates = _state.db->ratesOn(fmtDate(_end));
    } catch (const std::exception &e) {
        _rows.clear(); // no figures of another year or range under the new choice
        _rates.clear();
        notice::error(this, tr("ໂຫຼດຍອດເຫຼືອ"), e);
    }
    // Runs after a failure too: it takes the page off the busy indicator and disables printing and
    // export, since there are no rows then.
    _redraw();
}

// Rebuilds the controls and tables from the members, so a setter only has to store its value and
// call this. The old tables are deleted, and pointers to them must not be kept across a call.
void SummaryPage::_redraw() {
    _startButton->setText(fmtDate(_start));
    _endButton->setText(fmtDate(_end));
    _companyBox->clear();
    _companyBox->addItem(tr("ທັງໝົດ"));
    for (const Company &c : _companies)
        _companyBox->addItem(c.code.isEmpty() ? c.name : QStringLiteral("%1 (%2)").arg(c.name, c.code), c.id);
    theme::tipItems(_companyBox);
    _companyBox->setCurrentIndex(_companyFilter ? _companyBox->findData(*_companyFilter) : 0);
    // setChecked would emit toggled when the value changes, which calls setOnlyWithBalance and
    // from there this method again.
    _check->blockSignals(true);
    _check->setChecked(_onlyWithBalance);
    _check->blockSignals(false);
    const QList<SummaryRow> view = _viewRows();
    // Both buttons follow the company filter alone. If the only-with-balance box hides every line
    // they stay enabled, and _print must cope with an empty table list.
    _exportButton->setEnabled(!view.isEmpty());
    _printButton->setEnabled(!view.isEmpty());

    qDeleteAll(_tables);
    _tables.clear();
    delete _kipTable;
    _kipTable = nullptr;
    // The order of currencies() is the order of the tables on screen and in print. A currency with
    // no rows left after filtering gets no table, and so no line in the kip table either.
    for (const Currency &cur : currencies()) {
        QList<SummaryRow> rows;
        for (const SummaryRow &r : view)
            if (r.currency == cur.code && (!_onlyWithBalance || hasFigures(r)))
                rows << r;
        if (!rows.isEmpty()) {
            const auto rate = _rates.constFind(cur.code);
            auto *t = new CurrencyTable(_state, cur, rows, _tablesHost, _kipPerAccount,
                                        rate == _rates.cend() ? std::nullopt : std::optional<ExchangeRate>(*rate));
            // A child created under a parent that is already visible stays hidden until it is
            // shown explicitly.
            t->show();
            _tables << t;
        }
    }
    if (!_tables.isEmpty()) {
        _kipTable = makeKipTable(_tables, _rates, _end);
        _kipTable->setParent(_tablesHost);
        _kipTable->show();
    }
    // Having no companies wins over the charts choice, so the hint on what to do first appears
    // even with the charts button pressed.
    _body->setCurrentIndex(_companies.isEmpty() ? 2 : _showCharts ? 3 : 1);
    // The charts get the filter only while they are on view; switching to them later runs this
    // method again and passes the filter of that moment.
    if (_showCharts && !_companies.isEmpty())
        _charts->setCompanyFilter(_companyFilter);
    _arrange();
}

// Fills rows from left to right. With a width of 1000 and three tables there are 2 columns of
// (1000 - 40 - 16) / 2 = 472: the first table is at x 20, the second at 20 + 472 + 16 = 508,
// ending at 980, and the third wraps to x 20 in the next row.
void SummaryPage::_arrange() {
    const int width = _scroll->viewport()->width();
    const int n = int(_tables.size());
    _columns = columnsFor(width, n);
    const int tableWidth = qMax(200, (width - 40 - 16 * (_columns - 1)) / _columns);
    int x = 20, y = 16, rowHeight = 0, inRow = 0;
    for (CurrencyTable *t : _tables) {
        if (inRow == _columns) {
            x = 20;
            y += rowHeight + 16;
            rowHeight = 0;
            inRow = 0;
        }
        t->setFixedWidth(tableWidth);
        // The width is fixed first, so the height asked for next belongs to the layout at that
        // width.
        t->adjustSize();
        const int h = t->sizeHint().height();
        t->setGeometry(x, y, tableWidth, h);
        // The tallest table sets the height of the row, so the next row cannot overlap it.
        rowHeight = qMax(rowHeight, h);
        x += tableWidth + 16;
        ++inRow;
    }
    if (_kipTable) {
        // The kip table stands below the last row, on its own. It is at least 640 wide, or as wide
        // as a currency table if that is more, but never beyond the margins: in the example above,
        // min(960, max(472, 640)) = 640.
        y += rowHeight + 16;
        const int kipWidth = qMin(width - 40, qMax(tableWidth, 640));
        _kipTable->setFixedWidth(kipWidth);
        _kipTable->adjustSize();
        rowHeight = _kipTable->sizeHint().height();
        _kipTable->setGeometry(20, y, kipWidth, rowHeight);
    }
    // Without tables the host shrinks to height 0, so no scroll range of an earlier, longer view
    // remains.
    _tablesHost->resize(width, n ? y + rowHeight + 16 : 0);
}

bool SummaryPage::eventFilter(QObject *o, QEvent *e) {
    if (o == _scroll->viewport() && e->type() == QEvent::Resize)
        _arrange();
    // The event is passed on, because the scroll area needs the resize too.
    return QWidget::eventFilter(o, e);
}

// Narrows the rows already in memory. The filter is not part of the query, so going back to all
// companies needs no reading either.
void SummaryPage::setCompanyFilter(std::optional<qint64> id) {
    _companyFilter = id;
    _redraw();
}

void SummaryPage::setOnlyWithBalance(bool on) {
    _onlyWithBalance = on;
    _redraw();
}

void SummaryPage::setKipPerAccount(bool on) {
    _kipPerAccount = on;
    _redraw();
}

// With today a Wednesday the 14th, the Monday is the 12th: lastweek gives the 5th to the 11th and
// week the 12th to the 14th. The week and month ranges end today, while the year range covers the
// whole of the state's current year, which need not be the calendar year of today.
void SummaryPage::_preset(const QString &which) {
    const QDate today = Platform::instance().today();
    const QDate monday = today.addDays(1 - today.dayOfWeek());
    if (which == QLatin1String("lastweek")) {
        _start = monday.addDays(-7);
        _end = monday.addDays(-1);
    } else if (which == QLatin1String("week")) {
        _start = monday;
        _end = today;
    } else if (which == QLatin1String("month")) {
        _start = QDate(today.year(), today.month(), 1);
        _end = today;
    } else {
        _start = QDate(_state.currentYear, 1, 1);
        _end = QDate(_state.currentYear, 12, 31);
    }
    _load();
}

void SummaryPage::_pick(bool isStart) {
    const auto picked = datePicker::pick(this, isStart ? _start : _end);
    if (!picked)
        return;
    // Equal dates pass, giving a range of one day. With a range from the 5th to the 11th, a start
    // on the 12th is refused and the old range stays without a reload.
    if (isStart ? *picked > _end : *picked < _start) {
        // The closing column would show the start balance under "ຍອດທ້າຍງວດ".
        notice::show(this, tr("ວັນທີສິ້ນສຸດຕ້ອງບໍ່ກ່ອນວັນທີເລີ່ມຕົ້ນ"));
        return;
    }
    (isStart ? _start : _end) = *picked;
    _load();
}

// Works from _tables, so the company filter, the only-with-balance choice and the line order carry
// over from the screen. The rows of all tables go into one flat list, each with the index of the
// table it belongs to.
void SummaryPage::_print() {
    const std::optional<reportprint::Output> how = reportprint::ask(this, tr("ພິມສະຫຼຸບຍອດເງິນ"));
    if (!how)
        return;
    reportprint::Document doc;
    doc.title = tr("ສະຫຼຸບຍອດເງິນ");
    // Entry 0 is all companies; a later entry supplies its shown text, which already contains the
    // company's code if it has one.
    doc.scope = _companyBox->currentIndex() > 0 ? _companyBox->currentText() : tr("ທຸກບໍລິສັດ");
    doc.period = QStringLiteral("%1 – %2").arg(fmtShownDate(fmtDate(_start)), fmtShownDate(fmtDate(_end)));
    QList<reportprint::Row> rows;
    for (const CurrencyTable *t : _tables) {
        const Currency &cur = t->currency();
        const bool lak = cur.code == QLatin1String("LAK");
        const auto rate = _rates.constFind(cur.code);
        bool anyTransfer = false;
        for (const SummaryRow &r : t->rows())
            anyTransfer = anyTransfer || r.hasTransfers;
        const bool kipColumn = _kipPerAccount && !lak;
        reportprint::Table table;
        table.title = QStringLiteral("%1 (%2)").arg(cur.name, cur.code);
        table.columns = {{tr("ບໍລິສັດ"), 2.2}, {tr("ບັນຊີ"), 2.2}, {tr("ຍອດຍົກມາ"), 1.5, true},
                         {tr("ລາຍຮັບ"), 1.5, true}, {tr("ລາຍຈ່າຍ"), 1.5, true}};
        // The optional columns go in here in the order transfers, closing, kip. The account rows
        // and the total row below append their cells under the same conditions and in the same
        // order; a change to one must be made in all three.
        if (anyTransfer)
            table.columns.append({tr("ໂອນເຂົ້າ/ອອກ"), 1.5, true});
        table.columns.append({tr("ຍອດທ້າຍງວດ"), 1.6, true});
        if (kipColumn)
            table.columns.append({tr("ເປັນກີບ"), 1.7, true});
        // Taken before the append, so it is the position the table is about to get.
        const int index = int(doc.tables.size());
        doc.tables.append(table);
        // Follows the rule of the screen: convert with a rate, show 0 for a closing of 0 without
        // one, and otherwise show the missing text.
        auto kipOf = [&](double amount) {
            return rate != _rates.cend() ? fmtMoneyFull(kip::of(amount, rate->kipPerUnit))
                   : roundCents(amount) == 0 ? fmtMoneyFull(0)
                                              : kiptext::missing();
        };
        double opening = 0, income = 0, expense = 0, transfers = 0, closing = 0;
        for (const SummaryRow &r : t->rows()) {
            reportprint::Row row{index, {r.companyName, r.accountName, fmtMoneyFull(r.opening), fmtMoneyFull(r.income),
                                         fmtMoneyFull(r.expense)}};
            if (anyTransfer)
                row.cells.append(signedMoney(r.transfers));
            row.cells.append(fmtMoneyFull(r.closing()));
            if (kipColumn)
                row.cells.append(kipOf(r.closing()));
            rows.append(row);
            opening += r.opening;
            income += r.income;
            expense += r.expense;
            transfers += r.transfers;
            closing += r.closing();
        }
        reportprint::Row total{index, {tr("%1 ລວມ").arg(cur.name), QString(), fmtMoneyFull(opening), fmtMoneyFull(income),
                                       fmtMoneyFull(expense)}, true};
        if (anyTransfer)
            total.cells.append(signedMoney(transfers));
        total.cells.append(fmtMoneyFull(closing));
        // Converts the currency's total and does not add up the kip cells above it. That is how
        // kipLines gets its figure, so this cell agrees with the currency's line in the last
        // table.
        if (kipColumn)
            total.cells.append(kipOf(closing));
        rows.append(total);
    }
    // Skipped when filtering has left no tables, as there is nothing to convert.
    if (!_tables.isEmpty()) {
        // Each currency's closing in kip at the rate of the range's last day, and their sum.
        reportprint::Table table;
        table.title = tr("ທຽບເທົ່າກີບ · ອັດຕາຂອງວັນທີ %1").arg(fmtShownDate(fmtDate(_end)));
        table.columns = {{tr("ສະກຸນເງິນ"), 2}, {tr("ຍອດທ້າຍງວດ"), 2, true}, {tr("ອັດຕາ"), 1.5, true}, {tr("ເປັນກີບ"), 2, true}};
        const int index = int(doc.tables.size());
        doc.tables.append(table);
        const KipLines lines = kipLines(_tables, _rates);
        for (const KipLine &l : lines.lines)
            rows.append({index, {l.name, fmtMoneyFull(l.closing), l.rate ? fmtRate(*l.rate) : QString(),
                                 l.kip ? fmtMoneyFull(*l.kip) : kiptext::missing()}});
        // As on screen, one missing rate replaces the sum, since lines.total leaves those
        // currencies out.
        rows.append({index, {tr("ລວມເປັນກີບ"), QString(), QString(),
                             lines.missing.isEmpty() ? fmtMoneyFull(lines.total) : kiptext::missing()}, true});
    }
    reportprint::ListRows list(rows);
    reportprint::output(this, *how, doc, list,
                        QStringLiteral("%1_%2_%3.pdf").arg(tr("ສະຫຼຸບຍອດເງິນ"), fmtDate(_start), fmtDate(_end)));
}

void SummaryPage::_export() {
    try {
        // Declared inside the try block, so it is destroyed before the catch body reports an
        // error.
        WorkProgress progress(this, tr("ກຳລັງສົ່ງອອກ Excel…"));
        int sheets = 1;
        // The range and the company filter are passed on, but the only-with-balance and kip check
        // boxes are not, so they do not affect the workbook. sheets is filled through the pointer
        // for the notice; an empty path ends the export without any message.
        const auto path = ExcelService::exportWorkbook(*_state.db, savePromptFor(this), _state.currentYear,
                                                       fmtDate(_start), fmtDate(_end), _companyFilter,
                                                       progress.callback(), &sheets);
        if (path)
            notice::show(this, ExcelService::exportedNotice(*path, sheets));
    } catch (const std::exception &e) {
        notice::error(this, tr("ສົ່ງອອກ Excel"), e);
    }
}
