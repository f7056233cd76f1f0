/*
 * Shows one account's movements for the working year and runs the actions on them, from adding and
 * printing to import. Loading runs from _init through _loadAccounts and _loadTxns to _redraw, and
 * the state's changed signal enters that chain in _onState. JournalModel holds the rows, while
 * JournalDelegate paints the receipt count and the buttons and turns mouse releases into row
 * signals for the page. A saved movement is reloaded by _loadTxns before notify passes the news
 * on. _marks, filled by the same load, tells which rows are legs of a transfer and sends them to
 * the transfer dialog.
 */
#include "journal_page.h"

#include "import_dialog.h"

#include "elided_label.h"

#include "amount_field.h"
#include "app_state.h"
#include "attachments_dialog.h"
#include "bin_dialog.h"
#include "db.h"
#include "dialogs.h"
#include "flow_layout.h"
#include "format.h"
#include "notice.h"
#include "platform.h"
#include "safety_copy.h"
#include "theme.h"
#include "transfer_dialog.h"
#include "voucher_print.h"
#include "journal_print.h"
#include "history_dialog.h"
#include "date_picker.h"
#include "txn_dialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QToolTip>
#include <QKeyEvent>
#include <QMenu>
#include <QCoreApplication>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QShortcut>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>

// ---- model -------------------------------------------------------------------------------------

void JournalModel::reset(QList<Txn> txns, QHash<qint64, int> counts, QHash<qint64, QString> notes) {
    // The reset drops the view's current index and selection, so _loadTxns notes the movement's id
    // before it calls this and selects it again afterwards. counts and notes are keyed by movement
    // id; an id missing from them reads as 0 receipts and as no note.
    beginResetModel();
    _txns = std::move(txns);
    _counts = std::move(counts);
    _notes = std::move(notes);
    endResetModel();
}

QVariant JournalModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.row() >= _txns.size() || index.column() >= ColumnCount)
        return {};
    const Txn &t = _txns[index.row()];
    const int col = index.column();
    if (role == Qt::DisplayRole) {
        switch (col) {
        case Date: return t.txnDate;
        case Voucher: return t.voucherNo;
        case Description: {
            const auto note = _notes.constFind(t.id);
            return note == _notes.cend() ? t.description : *note + QStringLiteral("  ") + t.description;
        }
        case Income: return t.income == 0 ? QString() : fmtMoneyFull(t.income);
        case Expense: return t.expense == 0 ? QString() : fmtMoneyFull(t.expense);
        case Balance: return fmtMoneyFull(t.balance);
        case Files: return QString::number(_counts.value(t.id, 0));
        default: return {};
        }
    }
    if (role == AmountRole) {
        switch (col) {
        case Income: return t.income;
        case Expense: return t.expense;
        case Balance: return t.balance;
        default: return {};
        }
    }
    if (role == CountRole && col == Files)
        return _counts.value(t.id, 0);
    // The test is a range, so Income, Expense and Balance must stay next to each other in the
    // column enum. A figure column placed outside that range would be aligned left, here and in
    // headerData.
    if (role == Qt::TextAlignmentRole)
        return col >= Income && col <= Balance ? int(Qt::AlignRight | Qt::AlignVCenter) : int(Qt::AlignLeft | Qt::AlignVCenter);
    if (role == Qt::ForegroundRole && col == Balance)
        return isNegativeMoney(t.balance) ? QColor(Qt::red) : QColor(Qt::black);
    if (role == Qt::ToolTipRole && col == Description)
        return _notes.contains(t.id) ? _notes.value(t.id) + QLatin1Char('\n') + t.description : t.description;
    if (role == Qt::ForegroundRole && col == Description && _notes.contains(t.id))
        return theme::seed;
    if (role == Qt::ToolTipRole && col == Files)
        return QCoreApplication::translate("JournalPage", "ໃບບິນ / ຫລັກຖານ");
    return {};
}

QVariant JournalModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // The section is the index into the headings below, so its bounds are checked first. The eight
    // headings stand in column order; a new column needs an entry there and a width in the page's
    // constructor.
    if (orientation != Qt::Horizontal || section < 0 || section >= ColumnCount)
        return {};
    if (role == Qt::TextAlignmentRole)
        return section >= Income && section <= Balance ? int(Qt::AlignRight | Qt::AlignVCenter) : int(Qt::AlignLeft | Qt::AlignVCenter);
    if (role != Qt::DisplayRole)
        return {};
    static const char *headings[] = {QT_TRANSLATE_NOOP("JournalPage", "ວັນທີ"),   QT_TRANSLATE_NOOP("JournalPage", "ໃບບິນເລກທີ"),
                                     QT_TRANSLATE_NOOP("JournalPage", "ລາຍລະອຽດ"), QT_TRANSLATE_NOOP("JournalPage", "ລາຍຮັບ"),
                                     QT_TRANSLATE_NOOP("JournalPage", "ລາຍຈ່າຍ"),  QT_TRANSLATE_NOOP("JournalPage", "ຍອດເຫຼືອ"),
                                     QT_TRANSLATE_NOOP("JournalPage", "ເອກະສານ"),  QT_TRANSLATE_NOOP("JournalPage", "ຄຳສັ່ງ")};
    return QCoreApplication::translate("JournalPage", headings[section]);
}

// ---- delegate ----------------------------------------------------------------------------------

QRect JournalDelegate::editRect(const QRect &cell) {
    // Both rectangles are measured from the cell's centre, and paint, editorEvent and helpEvent
    // all use them, so what is drawn is what can be pressed. In a cell 72 wide starting at x 0 the
    // centre is 35: the edit button covers 5 to 30 and the delete button 39 to 64, which leaves 8
    // pixels between them that hit neither.
    return QRect(cell.center().x() - 30, cell.center().y() - 13, 26, 26);
}
QRect JournalDelegate::deleteRect(const QRect &cell) {
    return QRect(cell.center().x() + 4, cell.center().y() - 13, 26, 26);
}

void JournalDelegate::paint(QPainter *p, const QStyleOptionViewItem &given, const QModelIndex &index) const {
    // The selected row shows where the keyboard is; a focus frame on one cell (left on the date
    // after a dialog closed) would only add noise.
    QStyleOptionViewItem option = given;
    option.state &= ~QStyle::State_HasFocus;
    const int col = index.column();
    if (col != JournalModel::Files && col != JournalModel::Actions) {
        QStyledItemDelegate::paint(p, option, index);
        return;
    }
    // Background only; the count and the buttons are drawn below.
    QStyleOptionViewItem bg = option;
    // initStyleOption fills in the text from the model, so it has to come before the text is
    // cleared. With the text and HasDisplay gone the style still paints the cell's background, and
    // the receipt count is not drawn twice.
    initStyleOption(&bg, index);
    bg.text.clear();
    bg.features &= ~QStyleOptionViewItem::HasDisplay;
    const QWidget *w = option.widget;
    (w ? w->style() : QApplication::style())->drawControl(QStyle::CE_ItemViewItem, &bg, p, w);
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    if (_pressedPart && _pressedIndex == index) {
        // _pressedPart is 1 for edit, 2 for delete and 3 for the receipts cell, as editorEvent
        // sets it; 0 means that nothing is held down. The corner radius is half the height, so a
        // button's 26 by 26 square becomes a circle and the wider receipts area a pill.
        const QRect r = _pressedPart == 1   ? editRect(option.rect)
                        : _pressedPart == 2 ? deleteRect(option.rect)
                                            : option.rect.adjusted(4, 6, -4, -6);
        p->setPen(Qt::NoPen);
        p->setBrush(QColor(0xD6, 0xE3, 0xF7));
        p->drawRoundedRect(r, r.height() / 2.0, r.height() / 2.0);
    }
    // On the selected row's blue the count and the icons take the selection's text colour.
    const bool selected = option.state & QStyle::State_Selected;
    const QColor onSelection = option.palette.color(QPalette::HighlightedText);
    if (col == JournalModel::Files) {
        const int count = index.data(JournalModel::CountRole).toInt();
        const QColor c = selected ? onSelection : count > 0 ? theme::seed : theme::grey;
        const QRect r = option.rect;
        theme::icon(QStringLiteral("attach_file"), c).paint(p, QRect(r.x() + 10, r.center().y() - 9, 18, 18));
        p->setPen(c);
        p->drawText(QRect(r.x() + 32, r.y(), r.width() - 32, r.height()), Qt::AlignVCenter | Qt::AlignLeft,
                    QString::number(count));
    } else {
        if (selected) { // light rounds behind the icons keep both, red included, readable
            p->setPen(Qt::NoPen);
            p->setBrush(QColor(255, 255, 255, 230));
            for (const QRect &r : {editRect(option.rect), deleteRect(option.rect)})
                p->drawEllipse(r.adjusted(1, 1, -1, -1));
        }
        theme::icon(QStringLiteral("edit"), theme::seed).paint(p, editRect(option.rect).adjusted(4, 4, -4, -4));
        theme::icon(QStringLiteral("delete"), theme::danger).paint(p, deleteRect(option.rect).adjusted(4, 4, -4, -4));
    }
    p->restore();
}

bool JournalDelegate::editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                                  const QModelIndex &index) {
    if (event->type() == QEvent::MouseButtonPress) {
        const QPoint pos = static_cast<QMouseEvent *>(event)->position().toPoint();
        int part = 0;
        if (index.column() == JournalModel::Files && option.rect.adjusted(4, 6, -4, -6).contains(pos))
            part = 3;
        else if (index.column() == JournalModel::Actions)
            part = editRect(option.rect).contains(pos) ? 1 : deleteRect(option.rect).contains(pos) ? 2 : 0;
        _pressedIndex = index;
        _pressedPart = part;
        if (auto *view = qobject_cast<QAbstractItemView *>(parent()))
            view->viewport()->update(option.rect);
    }
    // The mark is cleared before any signal goes out, because the page's slots run a modal dialog
    // before emit returns, and the button would otherwise stay painted as pressed behind it.
    if (event->type() == QEvent::MouseButtonRelease && _pressedPart) {
        _pressedPart = 0;
        if (auto *view = qobject_cast<QAbstractItemView *>(parent()))
            view->viewport()->update(option.rect);
    }
    if (event->type() == QEvent::MouseButtonRelease) {
        const QPoint pos = static_cast<QMouseEvent *>(event)->position().toPoint();
        // The position of the release decides, so moving off the button before letting go cancels
        // the click. The signal is the last use of index: the page's slot reloads the model before
        // emit returns, and the index is stale by then.
        if (index.column() == JournalModel::Files && option.rect.adjusted(4, 6, -4, -6).contains(pos)) {
            emit filesClicked(index.row());
            return true;
        }
        if (index.column() == JournalModel::Actions) {
            if (editRect(option.rect).contains(pos)) {
                emit editClicked(index.row());
                return true;
            }
            if (deleteRect(option.rect).contains(pos)) {
                emit deleteClicked(index.row());
                return true;
            }
        }
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}

bool JournalDelegate::helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                                const QModelIndex &index) {
    // The painted buttons say what they do.
    if (event->type() == QEvent::ToolTip && index.column() == JournalModel::Actions) {
        // The event's position is in the viewport's coordinates, like option.rect, while showText
        // wants the global one. Between the buttons the tip is empty and the event goes on to the
        // base class.
        const QPoint pos = event->pos();
        const QString tip = editRect(option.rect).contains(pos)     ? QCoreApplication::translate("JournalPage", "ແກ້ໄຂ")
                            : deleteRect(option.rect).contains(pos) ? QCoreApplication::translate("JournalPage", "ລຶບ")
                                                                    : QString();
        if (!tip.isEmpty()) {
            QToolTip::showText(event->globalPos(), tip, view);
            return true;
        }
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}

// ---- page --------------------------------------------------------------------------------------

JournalPage::JournalPage(AppState &state, QWidget *parent) : QWidget(parent), _state(state) {
    // _pages holds the no-companies text at index 0 and the page proper at index 1, in the order
    // they are added here; _redraw switches between them by number. The widgets are built before
    // the first load, because _redraw and _loadTxns use them without testing for null.
    setObjectName(QStringLiteral("journalPage"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    _pages = new QStackedWidget;
    outer->addWidget(_pages);

    auto *noCompanies = theme::label(tr("ຍັງບໍ່ມີບໍລິສັດ, ກະລຸນາໄປ\"ຈັດການບໍລິສັດ\"ເພື່ອເພີ່ມກ່ອນ."), 1, false, theme::grey);
    noCompanies->setObjectName(QStringLiteral("noCompanies"));
    noCompanies->setAlignment(Qt::AlignCenter);
    _pages->addWidget(noCompanies);

    auto *main = new QWidget;
    auto *col = new QVBoxLayout(main);
    col->setContentsMargins(16, 12, 16, 8);
    col->setSpacing(8);
    auto *header = new QWidget;
    auto *flow = new FlowLayout(header, 8);
    flow->setContentsMargins(0, 0, 0, 0);
    auto *back = theme::button(tr("ກັບໄປສະຫຼຸບ"), theme::Role::Outlined, QStringLiteral("arrow_back"));
    back->setObjectName(QStringLiteral("back"));
    flow->addWidget(back);
    _companyBox = new QComboBox;
    _companyBox->setObjectName(QStringLiteral("companyBox"));
    theme::nameBox(_companyBox, 30);
    flow->addWidget(theme::captioned(tr("ບໍລິສັດ:"), _companyBox));
    _accountBox = new QComboBox;
    _accountBox->setObjectName(QStringLiteral("accountBox"));
    theme::nameBox(_accountBox, 26);
    flow->addWidget(theme::captioned(tr("ບັນຊີ:"), _accountBox));
    _add = theme::button(tr("ເພີ່ມລາຍການ"), theme::Role::Filled, QStringLiteral("add"));
    _add->setObjectName(QStringLiteral("addTxn"));
    flow->addWidget(_add);
    _transferButton = theme::button(tr("ໂອນ"), theme::Role::Outlined, QStringLiteral("swap_horiz"));
    _transferButton->setObjectName(QStringLiteral("transfer"));
    _transferButton->setToolTip(tr("ໂອນເງິນໄປບັນຊີອື່ນ (Ctrl+T)"));
    flow->addWidget(_transferButton);
    _import = theme::button(tr("ນຳເຂົ້າ"), theme::Role::Outlined, QStringLiteral("upload"));
    _import->setObjectName(QStringLiteral("importTxns"));
    _import->setToolTip(tr("ນຳເຂົ້າລາຍການຈາກໄຟລ໌ Excel ຫຼື CSV"));
    flow->addWidget(_import);
    _printButton = theme::button(tr("ພິມໃບສຳຄັນ"), theme::Role::Outlined, QStringLiteral("picture_as_pdf"));
    _printButton->setObjectName(QStringLiteral("printVoucher"));
    _printButton->setToolTip(tr("ພິມໃບຮັບເງິນ / ໃບຈ່າຍເງິນ ຂອງລາຍການທີ່ເລືອກ (Ctrl+P)"));
    flow->addWidget(_printButton);
    _printJournalButton = theme::button(tr("ພິມປຶ້ມບັນຊີ"), theme::Role::Outlined, QStringLiteral("menu_book"));
    _printJournalButton->setObjectName(QStringLiteral("printJournal"));
    _printJournalButton->setToolTip(tr("ພິມ ຫຼື ບັນທຶກປຶ້ມບັນຊີນີ້ເປັນ PDF (Ctrl+Shift+P)"));
    flow->addWidget(_printJournalButton);
    auto *bin = theme::button(tr("ລາຍການທີ່ລຶບ"), theme::Role::Outlined, QStringLiteral("delete"));
    bin->setObjectName(QStringLiteral("bin"));
    bin->setToolTip(tr("ລາຍການທີ່ລຶບໃນປີນີ້: ກູ້ຄືນ ຫຼື ລ້າງຖັງ"));
    flow->addWidget(bin);
    connect(bin, &QPushButton::clicked, this, [this] { BinDialog(_state, this).exec(); });
    col->addWidget(header);

    _balanceLine = new QWidget;
    auto *bl = new QHBoxLayout(_balanceLine);
    bl->setContentsMargins(0, 0, 0, 0);
    // The note after the figure is what gets cut when the window is narrow.
    _openingLabel = new ElidedLabel;
    theme::style(_openingLabel, 0, false, theme::grey);
    _openingLabel->setObjectName(QStringLiteral("opening"));
    bl->addWidget(_openingLabel, 1);
    auto *editOpening = theme::button(tr("ແກ້ໄຂຍອດຕົ້ນງວດ"), theme::Role::Text, QStringLiteral("edit"));
    editOpening->setObjectName(QStringLiteral("editOpening"));
    bl->addWidget(editOpening);
    // A carried opening that no longer matches the closing of the year before (a movement of that
    // year changed after the carry).
    // On its own line under the balances, so that no figure is squeezed by it.
    _staleRow = new QWidget;
    auto *sl = new QHBoxLayout(_staleRow);
    sl->setContentsMargins(0, 0, 0, 0);
    _staleLabel = new ElidedLabel;
    theme::style(_staleLabel, 0, false, theme::danger);
    _staleLabel->setObjectName(QStringLiteral("staleCarry"));
    sl->addWidget(_staleLabel, 1);
    _recarryButton = theme::button(tr("ຍົກຍອດໃໝ່"), theme::Role::Outlined, QStringLiteral("refresh"));
    _recarryButton->setObjectName(QStringLiteral("recarry"));
    sl->addWidget(_recarryButton);
    connect(_recarryButton, &QPushButton::clicked, this, &JournalPage::_recarry);
    _closingLabel = theme::label(QString(), 1, true, theme::seed);
    _closingLabel->setObjectName(QStringLiteral("closing"));
    bl->addWidget(_closingLabel);
    col->addWidget(_balanceLine);
    col->addWidget(_staleRow);
    col->addWidget(theme::divider());

    // Index 0 is the busy indicator, 1 the empty-year text and 2 the table. _loadTxns and _redraw
    // address them by number, so the order of the addWidget calls has to stay.
    _tableArea = new QStackedWidget;
    _tableArea->addWidget(theme::busyIndicator());
    auto *empty = theme::label(tr("ບັນຊີນີ້ປີນີ້ຍັງບໍ່ມີລາຍການ, ກົດ\"ເພີ່ມລາຍການ\"ເພື່ອເລີ່ມບັນທຶກ."), 0, false, theme::grey);
    empty->setObjectName(QStringLiteral("emptyTxns"));
    empty->setAlignment(Qt::AlignCenter);
    _tableArea->addWidget(empty);
    _model = new JournalModel(this);
    _table = new QTableView;
    _table->setObjectName(QStringLiteral("txnTable"));
    _table->setModel(_model);
    auto *delegate = new JournalDelegate(_table);
    _table->setItemDelegate(delegate);
    // One row at a time, reachable with the arrow keys; Enter edits it, Delete asks to delete it,
    // the context menu (right click or the Menu key) offers both and its receipts.
    // Several rows may be chosen (Shift, Ctrl) to print their vouchers in one go; the keys and the
    // menu act on the current row.
    _table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    _table->setSelectionBehavior(QAbstractItemView::SelectRows);
    _table->setContextMenuPolicy(Qt::CustomContextMenu);
    _table->installEventFilter(this);
    _table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    _table->setWordWrap(true);
    _table->setTextElideMode(Qt::ElideRight);
    _table->setAlternatingRowColors(true);
    _table->setShowGrid(false);
    _table->setMouseTracking(true);
    _table->verticalHeader()->hide();
    // Fixed row heights: the view never measures every row of a large year.
    _table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Room for two lines of text plus 12 pixels, to go with the word wrap set above: with a line
    // spacing of 16 each row is 44 high. The full description is in the cell's tooltip.
    _table->verticalHeader()->setDefaultSectionSize(2 * fontMetrics().lineSpacing() + 12);
    QHeaderView *h = _table->horizontalHeader();
    h->setSectionResizeMode(QHeaderView::Interactive);
    h->setHighlightSections(false);
    const int widths[] = {96, 100, 360, 120, 120, 130, 60, 72};
    for (int c = 0; c < JournalModel::ColumnCount; ++c)
        _table->setColumnWidth(c, widths[c]);
    // The description gives way to the window's width; figures never do (their columns fit the
    // widest figure of the year, see _fitFigures): at the smallest window nothing scrolls sideways.
    h->setMinimumSectionSize(40);
    h->setSectionResizeMode(JournalModel::Description, QHeaderView::Stretch);
    h->setStretchLastSection(false);
    _table->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    _tableArea->addWidget(_table);
    col->addWidget(_tableArea, 1);
    _pages->addWidget(main);

    connect(back, &QPushButton::clicked, this, [this] { _state.goToSummary(); });
    connect(_add, &QPushButton::clicked, this, [this] { _addOrEdit(std::nullopt); });
    // Ctrl+N (and Insert) add a movement while the page is shown, wherever the keyboard is (the
    // rail's button just pressed, the search field); a double click edits a row. A hidden page's
    // shortcuts do not fire.
    _add->setToolTip(tr("ເພີ່ມລາຍການ (Ctrl+N ຫຼື Insert)"));
    for (const QKeySequence &keys : {QKeySequence(QKeySequence::New), QKeySequence(Qt::Key_Insert)}) {
        auto *shortcut = new QShortcut(keys, this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, [this] {
            if (_add->isVisible() && _add->isEnabled())
                _addOrEdit(std::nullopt);
        });
    }
    connect(_transferButton, &QPushButton::clicked, this, [this] { _transfer(std::nullopt); });
    auto printSelected = [this] { printVouchers(selectedTxns()); };
    connect(_printButton, &QPushButton::clicked, this, printSelected);
    auto *printKeys = new QShortcut(QKeySequence(QKeySequence::Print), this);
    printKeys->setContext(Qt::WindowShortcut);
    connect(printKeys, &QShortcut::activated, this, [this, printSelected] {
        if (_printButton->isVisible() && _printButton->isEnabled())
            printSelected();
    });
    connect(_printJournalButton, &QPushButton::clicked, this, &JournalPage::printJournal);
    auto *journalKeys = new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_P), this);
    journalKeys->setContext(Qt::WindowShortcut);
    connect(journalKeys, &QShortcut::activated, this, [this] {
        if (_printJournalButton->isVisible() && _printJournalButton->isEnabled())
            printJournal();
    });
    auto *transferKeys = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_T), this);
    transferKeys->setContext(Qt::WindowShortcut);
    connect(transferKeys, &QShortcut::activated, this, [this] {
        if (_transferButton->isVisible() && _transferButton->isEnabled())
            _transfer(std::nullopt);
    });
    connect(_table, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex &index) {
        if (index.isValid() && index.row() < _model->rowCount())
            _addOrEdit(_model->txnAt(index.row()));
    });
    _table->setToolTip(tr("Enter ຫຼື ຄລິກສອງເທື່ອ: ແກ້ໄຂ · Delete: ລຶບ · Ctrl+N: ເພີ່ມ"));
    connect(_import, &QPushButton::clicked, this, [this] {
        const qint64 account = runImport(_state, this, _company ? _company->id : 0, _account ? _account->id : 0);
        if (!account)
            return;
        // The rows went to the account chosen in the dialog: show it.
        if (!_account || _account->id != account) {
            // allAccounts spans the companies, which _accounts does not, and the import may have
            // gone to another company. The company is chosen first because _chooseAccount looks
            // the id up in _accounts, and _chooseCompany is what fills that list.
            for (const Account &a : _state.db->allAccounts())
                if (a.id == account) {
                    _chooseCompany(a.companyId);
                    _chooseAccount(a.id);
                }
        }
        _loadTxns();
    });
    connect(editOpening, &QPushButton::clicked, this, &JournalPage::_editOpening);
    // activated comes from the user's choice alone, unlike currentIndexChanged. _redraw clears and
    // refills both boxes on every load, and with currentIndexChanged that would call
    // _chooseCompany or _chooseAccount and start another load from inside the first.
    connect(_companyBox, &QComboBox::activated, this, [this](int i) { _chooseCompany(_companyBox->itemData(i).toLongLong()); });
    connect(_accountBox, &QComboBox::activated, this, [this](int i) { _chooseAccount(_accountBox->itemData(i).toLongLong()); });
    connect(delegate, &JournalDelegate::filesClicked, this, [this](int r) { _manageAttachments(_model->txnAt(r)); });
    connect(delegate, &JournalDelegate::editClicked, this, [this](int r) { _addOrEdit(_model->txnAt(r)); });
    connect(delegate, &JournalDelegate::deleteClicked, this, [this](int r) { _delete(_model->txnAt(r)); });
    connect(_table, &QWidget::customContextMenuRequested, this, &JournalPage::_rowMenu);
    connect(&_state, &AppState::changed, this, &JournalPage::_onState);
    // _redraw first gives the page its labels and disabled buttons; _onState then does the first
    // load, when the state's year or data serial differs from what this page has recorded.
    _redraw();
    _onState();
}

int JournalPage::currentRow() const {
    const QModelIndex i = _table->currentIndex();
    return i.isValid() && i.row() < _model->rowCount() ? i.row() : -1;
}

bool JournalPage::eventFilter(QObject *o, QEvent *e) {
    if (o == _table && e->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(e)->key();
        const int row = currentRow();
        if (row >= 0 && (key == Qt::Key_Return || key == Qt::Key_Enter)) {
            _addOrEdit(_model->txnAt(row));
            return true;
        }
        if (row >= 0 && key == Qt::Key_Delete) {
            _delete(_model->txnAt(row));
            return true;
        }
    }
    return QWidget::eventFilter(o, e);
}

void JournalPage::_rowMenu(const QPoint &at) {
    QModelIndex index = _table->indexAt(at);
    if (!index.isValid())
        index = _table->currentIndex(); // the Menu key: the current row
    if (!index.isValid())
        return;
    // A row outside the selection becomes the selection; one inside keeps it (to print them all).
    if (!_table->selectionModel()->isRowSelected(index.row(), {}))
        _table->selectRow(index.row());
    // The movement and the selection are copied before the menu opens, so the actions work on the
    // rows the user saw, even if the table is reloaded while the menu is up.
    const Txn t = _model->txnAt(index.row());
    const QList<Txn> chosen = selectedTxns();
    QMenu menu(this);
    menu.setObjectName(QStringLiteral("rowMenu"));
    QAction *edit = menu.addAction(theme::icon(QStringLiteral("edit")), tr("ແກ້ໄຂ"));
    QAction *receipts = menu.addAction(theme::icon(QStringLiteral("attach_file")), tr("ໃບບິນ / ຫລັກຖານ"));
    QAction *history = menu.addAction(theme::icon(QStringLiteral("refresh")), tr("ປະຫວັດ"));
    QAction *print = menu.addAction(theme::icon(QStringLiteral("picture_as_pdf")),
                                    chosen.size() > 1 ? tr("ພິມໃບສຳຄັນ (%1 ລາຍການ)").arg(chosen.size()) : tr("ພິມໃບສຳຄັນ"));
    QAction *pdf = menu.addAction(theme::icon(QStringLiteral("download")), tr("ບັນທຶກໃບສຳຄັນເປັນ PDF"));
    menu.addSeparator();
    QAction *del = menu.addAction(theme::icon(QStringLiteral("delete"), theme::danger), tr("ລຶບ"));
    const QRect cell = _table->visualRect(index);
    // A menu asked for by keyboard may come with a point that hits no row; it is then placed at
    // the middle of the current row's cell. exec answers null when the menu is dismissed, which
    // equals none of the actions.
    QAction *action = menu.exec(_table->viewport()->mapToGlobal(_table->indexAt(at).isValid() ? at : cell.center()));
    if (action == edit)
        _addOrEdit(t);
    else if (action == receipts)
        _manageAttachments(t);
    else if (action == history)
        HistoryDialog(*_state.db, t.id, this).exec();
    else if (action == print || action == pdf)
        printVouchers(chosen, int(action == pdf ? reportprint::Output::Pdf : reportprint::Output::Preview));
    else if (action == del)
        _delete(t);
}

QList<Txn> JournalPage::selectedTxns() const {
    QList<int> rows;
    for (const QModelIndex &i : _table->selectionModel()->selectedRows())
        if (i.row() < _model->rowCount())
            rows.append(i.row());
    if (rows.isEmpty() && currentRow() >= 0)
        rows.append(currentRow());
    // The selection model does not promise rows from top to bottom. Sorted, the vouchers print in
    // table order: rows 7, 2 and 5 picked with Ctrl come out as 2, 5, 7.
    std::sort(rows.begin(), rows.end());
    QList<Txn> out;
    for (int r : rows)
        out.append(_model->txnAt(r));
    return out;
}

void JournalPage::printVouchers(const QList<Txn> &txns, std::optional<int> how) {
    if (txns.isEmpty()) {
        notice::show(this, tr("ເລືອກລາຍການທີ່ຈະພິມກ່ອນ"));
        return;
    }
    try {
        AppDb &db = *_state.db;
        bool twoPerPage = db.getConfig(QStringLiteral("voucher_two_per_page")).value_or(QString()) == QLatin1String("1");
        // how carries a reportprint::Output as an int. Without it the user is asked, and the
        // checkbox can change the stored two-per-page setting; with it, as from the row menu,
        // there is no question and the stored setting applies.
        if (!how) {
            auto *two = new QCheckBox(tr("ສອງໃບຕໍ່ແຜ່ນ A4 (ໃບລະ A5)"));
            two->setObjectName(QStringLiteral("twoPerPage"));
            two->setChecked(twoPerPage);
            const QString title = txns.size() > 1 ? tr("ພິມໃບສຳຄັນ %1 ໃບ").arg(txns.size()) : tr("ພິມໃບສຳຄັນ");
            const std::optional<reportprint::Output> asked = reportprint::ask(this, title, two);
            if (!asked)
                return;
            how = int(*asked);
            if (two->isChecked() != twoPerPage) {
                twoPerPage = two->isChecked();
                db.setConfig(QStringLiteral("voucher_two_per_page"), twoPerPage ? QStringLiteral("1") : QStringLiteral("0"));
            }
        }
        QList<Voucher> vouchers;
        // Only the ids are used; the vouchers are read afresh from the database. _addOrEdit relies
        // on this when it passes a Txn with nothing but its id set. A movement that yields no
        // voucher is left out.
        for (const Txn &t : txns)
            if (const std::optional<Voucher> v = db.voucherOf(t.id))
                vouchers.append(*v);
        if (vouchers.isEmpty())
            return;
        if (*how == int(reportprint::Output::Preview)) {
            voucherprint::preview(this, db, vouchers, twoPerPage);
            return;
        }
        const Voucher &first = vouchers.first();
        // One voucher is named by its title and number, or by its date when the number is empty;
        // several take a common title and the date of the first. A voucher numbered 17 gives its
        // title followed by _17.pdf.
        const QString name = vouchers.size() == 1
                                 ? QStringLiteral("%1_%2.pdf").arg(voucherTitle(first.kind), first.number.isEmpty() ? first.date : first.number)
                                 : QStringLiteral("%1_%2.pdf").arg(tr("ໃບສຳຄັນ"), first.date);
        const auto path = Platform::instance().saveFile(this, tr("ບັນທຶກໃບສຳຄັນເປັນ PDF"), name, QStringLiteral("pdf"));
        if (!path || path->isEmpty())
            return;
        // The suffix is added only when missing, whatever the case of its letters: "a.PDF" stays
        // and "a" becomes "a.pdf". writePdf answers with the reason it failed, so an empty string
        // means success.
        const QString target = path->endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive) ? *path : *path + QStringLiteral(".pdf");
        const QString failed = voucherprint::writePdf(db, target, vouchers, twoPerPage);
        notice::show(this, failed.isEmpty() ? tr("ບັນທຶກໄປທີ່: %1").arg(target) : tr("ບັນທຶກ PDF ບໍ່ສຳເລັດ: %1").arg(failed));
    } catch (const std::exception &e) {
        notice::error(this, tr("ພິມໃບສຳຄັນ"), e);
    }
}

void JournalPage::printJournal() {
    if (!_company || !_account)
        return;
    const int year = _state.currentYear;
    // The button lambdas below hold these locals by reference. ask waits for the answer inside
    // this call, so both dates are alive while the buttons are in use.
    QDate from(year, 1, 1), to(year, 12, 31);
    // The range: the working year unless narrowed, each end picked with the date picker.
    auto *range = new QWidget;
    auto *rl = new QHBoxLayout(range);
    rl->setContentsMargins(0, 0, 0, 0);
    auto *fromButton = theme::button(QString(), theme::Role::Outlined, QStringLiteral("calendar_today"));
    fromButton->setObjectName(QStringLiteral("printFrom"));
    auto *toButton = theme::button(QString(), theme::Role::Outlined, QStringLiteral("calendar_today"));
    toButton->setObjectName(QStringLiteral("printTo"));
    auto redraw = [&] {
        fromButton->setText(tr("ຈາກ %1").arg(from.toString(QStringLiteral("dd/MM/yyyy"))));
        toButton->setText(tr("ເຖິງ %1").arg(to.toString(QStringLiteral("dd/MM/yyyy"))));
    };
    redraw();
    rl->addWidget(fromButton);
    rl->addWidget(toButton);
    rl->addStretch();
    auto pickInto = [&, year](QDate &field) {
        if (const auto d = datePicker::pick(range, field)) {
            // Within the working year, and never upside down.
            field = qBound(QDate(year, 1, 1), *d, QDate(year, 12, 31));
            // The end that was not just picked gives way, and comparing addresses tells which one
            // that is. With 1 January to 31 March set, picking 10 May as the start moves the end
            // to 10 May as well; picking 5 January as the end while the start is 10 February moves
            // the start to 5 January.
            if (to < from)
                (&field == &from ? to : from) = field;
            redraw();
        }
    };
    connect(fromButton, &QPushButton::clicked, range, [&] { pickInto(from); });
    connect(toButton, &QPushButton::clicked, range, [&] { pickInto(to); });
    const std::optional<reportprint::Output> how = reportprint::ask(this, tr("ພິມປຶ້ມບັນຊີ"), range);
    if (!how)
        return;
    try {
        const QHash<qint64, QString> notes =
            transferNotes(*_state.db, _marks, [own = _company->id](qint64) { return own; });
        journalprint::JournalRows rows(*_state.db, *_account, year, from, to, notes, _txns.size());
        const reportprint::Document doc = journalprint::document(*_company, *_account, from, to);
        const QString name = QStringLiteral("%1_%2_%3.pdf").arg(_account->name, fmtDate(from), fmtDate(to));
        reportprint::output(this, *how, doc, rows, name);
    } catch (const std::exception &e) {
        notice::error(this, tr("ພິມປຶ້ມບັນຊີ"), e);
    }
}

void JournalPage::_selectTxn(qint64 id) {
    for (int r = 0; r < _model->rowCount(); ++r)
        if (_model->txnAt(r).id == id) {
            const QModelIndex i = _model->index(r, JournalModel::Description);
            // The selection model directly: selectRow would read the keys held now, and with Ctrl
            // down (Ctrl+Z) toggle the row off.
            _table->selectionModel()->setCurrentIndex(
                i, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            _table->scrollTo(i);
            return;
        }
}

double JournalPage::closing() const {
    // The last row's running balance is the closing, which holds as long as _txns keeps the order
    // the balances were built in. A year without movements closes on its opening, so an opening of
    // 500 gives 500, and with no opening stored either the answer is 0.
    if (_txns.isEmpty())
        return _opening ? _opening->openingBalance : 0.0;
    return _txns.last().balance;
}

void JournalPage::_onState() {
    // A new working year, or a jump while the page is visible, goes through _init and reads
    // companies, accounts and movements again; a changed data serial alone reloads just the
    // movements. A jump that arrives while the page is hidden does not by itself start a load.
    if (_state.currentYear != _loadedYear || (_state.jumpCompanyId && isVisible())) {
        // Another year, or a movement to show (an undo) while this page is the one shown.
        _loadedYear = _state.currentYear;
        _loadedData = _state.dataSerial;
        _init();
    } else if (_state.dataSerial != _loadedData) {
        // Recorded before the load, so a changed signal that arrives while it runs finds the
        // serial already taken and does not load a second time.
        _loadedData = _state.dataSerial;
        _loadTxns();
    }
}

void JournalPage::_init() {
    try {
        _companies = _state.db->companies();
    } catch (const std::exception &e) {
        notice::error(this, tr("ໂຫຼດບໍລິສັດ"), e);
        _companies.clear();
    }
    if (_companies.isEmpty()) {
        _company.reset();
        _account.reset();
        _redraw();
        return; // a pending jump stays set
    }
    // The company is looked up again by id in the list just read, so a renamed one shows its new
    // data, and one that is gone gives none and value_or takes the first. Calling first() is
    // allowed because an empty list has returned above.
    auto byId = [&](std::optional<qint64> id) -> std::optional<Company> {
        for (const Company &c : _companies)
            if (id && c.id == *id)
                return c;
        return std::nullopt;
    };
    if (_state.jumpCompanyId)
        _company = byId(_state.jumpCompanyId).value_or(_companies.first());
    else
        _company = byId(_company ? std::optional<qint64>(_company->id) : std::nullopt).value_or(_companies.first());
    _loadAccounts(_state.jumpAccountId);
    if (_state.jumpTxnId) {
        _selectTxn(*_state.jumpTxnId);
        _focusRow();
    }
    // This comes last because the account and movement ids of the jump are read above; cleared
    // earlier, they would be lost before use.
    _state.consumeJump();
}

void JournalPage::_loadAccounts(std::optional<qint64> preferAccountId) {
    try {
        _accounts = _company ? _state.db->accountsOf(_company->id) : QList<Account>();
    } catch (const std::exception &e) {
        notice::error(this, tr("ໂຫຼດບັນຊີ"), e);
        _accounts.clear();
    }
    if (_accounts.isEmpty()) {
        _account.reset();
    } else {
        // The account asked for comes first, then the one shown before, then the first of the
        // list. An id that belongs to another company is not found and ends at the first one: with
        // accounts 4 and 9 loaded and 7 wanted, 4 is chosen.
        const std::optional<qint64> wanted = preferAccountId ? preferAccountId
                                             : _account      ? std::optional<qint64>(_account->id)
                                                             : std::nullopt;
        auto it = std::find_if(_accounts.begin(), _accounts.end(), [&](const Account &a) { return wanted && a.id == *wanted; });
        _account = it != _accounts.end() ? *it : _accounts.first();
    }
    _loadTxns();
}

void JournalPage::_loadTxns() {
    _tableArea->setCurrentIndex(0);
    if (!_account) {
        _txns.clear();
        _opening.reset();
        _model->reset({}, {});
        _redraw();
        return;
    }
    _loadFailed = false;
    _staleCarry.reset();
    // The keyboard's row stays where it was across a reload.
    const int row = currentRow();
    const qint64 current = row >= 0 ? _model->txnAt(row).id : 0;
    try {
        const int year = _state.currentYear;
        _opening = _state.db->openingOf(_account->id, year);
        _txns = _state.db->txns(_account->id, year);
        // The marks are keyed by movement id and exist for the legs of a transfer. _addOrEdit,
        // _delete and _manageAttachments look in them to choose their path, so they must belong to
        // the rows now on screen.
        _marks = _state.db->transferMarks(_account->id, year);
        const qint64 own = _account->companyId;
        const QHash<qint64, QString> notes = transferNotes(*_state.db, _marks, [own](qint64) { return own; });
        _model->reset(_txns, _state.db->attachmentCounts(_account->id, year), notes);
        _fitFigures();
        const QHash<qint64, double> stale = _state.db->staleCarries(year, _account->id);
        _staleCarry = stale.isEmpty() ? std::nullopt : std::optional<double>(stale.value(_account->id));
        if (current)
            _selectTxn(current);
    } catch (const std::exception &e) {
        // The previous account's rows and closing must not stand under the new choice.
        _txns.clear();
        _opening.reset();
        _model->reset({}, {});
        // With this set _redraw hides the balance line; the cleared data would otherwise show an
        // opening and a closing of 0 that look like real figures.
        _loadFailed = true;
        notice::error(this, tr("ໂຫຼດລາຍການ"), e);
    }
    _redraw();
}

void JournalPage::_redraw() {
    _pages->setCurrentIndex(_companies.isEmpty() ? 0 : 1);
    // Both boxes are rebuilt from the lists each time, with the id as item data, which is what the
    // activated handlers read back. clear loses the current choice, so findData has to restore it.
    _companyBox->clear();
    // Name and code go in with one arg call, which fills both markers in a single pass: a name
    // that itself contains "%2" stays as typed, where chained calls would put the code into it.
    for (const Company &c : _companies)
        _companyBox->addItem(QStringLiteral("%1 (%2)").arg(c.name, c.code), c.id);
    theme::tipItems(_companyBox);
    if (_company)
        _companyBox->setCurrentIndex(_companyBox->findData(_company->id));
    _accountBox->clear();
    for (const Account &a : _accounts) {
        const Currency &cur = currencyOf(a.currency);
        _accountBox->addItem(QStringLiteral("%1(%2) · %3").arg(cur.name, cur.code, a.name), a.id);
    }
    theme::tipItems(_accountBox);
    if (_account)
        _accountBox->setCurrentIndex(_accountBox->findData(_account->id));
    _add->setEnabled(_account.has_value());
    _transferButton->setEnabled(_account.has_value());
    _printButton->setEnabled(_account.has_value());
    _printJournalButton->setEnabled(_account.has_value());
    _import->setEnabled(_account.has_value());
    _balanceLine->setVisible(_account.has_value() && !_loadFailed);
    const double opening = _opening ? _opening->openingBalance : 0.0;
    const QString note = _opening && !_opening->openingNote.isEmpty()
                             ? QStringLiteral("   (%1)").arg(_opening->openingNote)
                             : QString();
    _openingLabel->setFullText(tr("ຍອດຕົ້ນງວດ: %1%2").arg(fmtMoneyFull(opening), note));
    _staleLabel->setFullText(_staleCarry ? tr("ຍອດຍົກມາບໍ່ກົງກັບຍອດທ້າຍປີ %1 (%2)")
                                               .arg(_state.currentYear - 1)
                                               .arg(fmtMoneyFull(*_staleCarry))
                                         : QString());
    _staleRow->setVisible(_staleCarry.has_value() && _account.has_value() && !_loadFailed);
    _closingLabel->setText(tr("ຍອດທ້າຍງວດ: %1").arg(fmtMoneyFull(closing())));
    _closingLabel->setStyleSheet(isNegativeMoney(closing()) ? QStringLiteral("color: #D32F2F;") : QString());
    _tableArea->setCurrentIndex(_txns.isEmpty() ? 1 : 2);
}

void JournalPage::_chooseCompany(qint64 id) {
    for (const Company &c : _companies)
        if (c.id == id)
            _company = c;
    _account.reset(); // account ids differ between companies: show the first one
    _loadAccounts(std::nullopt);
}

void JournalPage::_chooseAccount(qint64 id) {
    for (const Account &a : _accounts)
        if (a.id == id)
            _account = a;
    _loadTxns();
}

// The income, expense and balance columns as wide as the year's widest figure (and their
// headings), so that no figure is ever cut; one pass over the loaded movements.
void JournalPage::_fitFigures() {
    double widest = _opening ? std::abs(_opening->openingBalance) : 0;
    for (const Txn &t : _txns)
        widest = std::max({widest, std::abs(t.income), std::abs(t.expense), std::abs(t.balance)});
    const QFontMetrics fm(_table->font());
    // The widest figure is taken without its sign and then given a minus, so a negative balance
    // fits too: an opening of -2,000,000 beside a largest income of 1,500,000 is measured as
    // 2,000,000 with a minus in front. The 20 pixels are added as margin.
    const int text = fm.horizontalAdvance(QStringLiteral("-") + fmtMoneyFull(widest)) + 20;
    for (int c : {int(JournalModel::Income), int(JournalModel::Expense), int(JournalModel::Balance)}) {
        const int heading = QFontMetrics(_table->horizontalHeader()->font())
                                .horizontalAdvance(_model->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString()) + 20;
        // The width is at least 96 pixels. When the figures need 140, all three columns get at
        // least 140; when they need 80, a heading that needs 110 widens its own column alone. This
        // runs at each load, so it replaces a width the user dragged.
        _table->setColumnWidth(c, std::max({96, text, heading}));
    }
}

// The keyboard goes to the selected row: once the page is on screen (a page built for a jump is
// shown after this runs) and after the dialog that saved it has closed.
void JournalPage::_focusRow() {
    // The table is the timer's context object: if it is destroyed first the call is dropped, which
    // keeps the captured pointer from being used too late.
    QTimer::singleShot(0, _table, [table = _table] {
        if (!QApplication::activeWindow() && table->isVisible())
            table->activateWindow(); // the dialog that just closed took the activation with it
        table->setFocus(Qt::OtherFocusReason);
        if (table->currentIndex().isValid())
            table->scrollTo(table->currentIndex());
    });
}

void JournalPage::_addOrEdit(const std::optional<Txn> &existing, const QDate &startDate) {
    if (!_account)
        return;
    // A leg of a transfer is not edited as a lone movement, which could leave the two accounts out
    // of step: the transfer dialog opens instead. The test comes first, so that this dialog is not
    // built for it.
    if (existing && _marks.contains(existing->id)) {
        _transfer(_marks.value(existing->id).transferId);
        return;
    }
    const QString proposal = existing ? QString() : _proposeVoucher();
    TxnDialog dialog(*_state.db, _account->id, _state.currentYear, existing, proposal, this);
    if (!existing && startDate.isValid())
        dialog.setDate(startDate); // "save and add another" keeps the date of the batch
    // The movement is stored from inside the dialog, so that a failure keeps what was typed. Once
    // it is stored, receipts that fail to copy are only named: the movement stays saved.
    QStringList failed;
    qint64 id = 0;
    // The dialog calls this while exec runs, so the references to failed, id and existing are
    // still good. If updateTxn or addTxn throws, the lines after it are skipped: no receipt is
    // copied and the exception goes to the dialog.
    dialog.setSaver([&](const TxnDialogResult &result) {
        const int changes = _state.db->undoCount();
        if (existing) {
            _state.db->updateTxn(result.txn);
            id = existing->id;
        } else {
            id = _state.db->addTxn(result.txn);
        }
        failed = _attach(id, result.files);
        _state.db->joinChangesSince(changes); // one save, one undo: the movement and its receipts
    });
    const bool saved = dialog.exec() == QDialog::Accepted && dialog.result();
    // The dialog can also be left by asking for a transfer instead. That counts only when nothing
    // was saved, otherwise the same money would be entered twice.
    if (!saved && dialog.asTransfer()) {
        // Income alone means money coming in; anything else is outgoing. Income 500 with no
        // expense prefills 500 incoming, while income 500 with expense 200 prefills 200 outgoing.
        const bool incoming = dialog.typedIncome() > 0 && !(dialog.typedExpense() > 0);
        _transfer(std::nullopt, dialog.date(),
                  [&](TransferDialog &t) {
                      t.prefill(dialog.description(), incoming ? dialog.typedIncome() : dialog.typedExpense(),
                                incoming);
                  });
        return;
    }
    _loadTxns(); // also after a cancel: a stored receipt may have been deleted inside the dialog
    if (!saved) {
        if (existing)
            _selectTxn(existing->id);
        _focusRow();
        return;
    }
    _selectTxn(id); // the new or edited row, in view, with the keyboard on it
    _focusRow();
    if (!failed.isEmpty()) // before the news: the notice offering undo keeps this text
        notice::show(this, tr("ບັນທຶກລາຍການແລ້ວ, ແຕ່ແນບໄຟລ໌ບໍ່ໄດ້: %1").arg(failed.join(QStringLiteral(", "))));
    // The page has already reloaded itself; this tells the rest of the program. If it leads back
    // to a reload here through _onState, _loadTxns finds the selected row again by its id.
    _state.notify();
    // Queued, so that printing starts after this call has returned and its dialog is gone. The id
    // is captured by value for the same reason, and it is enough, since printVouchers reads the
    // voucher by id.
    if (dialog.printAfter())
        QMetaObject::invokeMethod(
            this,
            [this, id] {
                Txn saved;
                saved.id = id;
                printVouchers({saved});
            },
            Qt::QueuedConnection);
    // "ບັນທຶກ ແລະ ເພີ່ມອີກ": an empty dialog for the same account, with the next voucher proposal.
    if (!existing && dialog.addAnother())
        QMetaObject::invokeMethod(this, [this, date = dialog.date()] { _addOrEdit(std::nullopt, date); }, Qt::QueuedConnection);
}

void JournalPage::_delete(const Txn &txn) {
    // mark points into _marks, which _loadTxns replaces, so all that is needed from it has to be
    // read before the reload below.
    if (const auto mark = _marks.constFind(txn.id); mark != _marks.cend()) {
        // Both legs go together: the question names both accounts.
        QString other;
        for (const Account &a : _state.db->allAccounts())
            if (a.id == mark->otherAccountId)
                other = QStringLiteral("%1 (%2)").arg(a.name, a.currency);
        const QString here = _account ? QStringLiteral("%1 (%2)").arg(_account->name, _account->currency) : QString();
        // outgoing says that the money left the account shown, so here is the source; on the
        // incoming leg the two change places. The question thus names the same direction from
        // whichever leg it was asked.
        const QString from = mark->outgoing ? here : other, to = mark->outgoing ? other : here;
        if (!confirm(this, tr("ລຶບການໂອນ"),
                     tr("ຢືນຢັນລຶບການໂອນ %1 %2 ?\nທັງສອງລາຍການຈະຖືກລຶບ: ຈາກ %3 ແລະ ໄປ %4.")
                         .arg(txn.txnDate, txn.description, from, to),
                     tr("ລຶບ"), true))
            return;
        bool ok = true;
        try {
            _state.db->deleteTransfer(mark->transferId);
        } catch (const std::exception &e) {
            ok = false;
            notice::error(this, tr("ລຶບການໂອນ"), e);
        }
        // The reload runs after a failure as well, so the table shows what the database now holds.
        // notify is called only after a success.
        _loadTxns();
        if (ok)
            _state.notify();
        return;
    }
    if (!confirm(this, tr("ລຶບລາຍການ"), tr("ຢືນຢັນລຶບ: %1 %2 ?").arg(txn.txnDate, txn.description), tr("ລຶບ"), true))
        return;
    bool ok = true;
    try {
        _state.db->deleteTxn(txn.id);
    } catch (const std::exception &e) {
        ok = false;
        notice::error(this, tr("ລຶບລາຍການ"), e);
    }
    _loadTxns();
    if (ok)
        _state.notify();
}

void JournalPage::_editOpening() {
    if (!_account)
        return;
    FormDialog d(this, tr("ຕັ້ງຍອດຕົ້ນງວດ"), tr("ບັນທຶກ"));
    d.setObjectName(QStringLiteral("openingDialog"));
    d.content()->addWidget(theme::label(tr("ຍອດເງິນຕົ້ນງວດ"), -1, false, theme::grey));
    auto *amount = new AmountField;
    amount->setObjectName(QStringLiteral("amount"));
    amount->setMinimumWidth(320);
    const double stored = _opening ? _opening->openingBalance : 0.0;
    if (stored != 0)
        amount->setText(fmtAmountExact(stored)); // exactly what is stored
    d.content()->addWidget(amount);
    d.content()->addWidget(theme::label(tr("ໝາຍເຫດ"), -1, false, theme::grey));
    auto *note = new QLineEdit(_opening ? _opening->openingNote : QString());
    note->setObjectName(QStringLiteral("note"));
    d.content()->addWidget(note);
    auto *error = theme::label(QString(), 0, false, theme::danger);
    error->setObjectName(QStringLiteral("error"));
    error->hide();
    theme::keepRoom(error); // nothing below or beside it jumps when it shows
    d.content()->addWidget(error);
    // The check runs inside d.exec, so the references to the locals hold. Text left as it was
    // filled in gives back the stored number itself and not a parsed copy, so saving just a new
    // note cannot shift the amount. Answering false keeps the dialog open.
    d.setValidator([&] {
        // Unreadable text counts as 0, but a number the books cannot hold exactly is refused.
        const double value = amount->text() == fmtAmountExact(stored) ? stored : parseNum(amount->text());
        if (!AppDb::isBookableAmount(value)) {
            error->setText(tr("ຈຳນວນເງິນບໍ່ຖືກຕ້ອງ"));
            error->show();
            return false;
        }
        error->hide();
        // attempt turns an exception from setOpening into a message and the answer false, so a
        // failed save keeps the dialog and what was typed. The local error label is for a refused
        // amount; attempt writes to the dialog's own message line.
        return d.attempt(tr("ຕັ້ງຍອດຕົ້ນງວດ"), [&] {
            _state.db->setOpening(_account->id, _state.currentYear, value, note->text().trimmed());
        });
    });
    if (d.exec() != QDialog::Accepted)
        return;
    _loadTxns();
    _state.notify();
}

void JournalPage::_recarry() {
    if (!_account)
        return;
    // The copy comes before anything is changed; when it answers false, the opening stays as it
    // is.
    if (!takeSafetyCopy(this, *_state.db, QStringLiteral("recarry")))
        return;
    try {
        _state.db->recarry(_state.currentYear, _account->id);
    } catch (const std::exception &e) {
        notice::error(this, tr("ຍົກຍອດໃໝ່"), e);
    }
    _loadTxns();
    _state.notify();
}

void JournalPage::_manageAttachments(const Txn &txn) {
    // A transfer's receipts are kept on its outgoing leg.
    const auto mark = _marks.constFind(txn.id);
    // On the incoming leg the other movement's id is used; on the outgoing leg, or for a plain
    // movement, the row's own. An incoming leg 12 whose other leg is 11 opens the receipts of 11,
    // so both rows lead to the same files.
    const qint64 owner = mark != _marks.cend() && !mark->outgoing ? mark->otherTxnId : txn.id;
    AttachmentsDialog dialog(*_state.db, owner, txn.description, this);
    dialog.exec();
    _loadTxns();
}

// Opens the dialog for a new transfer or, with transferId, for a stored one. startDate counts for
// new transfers only. prepare runs after the date is set and before the dialog is shown, so what
// it fills in has the last word.
void JournalPage::_transfer(std::optional<qint64> transferId, const QDate &startDate,
                            const std::function<void(TransferDialog &)> &prepare) {
    if (!_account)
        return;
    std::optional<Transfer> existing;
    if (transferId) {
        try {
            existing = _state.db->transfer(*transferId);
        } catch (const std::exception &e) {
            notice::error(this, tr("ໂຫຼດການໂອນ"), e);
            return;
        }
        if (!existing)
            return;
    }
    const QString proposal = existing ? QString() : _proposeVoucher();
    TransferDialog dialog(*_state.db, _account->id, _state.currentYear, existing, proposal, this);
    if (!existing && startDate.isValid())
        dialog.setDate(startDate);
    if (prepare)
        prepare(dialog);
    QStringList failed;
    qint64 legHere = 0;
    dialog.setSaver([&](const TransferDialogResult &result) {
        const int changes = _state.db->undoCount();
        // A copy, because result is const and addTransfer has to put the ids of the two new legs
        // into it: they are read from t right after.
        Transfer t = result.transfer;
        if (existing)
            _state.db->updateTransfer(t);
        else
            _state.db->addTransfer(t);
        // The leg that lies on the account shown, to be selected after the reload. With account 3
        // on screen, a transfer from 5 to 3 gives the incoming leg and one from 3 to 8 the
        // outgoing leg.
        legHere = t.toAccountId == _account->id ? t.inTxnId : t.outTxnId;
        // Receipts go to the outgoing leg, the one _manageAttachments opens for both rows.
        failed = _attach(t.outTxnId, result.files);
        _state.db->joinChangesSince(changes);
    });
    const bool saved = dialog.exec() == QDialog::Accepted && dialog.result();
    _loadTxns();
    if (saved)
        _selectTxn(legHere);
    _focusRow();
    if (!saved)
        return;
    if (!failed.isEmpty())
        notice::show(this, tr("ບັນທຶກການໂອນແລ້ວ, ແຕ່ແນບໄຟລ໌ບໍ່ໄດ້: %1").arg(failed.join(QStringLiteral(", "))));
    _state.notify();
    // The next dialog opens through the event queue, so each one of a batch starts after the one
    // before is gone and the calls do not nest.
    if (!existing && dialog.addAnother())
        QMetaObject::invokeMethod(
            this, [this, date = dialog.date()] { _transfer(std::nullopt, date); }, Qt::QueuedConnection);
}

QString JournalPage::_proposeVoucher() {
    // An empty proposal is an allowed answer: without a company, or when the number cannot be
    // made, the callers still open their dialog and pass it an empty string.
    if (!_company)
        return QString();
    try {
        return _state.db->nextVoucherNo(_company->id, _company->code);
    } catch (const std::exception &e) {
        notice::error(this, tr("ສ້າງເລກໃບບິນ"), e);
        return QString();
    }
}

QStringList JournalPage::_attach(qint64 txnId, const QStringList &files) {
    // The movement is saved: a receipt that fails to copy is only named.
    QStringList failed;
    for (const QString &path : files) {
        // Each file has its own try, so one that fails does not stop those after it: if the second
        // of three fails, the first and third are attached and the second's name comes back.
        try {
            _state.db->addAttachment(txnId, path);
        } catch (const std::exception &) {
            failed << QFileInfo(path).fileName();
        }
    }
    return failed;
}
