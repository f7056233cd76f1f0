/*
 * Runs the book search and lists its hits in a table. Enter, a changed filter or a new search
 * request in the shared state leads to run(), which turns the controls into a SearchQuery, fills
 * the model with at most shownLimit rows and then gets the full count. For a book on a server the
 * count runs on a thread with its own connection and its result is queued back to the window's
 * thread; for a file it is made in place. _countGeneration ties a count to the search that asked
 * for it, so _stopCount() has to run before another count starts.
 */
#include "search_page.h"

#include "app_state.h"
#include "db.h"
#include "flow_layout.h"
#include "format.h"
#include "notice.h"
#include "progress.h"
#include "sql.h"
#include "theme.h"
#include "transfer_dialog.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

// Hits and notes are swapped inside one reset, so a view never pairs new rows with the notes of
// the search before. The reset also drops the view's selection, which is why run() selects a row
// again afterwards.
void SearchModel::reset(QList<SearchHit> hits, QHash<qint64, QString> notes) {
    beginResetModel();
    _hits = std::move(hits);
    _notes = std::move(notes);
    endResetModel();
}

// The text between note and description depends on the place: two spaces in the cell, a line break
// in the tooltip. A movement without a note gets its description alone, with no separator.
QString SearchModel::_description(const SearchHit &h, const QString &between) const {
    const auto note = _notes.constFind(h.txn.id);
    return note == _notes.cend() ? h.txn.description : *note + between + h.txn.description;
}

QVariant SearchModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.row() >= _hits.size())
        return {};
    const SearchHit &h = _hits[index.row()];
    // Signed amount: income 0 and expense 500 give -500.
    const double amount = h.txn.income - h.txn.expense;
    if (role == Qt::TextAlignmentRole)
        return index.column() == Amount ? int(Qt::AlignRight | Qt::AlignVCenter) : int(Qt::AlignLeft | Qt::AlignVCenter);
    if (role == Qt::ForegroundRole && index.column() == Description && _notes.contains(h.txn.id))
        return theme::seed;
    // Red needs an expense with no income beside it; every other amount, zero included, is green.
    if (role == Qt::ForegroundRole && index.column() == Amount)
        return h.txn.expense != 0 && h.txn.income == 0 ? QColor(0xD3, 0x2F, 0x2F) : QColor(0x2E, 0x7D, 0x32);
    if (role == Qt::ToolTipRole) {
        switch (index.column()) {
        case Company: return h.companyName;
        case Account: return QStringLiteral("%1 (%2)").arg(h.accountName, h.currency);
        case Description: return _description(h, QStringLiteral("\n"));
        default: return {};
        }
    }
    if (role != Qt::DisplayRole)
        return {};
    switch (index.column()) {
    case Date: return h.txn.txnDate;
    case Company: return h.companyName;
    case Account: return QStringLiteral("%1 (%2)").arg(h.accountName, h.currency); // LAK cash and USD cash apart
    case Voucher: return h.txn.voucherNo;
    case Description: return _description(h, QStringLiteral("  "));
    default:
        return (amount > 0 ? QStringLiteral("+") : QString()) + fmtMoneyFull(amount) + QLatin1Char(' ') + h.currency;
    }
}

QVariant SearchModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= ColumnCount)
        return {};
    // The order must follow the Column enum, because the section number indexes this array. The
    // macro only marks the texts for translation; they are translated on each call, so a
    // translator installed later still takes effect.
    static const char *headings[] = {
        QT_TRANSLATE_NOOP("SearchPage", "ວັນທີ"),   QT_TRANSLATE_NOOP("SearchPage", "ບໍລິສັດ"),
        QT_TRANSLATE_NOOP("SearchPage", "ບັນຊີ"),   QT_TRANSLATE_NOOP("SearchPage", "ເລກທີ"),
        QT_TRANSLATE_NOOP("SearchPage", "ລາຍລະອຽດ"), QT_TRANSLATE_NOOP("SearchPage", "ຈຳນວນເງິນ")};
    return QCoreApplication::translate("SearchPage", headings[section]);
}

namespace {
// An optional date typed in a filter: empty is an open end; anything unreadable is refused.
std::optional<QString> typedDate(const QLineEdit *field, bool *bad) {
    const QString t = field->text().trimmed();
    // An empty string means "no limit" and is a valid answer; nullopt is kept for text that cannot
    // be read as a date.
    if (t.isEmpty())
        return QString();
    const std::optional<QDate> d = parseTypedDate(t);
    // The flag is only ever set here, never cleared, so one variable can collect the result of
    // both date fields. The caller has to start it at false.
    if (!d) {
        *bad = true;
        return std::nullopt;
    }
    return fmtDate(*d);
}
} // namespace

// Builds the controls, connects them, fills the company and account boxes and only then calls
// _onState(), since that may run a search which reads them all. _serial starts at -1, so any other
// serial already in the state is taken as a new request.
SearchPage::SearchPage(AppState &state, QWidget *parent) : QWidget(parent), _state(state) {
    setObjectName(QStringLiteral("searchPage"));
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(18, 14, 18, 14);
    col->setSpacing(10);

    auto *controls = new QWidget;
    auto *flow = new FlowLayout(controls, 8);
    flow->addWidget(theme::label(tr("ຄົ້ນຫາ"), 4, true));
    _field = new QLineEdit;
    _field->setObjectName(QStringLiteral("searchText"));
    _field->setPlaceholderText(tr("ຄຳອະທິບາຍ, ເລກທີ ຫຼື ຈຳນວນເງິນ"));
    _field->setClearButtonEnabled(true);
    _field->setMinimumWidth(260);
    flow->addWidget(_field);
    _company = new QComboBox;
    _company->setObjectName(QStringLiteral("searchCompany"));
    theme::nameBox(_company, 22);
    flow->addWidget(theme::captioned(tr("ບໍລິສັດ:"), _company));
    _account = new QComboBox;
    _account->setObjectName(QStringLiteral("searchAccount"));
    theme::nameBox(_account, 22);
    flow->addWidget(theme::captioned(tr("ບັນຊີ:"), _account));
    _currency = new QComboBox;
    _currency->setObjectName(QStringLiteral("searchCurrency"));
    // This first entry carries no data, as do the first entries of the company, account and year
    // boxes. query() reads the missing data as "no filter".
    _currency->addItem(tr("ທັງໝົດ"));
    for (const Currency &c : currencies())
        _currency->addItem(c.code, c.code);
    flow->addWidget(theme::captioned(tr("ສະກຸນເງິນ:"), _currency));
    _year = new QComboBox;
    _year->setObjectName(QStringLiteral("searchYear"));
    _year->addItem(tr("ທຸກປີ"));
    for (int y : _state.years)
        _year->addItem(QString::number(y), y);
    flow->addWidget(theme::captioned(tr("ປີ:"), _year));
    _from = new QLineEdit;
    _from->setObjectName(QStringLiteral("searchFrom"));
    _to = new QLineEdit;
    _to->setObjectName(QStringLiteral("searchTo"));
    for (QLineEdit *e : {_from, _to}) {
        e->setPlaceholderText(tr("ວວ/ດດ/ປປປປ"));
        e->setMaximumWidth(120);
    }
    flow->addWidget(theme::captioned(tr("ແຕ່:"), _from));
    flow->addWidget(theme::captioned(tr("ເຖິງ:"), _to));
    _direction = new QComboBox;
    _direction->setObjectName(QStringLiteral("searchDirection"));
    // Unlike the other boxes, the first entry here has a value too: query() passes the number on
    // as the direction without checking for missing data.
    _direction->addItem(tr("ລາຍຮັບ ແລະ ລາຍຈ່າຍ"), 0);
    _direction->addItem(tr("ລາຍຮັບ"), 1);
    _direction->addItem(tr("ລາຍຈ່າຍ"), -1);
    flow->addWidget(_direction);
    auto *go = theme::button(tr("ຄົ້ນຫາ"), theme::Role::Filled, QStringLiteral("search"));
    go->setObjectName(QStringLiteral("searchRun"));
    flow->addWidget(go);
    col->addWidget(controls);
    _count = theme::label(QString(), 1, false, theme::grey);
    _count->setObjectName(QStringLiteral("searchCount"));
    _count->setWordWrap(true);
    col->addWidget(_count);

    _model = new SearchModel(this);
    _table = theme::listTable(QStringLiteral("searchTable"), _model, SearchModel::Description, {100, 0, 0, 110, 0, 190});
    col->addWidget(_table, 1);

    connect(_field, &QLineEdit::returnPressed, this, &SearchPage::run);
    connect(_from, &QLineEdit::returnPressed, this, &SearchPage::run);
    connect(_to, &QLineEdit::returnPressed, this, &SearchPage::run);
    connect(go, &QPushButton::clicked, this, &SearchPage::run);
    // activated comes only from a choice by the user, so filling the boxes in code starts no
    // search. The accounts are refilled before run(), because the account selected until now
    // belongs to the company chosen before.
    connect(_company, &QComboBox::activated, this, [this] {
        _fillAccounts();
        run();
    });
    for (QComboBox *box : {_account, _currency, _year, _direction})
        connect(box, &QComboBox::activated, this, &SearchPage::run);
    // Enter on a row and a click open it, as in every list of the program.
    connect(_table, &QTableView::activated, this, [this](const QModelIndex &i) { open(i.row()); });
    connect(_table, &QTableView::clicked, this, [this](const QModelIndex &i) { open(i.row()); });
    connect(&_state, &AppState::changed, this, &SearchPage::_onState);

    _company->addItem(tr("ທຸກບໍລິສັດ"));
    try {
        for (const Company &c : _state.db->companies(false))
            _company->addItem(QStringLiteral("%1 (%2)").arg(c.name, c.code), c.id);
    } catch (const std::exception &e) {
        notice::error(this, tr("ໂຫຼດບໍລິສັດ"), e);
    }
    theme::tipItems(_company);
    _fillAccounts();
    _onState();
}

// Clearing the box also resets the account filter to "every account". Without a chosen company
// that entry stays the only one and the box is disabled, so an account filter always goes with a
// company.
void SearchPage::_fillAccounts() {
    _account->clear();
    _account->addItem(tr("ທຸກບັນຊີ"));
    const QVariant company = _company->currentData();
    if (company.isValid()) {
        try {
            for (const Account &a : _state.db->accountsOf(company.toLongLong()))
                _account->addItem(QStringLiteral("%1 (%2)").arg(a.name, a.currency), a.id);
        } catch (const std::exception &e) {
            notice::error(this, tr("ໂຫຼດບັນຊີ"), e);
        }
    }
    theme::tipItems(_account);
    _account->setEnabled(company.isValid());
}

void SearchPage::_onState() {
    // The state signals many kinds of change. Only a new serial means a search was requested;
    // without this test any other change would overwrite what the user has typed and search again.
    if (_state.searchSerial == _serial)
        return;
    _serial = _state.searchSerial;
    _field->setText(_state.searchText);
    run();
}

// Dates that cannot be read become open ends here, so a caller that must refuse them checks first,
// as run() does. scanYear is the year that short texts are limited to when no year is chosen;
// _showCount() names it to the user.
SearchQuery SearchPage::query() const {
    SearchQuery q;
    q.text = _field->text();
    if (_company->currentData().isValid())
        q.companyId = _company->currentData().toLongLong();
    if (_account->currentData().isValid())
        q.accountId = _account->currentData().toLongLong();
    if (_currency->currentData().isValid())
        q.currency = _currency->currentData().toString();
    if (_year->currentData().isValid())
        q.year = _year->currentData().toInt();
    bool bad = false;
    q.from = typedDate(_from, &bad).value_or(QString());
    q.to = typedDate(_to, &bad).value_or(QString());
    q.direction = _direction->currentData().toInt();
    q.scanYear = _state.currentYear;
    return q;
}

// Shows the rows first and the total second. Both dates are tested before query(), which would
// quietly turn a mistyped date into an open end and widen the search. A bad date leaves the old
// rows in place; a text that cannot be searched empties the table.
void SearchPage::run() {
    _stopCount(); // a count still running on the server is of the search before
    bool bad = false;
    typedDate(_from, &bad);
    typedDate(_to, &bad);
    if (bad) {
        _count->setText(tr("ວັນທີບໍ່ຖືກຕ້ອງ: ໃຫ້ພິມເປັນ ວວ/ດດ/ປປປປ."));
        return;
    }
    const SearchQuery q = query();
    if (!AppDb::searchable(q.text)) {
        _model->reset({});
        _count->setText(tr("ພິມຄຳທີ່ຈະຄົ້ນຫາ: ຄຳອະທິບາຍ, ເລກທີ ຫຼື ຈຳນວນເງິນ."));
        return;
    }
    BusyCursor busy;
    try {
        QList<SearchHit> hits = _state.db->search(q, shownLimit);
        // Taken now, because hits is moved into the model below and its size is needed afterwards
        // for the count line.
        const int shown = int(hits.size());
        // Only transfer legs are collected, keyed by movement id. transferNotes() asks for a leg's
        // company through the lambda, which reads companyOf.
        QHash<qint64, TransferMark> marks;
        QHash<qint64, qint64> companyOf;
        for (const SearchHit &h : hits)
            if (h.transfer) {
                marks.insert(h.txn.id, *h.transfer);
                companyOf.insert(h.txn.id, h.companyId);
            }
        QHash<qint64, QString> notes =
            transferNotes(*_state.db, marks, [&](qint64 txnId) { return companyOf.value(txnId); });
        _model->reset(std::move(hits), std::move(notes));
        // The count can take a moment on a large book: the rows are painted first.
        _count->setText(tr("ກຳລັງນັບ…"));
        // setText() alone would wait for the event loop, which a count made in place holds up;
        // repaint() draws the label at once.
        _count->repaint();
        if (shown > 0 && !_field->hasFocus())
            _table->selectRow(0);
        if (_state.db->onServer()) {
            _countBeside(q, shown);
            return;
        }
        _showCount(q, _state.db->searchCount(q), shown);
    } catch (const std::exception &e) {
        // Rows and count line are both emptied, so that hits of an earlier search don't stand
        // under filters they were not found with.
        _model->reset({});
        _count->setText(QString());
        notice::error(this, tr("ຄົ້ນຫາ"), e);
    }
}

// Joins up to three parts. With 1234 matches and 500 shown, the second part says that only the
// newest 500 are listed; with 80 matches and 80 shown it is left out. The third names the single
// year searched for a short text when the user chose no year.
void SearchPage::_showCount(const SearchQuery &q, qint64 total, int shown) {
    const QLocale en(QLocale::English);
    QString text = total == 0 ? tr("ບໍ່ພົບລາຍການທີ່ກົງກັນ.") : tr("ພົບ %1 ລາຍການ").arg(en.toString(total));
    if (total > shown)
        text += tr(" · ສະແດງ %1 ລາຍການທີ່ໃໝ່ສຸດ; ເລືອກຕົວກອງເພື່ອໃຫ້ແຄບລົງ.").arg(en.toString(shown));
    if (AppDb::searchScansYear(q.text) && !q.year)
        text += tr(" · ຄຳສັ້ນກວ່າ 3 ຕົວອັກສອນ: ຄົ້ນໃນປີ %1 ເທົ່ານັ້ນ.").arg(q.scanYear);
    _count->setText(text);
}

// Destroying a std::thread that is still joinable ends the program, and the counting thread uses
// members of this page, so it must be stopped and joined before they go.
SearchPage::~SearchPage() {
    _stopCount();
}

// The generation goes up before the cancel: the interrupted thread then sees that it is no longer
// wanted and does not try again. After join() the reader connection is free for the next count. A
// finished thread stays joinable, so it passes through here too.
void SearchPage::_stopCount() {
    ++_countGeneration;
    if (_counter.joinable()) {
        _countCancel->cancel();
        _counter.join();
    }
}

// The reader is opened at the first count and kept for later ones. One connection is enough
// because _stopCount() has joined the previous thread, so two counts never use it at once.
void SearchPage::_countBeside(const SearchQuery &q, int shown) {
    _stopCount();
    if (!_countReader) {
        _countReader = _state.db->openReader();
        _countCancel = _countReader->canceller();
    }
    std::function<qint64(sql::Conn &)> count = _state.db->searchCounter(q);
    const int generation = _countGeneration;
    _counter = std::thread([this, count = std::move(count), generation, q, shown] {
        // -1 stands for "no total yet", since 0 is a proper result.
        qint64 total = -1;
        QString error;
        // A cancel meant for the count before may reach the server as this one starts: a count
        // stopped while it is still the one wanted runs again, once.
        for (int tries = 0; tries < 2 && total < 0 && error.isEmpty(); ++tries) {
            try {
                total = count(*_countReader);
            } catch (const sql::Error &e) {
                // An interruption leaves error empty, which lets the loop try again; any other
                // database error fills it and ends the loop.
                if (e.kind != sql::Error::Interrupted)
                    error = QString::fromUtf8(e.what());
            }
            if (generation != _countGeneration)
                return; // another search took over
        }
        // Widgets may only be touched on the window's thread, so the result is posted there. Qt
        // drops the queued call if the page is destroyed first.
        QMetaObject::invokeMethod(
            this,
            [this, generation, q, total, shown, error] {
                // Checked again on arrival: if count 4 was posted and a new search has since
                // raised the generation to 5, the old total must not replace the new search's
                // line.
                if (generation != _countGeneration)
                    return;
                if (!error.isEmpty() || total < 0)
                    _count->setText(tr("ນັບບໍ່ໄດ້: %1").arg(error));
                else
                    _showCount(q, total, shown);
            },
            Qt::QueuedConnection);
    });
}

void SearchPage::open(int row) {
    if (row < 0 || row >= _model->rowCount())
        return;
    // A copy, not a reference: should the state change reset the model, the hit would otherwise
    // vanish while still in use.
    const SearchHit h = _model->hitAt(row);
    try {
        _state.goToMovement(h.companyId, h.txn.accountId, h.txn.year, h.txn.id);
    } catch (const std::exception &e) {
        notice::error(this, tr("ເປີດລາຍການ"), e);
    }
}
