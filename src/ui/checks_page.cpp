/*
 * Runs the database's checks for one year or all years and lists the findings in a table that can
 * be opened row by row, printed or exported. run() is the centre: it fetches the findings, writes
 * the count per kind into the summary and hands the list to FindingsModel. The model's reset
 * signal then switches the export and print buttons. Printing and exporting work on what the last
 * run left, without querying again.
 */
#include "checks_page.h"

#include "app_state.h"
#include "bin_dialog.h"
#include "db.h"
#include "excel_service.h"
#include "flow_layout.h"
#include "format.h"
#include "notice.h"
#include "platform.h"
#include "progress.h"
#include "rates_dialog.h"
#include "report_print.h"
#include "theme.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

// The new list goes in between the two reset calls, so views drop their old indexes. The
// modelReset signal sent at the end also sets the page's export and print buttons, even when the
// list is empty.
void FindingsModel::reset(QList<BookFinding> findings) {
    beginResetModel();
    _findings = std::move(findings);
    endResetModel();
}

QVariant FindingsModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.row() >= _findings.size())
        return {};
    const BookFinding &f = _findings[index.row()];
    // Alignment and tooltip are answered before the display filter below, which returns nothing
    // for the roles that are left.
    if (role == Qt::TextAlignmentRole)
        return index.column() == Amount ? int(Qt::AlignRight | Qt::AlignVCenter) : int(Qt::AlignLeft | Qt::AlignVCenter);
    // Repeats the texts that may be too long for their cell; the other columns get no tooltip.
    if (role == Qt::ToolTipRole)
        return index.column() == Detail ? findingText(f) : index.column() == Company ? f.companyName
                                                       : index.column() == Account   ? f.accountName
                                                                                     : QVariant();
    if (role != Qt::DisplayRole)
        return {};
    switch (index.column()) {
    case Check: return findingLabel(f.kind);
    case Company: return f.companyName;
    case Account: return f.accountName.isEmpty() ? QString() : QStringLiteral("%1 (%2)").arg(f.accountName, f.currency);
    case Date: return f.date;
    case Voucher: return f.voucher;
    // These two kinds show an empty cell in place of an amount.
    case Amount: return f.kind == BookFinding::UnnamedReceiptFile || f.kind == BookFinding::RateMissing ? QString() : fmtMoneyFull(f.amount);
    default: return findingText(f);
    }
}

QVariant FindingsModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= ColumnCount)
        return {};
    // One heading per column, in the order of the Column enum, because section is used directly as
    // the index. The texts are only marked here and translated on each call.
    static const char *headings[] = {
        QT_TRANSLATE_NOOP("ChecksPage", "ການກວດ"), QT_TRANSLATE_NOOP("ChecksPage", "ບໍລິສັດ"),
        QT_TRANSLATE_NOOP("ChecksPage", "ບັນຊີ"),   QT_TRANSLATE_NOOP("ChecksPage", "ວັນທີ"),
        QT_TRANSLATE_NOOP("ChecksPage", "ເລກທີ"),   QT_TRANSLATE_NOOP("ChecksPage", "ຈຳນວນເງິນ"),
        QT_TRANSLATE_NOOP("ChecksPage", "ລາຍລະອຽດ")};
    return QCoreApplication::translate("ChecksPage", headings[section]);
}

// The button connections are made before the first run(), so its reset already reaches them. With
// deferFirstLoad set that run waits for the event loop; otherwise it happens inside the
// constructor.
ChecksPage::ChecksPage(AppState &state, QWidget *parent) : QWidget(parent), _state(state) {
    setObjectName(QStringLiteral("checksPage"));
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(18, 14, 18, 14);
    col->setSpacing(10);
    auto *controls = new QWidget;
    auto *flow = new FlowLayout(controls, 8);
    flow->addWidget(theme::label(tr("ກວດບັນຊີ"), 4, true));
    _scope = new QComboBox;
    _scope->setObjectName(QStringLiteral("checksScope"));
    // The year is stored as the item's data. The "all years" item below has none, and run() tells
    // the two apart by that.
    _scope->addItem(tr("ປີ %1").arg(_state.currentYear), _state.currentYear);
    _scope->addItem(tr("ທຸກປີ"));
    flow->addWidget(theme::captioned(tr("ກວດ:"), _scope));
    auto *again = theme::button(tr("ກວດຄືນ"), theme::Role::Outlined, QStringLiteral("refresh"));
    again->setObjectName(QStringLiteral("checksRun"));
    flow->addWidget(again);
    auto *xlsx = theme::button(tr("ສົ່ງອອກ Excel"), theme::Role::Outlined, QStringLiteral("download"));
    xlsx->setEnabled(false); // until there is something to write
    // The model is created inside this call, so it has to stay ahead of the print button's
    // connection and the table, which use _model.
    connect(_model = new FindingsModel(this), &QAbstractItemModel::modelReset, xlsx,
            [this, xlsx] { xlsx->setEnabled(_model->rowCount() > 0); });
    xlsx->setObjectName(QStringLiteral("checksExport"));
    flow->addWidget(xlsx);
    auto *print = theme::button(tr("ພິມ / PDF"), theme::Role::Outlined, QStringLiteral("picture_as_pdf"));
    print->setObjectName(QStringLiteral("checksPrint"));
    print->setToolTip(tr("ພິມ ຫຼື ບັນທຶກຜົນການກວດເປັນ PDF (Ctrl+P)"));
    print->setEnabled(false);
    connect(_model, &QAbstractItemModel::modelReset, print, [this, print] { print->setEnabled(_model->rowCount() > 0); });
    flow->addWidget(print);
    connect(print, &QPushButton::clicked, this, &ChecksPage::printFindings);
    auto *bin = theme::button(tr("ລາຍການທີ່ລຶບ"), theme::Role::Outlined, QStringLiteral("delete"));
    bin->setObjectName(QStringLiteral("bin"));
    bin->setToolTip(tr("ລາຍການທີ່ລຶບໃນປີນີ້: ກູ້ຄືນ ຫຼື ລ້າງຖັງ"));
    flow->addWidget(bin);
    connect(bin, &QPushButton::clicked, this, [this] { BinDialog(_state, this).exec(); });
    // The shortcut works apart from the button, so it checks the button's state itself; with no
    // findings Ctrl+P does nothing.
    connect(new QShortcut(QKeySequence(QKeySequence::Print), this), &QShortcut::activated, this, [this, print] {
        if (print->isEnabled())
            printFindings();
    });
    col->addWidget(controls);
    _summary = theme::label(QString(), 1, false, theme::grey);
    _summary->setObjectName(QStringLiteral("checksSummary"));
    _summary->setWordWrap(true);
    col->addWidget(_summary);

    // The numbers follow the Column order: 100, 100 and 150 belong to Date, Voucher and Amount.
    _table = theme::listTable(QStringLiteral("checksTable"), _model, FindingsModel::Detail, {0, 0, 0, 100, 100, 150, 0});
    col->addWidget(_table, 1);

    // activated comes from the user's choice and not from changes made in code, so picking a scope
    // runs the check once.
    connect(_scope, &QComboBox::activated, this, &ChecksPage::run);
    connect(again, &QPushButton::clicked, this, &ChecksPage::run);
    connect(xlsx, &QPushButton::clicked, this, &ChecksPage::exportFindings);
    connect(_table, &QTableView::activated, this, [this](const QModelIndex &i) { open(i.row()); });
    connect(_table, &QTableView::clicked, this, [this](const QModelIndex &i) { open(i.row()); });
    // After the page has painted.
    if (_state.deferFirstLoad)
        QTimer::singleShot(0, this, &ChecksPage::run);
    else
        run();
}

// Choosing a scope reruns the check at once, so this text names the scope of the findings listed
// when they are printed or exported.
QString ChecksPage::_scopeText() const { return _scope->currentText(); }

void ChecksPage::run() {
    BusyCursor busy;
    try {
        QList<BookFinding::Kind> cut;
        const QVariant year = _scope->currentData();
        // Items without data give an invalid QVariant, passed on as nullopt for all years. The
        // call fills cut with the kinds whose findings were limited.
        QList<BookFinding> found =
            _state.db->checkBooks(year.isValid() ? std::optional<int>(year.toInt()) : std::nullopt, &cut);
        // The map is sorted by key, so the summary lists the kinds in enum order. Three findings
        // of one kind read "label: 3", or "label: 3+" when cut contains that kind.
        QMap<int, int> perKind;
        for (const BookFinding &f : found)
            ++perKind[f.kind];
        QStringList parts;
        for (auto it = perKind.cbegin(); it != perKind.cend(); ++it)
            parts << QStringLiteral("%1: %2%3")
                         .arg(findingLabel(BookFinding::Kind(it.key())))
                         .arg(it.value())
                         .arg(cut.contains(BookFinding::Kind(it.key())) ? QStringLiteral("+") : QString());
        _summary->setText(found.isEmpty() ? tr("ບໍ່ພົບຫຍັງທີ່ໜ້າສົງໄສ.") : parts.join(QStringLiteral(" · ")));
        if (!cut.isEmpty())
            _summary->setText(_summary->text() + tr(" (ສະແດງສູງສຸດ %1 ລາຍການຕໍ່ການກວດ)").arg(AppDb::findingsPerCheck));
        // Moving the list comes last, since the counts and the empty test above still need it.
        _model->reset(std::move(found));
    } catch (const std::exception &e) {
        // After a failure the earlier findings are removed too, so they are not taken for the
        // result of the scope now selected; the empty reset also disables export and print.
        _model->reset({});
        _summary->setText(QString());
        notice::error(this, tr("ກວດບັນຊີ"), e);
    }
}

// A missing rate opens the rates dialog, a finding with a movement goes to that movement, and one
// with just an account goes to the account with movement 0. A finding with none of these does
// nothing, and neither does a row outside the list.
void ChecksPage::open(int row) {
    if (row < 0 || row >= _model->rowCount())
        return;
    // This is a copy because run() below replaces the model's list, which would leave a reference
    // dangling.
    const BookFinding f = _model->findingAt(row);
    try {
        if (f.kind == BookFinding::RateMissing) {
            // The rates, with the first day that lacks one ready to be typed.
            RatesDialog rates(*_state.db, this, QDate::fromString(f.date, Qt::ISODate), f.currency);
            // The dialog's result is not looked at: the notification and the new check follow even
            // when it was cancelled.
            rates.exec();
            _state.notify();
            run();
        } else if (f.txnId)
            _state.goToMovement(f.companyId, f.accountId, f.year, f.txnId);
        else if (f.accountId) // an opening: its account's journal in that year
            _state.goToMovement(f.companyId, f.accountId, f.year, 0);
    } catch (const std::exception &e) {
        notice::error(this, tr("ເປີດລາຍການ"), e);
    }
}

void ChecksPage::printFindings() {
    const std::optional<reportprint::Output> how = reportprint::ask(this, tr("ພິມຜົນການກວດ"));
    // No output chosen means the user backed out, so nothing is built.
    if (!how)
        return;
    reportprint::Document doc;
    doc.title = tr("ຜົນການກວດບັນຊີ");
    // Fixed text, because the check is limited by year and not by company.
    doc.scope = tr("ທຸກບໍລິສັດ");
    doc.period = _scopeText();
    QList<reportprint::Row> rows;
    reportprint::addTable(doc, rows, _summary->text(), *_table);
    reportprint::ListRows list(rows);
    reportprint::output(this, *how, doc, list, tr("ຜົນການກວດບັນຊີ.pdf"));
}

void ChecksPage::exportFindings() {
    try {
        // An empty result brings no notice, while a failure arrives as an exception and is shown
        // below.
        const std::optional<QString> path =
            ExcelService::exportFindings(savePromptFor(this), _model->findings(), _scopeText());
        if (path)
            notice::show(this, ExcelService::exportedNotice(*path, 1));
    } catch (const std::exception &e) {
        notice::error(this, tr("ສົ່ງອອກ Excel"), e);
    }
}
