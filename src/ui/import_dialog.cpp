/*
 * Takes a file through three stages: a sniff guesses its layout and fills the option boxes, a plan
 * reads the rows with those options and is previewed, and confirming stores that plan. Changing an
 * option makes a new plan after a short pause; another delimiter or heading row sniffs again
 * first. _sniff, _plan and _path carry the state between the stages, and _filling silences the
 * boxes' signals while code, not the user, sets them. The confirming button works through the
 * dialog's validator, so the dialog closes only after a successful store. runImport wraps all of
 * this for callers and reports the result.
 */
#include "import_dialog.h"

#include "app_state.h"
#include "db.h"
#include "elided_label.h"
#include "flow_layout.h"
#include "format.h"
#include "notice.h"
#include "platform.h"
#include "progress.h"
#include "safety_copy.h"
#include "theme.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QStandardItemModel>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableView>

namespace {
// Builds a table cell; only a text above 40 characters gets a tooltip.
QStandardItem *item(const QString &text, Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter) {
    auto *i = new QStandardItem(text);
    i->setTextAlignment(align);
    i->setToolTip(text.size() > 40 ? text : QString());
    return i;
}

// Groups thousands the English way whatever the interface language: 12345 becomes "12,345".
QString grouped(qint64 n) { return QLocale(QLocale::English).toString(n); }
} // namespace

ImportDialog::ImportDialog(AppDb &db, QWidget *parent, qint64 companyId, qint64 accountId)
    : FormDialog(parent, tr("ນຳເຂົ້າ"), tr("ນຳເຂົ້າ")), _db(db) {
    setObjectName(QStringLiteral("importDialog"));
    // The options may wrap to four rows and a few preview rows should stay in view: 800×680 where
    // the screen has room; on a smaller one the body scrolls and the buttons stay in view.
    QSize size(1040, 780), least(800, 680);
    // The minimum wins over the preferred size. With 1366×728 available, 92 % allows 1257×670, so
    // the preferred size becomes 1040×670; the minimum stays 800×680, and the dialog opens at
    // 1040×680.
    if (const QScreen *screen = parent ? parent->screen() : QGuiApplication::primaryScreen()) {
        const QSize room = screen->availableGeometry().size() - QSize(0, 40);
        size = size.boundedTo(screen->availableGeometry().size() * 0.92);
        least = least.boundedTo(room);
    }
    setMinimumSize(least);
    resize(size.expandedTo(minimumSize()));

    auto *fileRow = new QHBoxLayout;
    fileRow->addWidget(theme::label(tr("ໄຟລ໌:"), 0, true));
    _file = new ElidedLabel(tr("ຍັງບໍ່ໄດ້ເລືອກໄຟລ໌"), Qt::ElideMiddle);
    _file->setObjectName(QStringLiteral("importFile"));
    fileRow->addWidget(_file, 1);
    auto *pick = theme::button(tr("ເລືອກໄຟລ໌…"), theme::Role::Outlined, QStringLiteral("upload"));
    pick->setObjectName(QStringLiteral("pickFile"));
    // A focused push button in a dialog takes over Enter unless this is off; Enter stays with the
    // dialog's default button.
    pick->setAutoDefault(false);
    fileRow->addWidget(pick);
    content()->addLayout(fileRow);
    _kind = theme::label(tr("ປຶ້ມ Excel (.xlsx) ຂອງໂປຣແກຣມນີ້ ຫຼື ຂອງໂປຣແກຣມອື່ນ, ຫຼື ໄຟລ໌ CSV / TSV."), -1, false,
                         theme::grey);
    _kind->setObjectName(QStringLiteral("importKind"));
    _kind->setWordWrap(true);
    content()->addWidget(_kind);

    // Where the rows go and how the file is read.
    _optionsBox = new QWidget;
    _optionsBox->setObjectName(QStringLiteral("importOptions"));
    auto *opts = new QVBoxLayout(_optionsBox);
    opts->setContentsMargins(0, 0, 0, 0);
    auto *targetRow = new QWidget;
    auto *targetFlow = new FlowLayout(targetRow, 8);
    targetFlow->setContentsMargins(0, 0, 0, 0);
    _company = new QComboBox;
    _company->setObjectName(QStringLiteral("importCompany"));
    theme::nameBox(_company, 26);
    _account = new QComboBox;
    _account->setObjectName(QStringLiteral("importAccount"));
    theme::nameBox(_account, 26);
    targetFlow->addWidget(theme::captioned(tr("ບໍລິສັດ:"), _company));
    targetFlow->addWidget(theme::captioned(tr("ບັນຊີ:"), _account));
    _delimiter = new QComboBox;
    _delimiter->setObjectName(QStringLiteral("importDelimiter"));
    _delimiter->addItem(tr("ຈຸດ (,)"), QString(QChar(u',')));
    _delimiter->addItem(tr("ຈຸດແລະຈຸດ (;)"), QString(QChar(u';')));
    _delimiter->addItem(tr("ແທັບ (Tab)"), QString(QChar(u'\t')));
    theme::tipItems(_delimiter); // the open list as wide as its longest item
    _delimiterField = theme::captioned(tr("ຕົວແບ່ງຖັນ:"), _delimiter);
    targetFlow->addWidget(_delimiterField);
    _numbers = new QComboBox;
    _numbers->setObjectName(QStringLiteral("importNumbers"));
    // The enum value travels as the item's data: openFile finds the guessed style by it and
    // _readOptions casts it back, so the order of the items does not matter.
    _numbers->addItem(QStringLiteral("1,234.50"), int(NumberStyle::PointDecimal));
    _numbers->addItem(QStringLiteral("1.234,50"), int(NumberStyle::CommaDecimal));
    targetFlow->addWidget(theme::captioned(tr("ຕົວເລກ:"), _numbers));
    _header = new QCheckBox(tr("ມີແຖວຫົວຂໍ້ຖັນ"));
    _header->setObjectName(QStringLiteral("importHeader"));
    targetFlow->addWidget(_header);
    // Where the table starts: its heading row, below a statement's preamble.
    _headingLine = new QSpinBox;
    _headingLine->setObjectName(QStringLiteral("importHeadingLine"));
    _headingLine->setRange(1, 1000);
    _headingLine->setToolTip(tr("ແຖວທີ່ຕາຕະລາງເລີ່ມ (ແຖວຫົວຂໍ້ຖັນ); ແຖວຂ້າງເທິງບໍ່ໄດ້ນຳເຂົ້າ"));
    targetFlow->addWidget(theme::captioned(tr("ເລີ່ມແຖວ:"), _headingLine));
    opts->addWidget(targetRow);

    auto *columnsRow = new QWidget;
    auto *columnsFlow = new FlowLayout(columnsRow, 8);
    columnsFlow->setContentsMargins(0, 0, 0, 0);
    // Makes one captioned box for a data column and adds it to the wrapping row. The boxes stay
    // empty until _fillColumns puts in the file's columns.
    auto column = [&](const QString &caption, const char *name) {
        auto *box = new QComboBox;
        box->setObjectName(QLatin1String(name));
        theme::nameBox(box, 14);
        columnsFlow->addWidget(theme::captioned(caption, box));
        return box;
    };
    _date = column(tr("ວັນທີ:"), "colDate");
    _voucher = column(tr("ໃບບິນເລກທີ:"), "colVoucher");
    _description = column(tr("ລາຍລະອຽດ:"), "colDescription");
    _income = column(tr("ລາຍຮັບ:"), "colIncome");
    _expense = column(tr("ລາຍຈ່າຍ:"), "colExpense");
    _amount = column(tr("ຈຳນວນ (+/−):"), "colAmount");
    _note = column(tr("ໝາຍເຫດ:"), "colNote");
    _balance = column(tr("ຍອດເຫຼືອ (ກວດ):"), "colBalance");
    _balance->setToolTip(tr("ຍອດເຫຼືອຂອງໃບແຈ້ງຍອດ: ບໍ່ໄດ້ບັນທຶກ, ໃຊ້ກວດຍອດເຫຼືອຂອງບັນຊີຫຼັງນຳເຂົ້າ"));
    opts->addWidget(columnsRow);
    content()->addWidget(_optionsBox);
    // Hidden until a file is read that needs these choices; the program's own workbook never shows
    // them.
    _optionsBox->hide();

    _summary = theme::label(QString(), 0, true);
    _summary->setObjectName(QStringLiteral("importSummary"));
    _summary->setWordWrap(true);
    content()->addWidget(_summary);

    _preview = new QStandardItemModel(0, 7, this);
    _problems = new QStandardItemModel(0, 2, this);
    _preview->setHorizontalHeaderLabels(
        {tr("ແຖວ"), tr("ວັນທີ"), tr("ໃບບິນເລກທີ"), tr("ລາຍລະອຽດ"), tr("ລາຍຮັບ"), tr("ລາຍຈ່າຍ"), tr("ສະຖານະ")});
    _problems->setHorizontalHeaderLabels({tr("ແຖວ"), tr("ເຫດຜົນ")});
    _previewTable = theme::listTable(QStringLiteral("importPreview"), _preview, 3, {60, 100, 110, 0, 110, 110, 100});
    _problemTable = theme::listTable(QStringLiteral("importProblems"), _problems, 1, {80, 0});
    _tabs = new QTabWidget;
    _tabs->setObjectName(QStringLiteral("importTabs"));
    _tabs->addTab(_previewTable, tr("ຕົວຢ່າງ"));
    _tabs->addTab(_problemTable, tr("ແຖວທີ່ອ່ານບໍ່ໄດ້"));
    content()->addWidget(_tabs, 1);
    _skipDuplicates = new QCheckBox(tr("ຂ້າມລາຍການທີ່ມີຢູ່ໃນບັນຊີແລ້ວ"));
    _skipDuplicates->setObjectName(QStringLiteral("skipDuplicates"));
    _skipDuplicates->setChecked(true);
    // Enabled by _showPlan only when the plan has duplicates, since otherwise there is nothing to
    // skip.
    _skipDuplicates->setEnabled(false);
    content()->addWidget(_skipDuplicates);
    confirmButton()->setEnabled(false);

    // Accounts of the companies in use.
    _filling = true;
    for (const Company &c : _db.companies(true))
        _company->addItem(c.code.isEmpty() ? c.name : QStringLiteral("%1 (%2)").arg(c.name, c.code), c.id);
    theme::tipItems(_company);
    // An id that is not in the list gives -1 and leaves the box on its first entry. The company
    // has to be set before _fillAccounts, which lists the accounts of the current one.
    if (int i = _company->findData(companyId); i >= 0)
        _company->setCurrentIndex(i);
    _fillAccounts();
    if (int i = _account->findData(accountId); i >= 0)
        _account->setCurrentIndex(i);
    _filling = false;

    // Each start of a running single-shot timer begins the wait anew, so several quick changes
    // lead to one reading of the file, 120 ms after the last.
    _planTimer.setSingleShot(true);
    _planTimer.setInterval(120);
    connect(&_planTimer, &QTimer::timeout, this, &ImportDialog::_replan);
    connect(pick, &QPushButton::clicked, this, &ImportDialog::_pickFile);
    // Refilling the accounts changes the account box more than once. With _filling set those
    // signals are dropped, and a single plan is scheduled at the end.
    connect(_company, &QComboBox::currentIndexChanged, this, [this] {
        if (_filling)
            return;
        _filling = true;
        _fillAccounts();
        _filling = false;
        _schedulePlan();
    });
    // These choices only affect how rows are interpreted, so the plan is made again but the file's
    // layout is not guessed again.
    for (QComboBox *box : {_account, _numbers, _date, _voucher, _description, _income, _expense, _amount, _note, _balance})
        connect(box, &QComboBox::currentIndexChanged, this, &ImportDialog::_schedulePlan);
    // Another heading row: its texts name the columns, guessed again.
    connect(_headingLine, &QSpinBox::valueChanged, this, [this](int line) {
        // A value equal to the row already in use needs no new reading.
        if (!_filling && !_path.isEmpty() && line != _sniff.guess.firstLine)
            _resniff(line);
    });
    connect(_header, &QCheckBox::toggled, this, &ImportDialog::_schedulePlan);
    // Other columns: the file's first rows read again.
    connect(_delimiter, &QComboBox::currentIndexChanged, this, [this] {
        if (!_filling && !_path.isEmpty())
            _resniff(0);
    });
    // The rows already read stay valid, so the file is not read again. The proposed voucher
    // numbers depend on which rows are skipped, so they are worked out anew before the preview is
    // redrawn.
    connect(_skipDuplicates, &QCheckBox::toggled, this, [this] {
        if (_plan) {
            importer::proposeVouchers(_db, *_plan, _skipDuplicates->isChecked());
            _showPlan();
        }
    });
    // Runs when the confirming button is pressed; a false answer from _store keeps the dialog and
    // its choices open.
    setValidator([this] { return _store(); });
}

// The account of the plan's first target, or 0 when there is no plan or no target. An own workbook
// can have several targets; only the first counts here.
qint64 ImportDialog::targetAccount() const {
    return _plan && !_plan->targets.isEmpty() ? _plan->targets.first().accountId : 0;
}

void ImportDialog::_pickFile() {
    const QStringList picked = Platform::instance().openFiles(
        this, tr("ເລືອກໄຟລ໌ທີ່ຈະນຳເຂົ້າ"), {QStringLiteral("xlsx"), QStringLiteral("csv"), QStringLiteral("tsv"), QStringLiteral("txt")});
    if (!picked.isEmpty())
        openFile(picked.first());
}

// Starts over with a new file. The old plan is dropped before the file is read, so if the sniff
// fails the preview is emptied and the confirming button disabled, and rows of the previous file
// cannot be stored by mistake.
void ImportDialog::openFile(const QString &path) {
    _path = path;
    _file->setFullText(QFileInfo(path).fileName());
    // Set after setFullText, which makes the bare file name the tooltip; here it becomes the whole
    // path.
    _file->setToolTip(path);
    _plan.reset();
    showError(QString());
    try {
        BusyCursor busy;
        _sniff = importer::sniff(path);
    } catch (const ImportError &e) {
        _optionsBox->hide();
        _showPlan();
        showError(e.message());
        return;
    }
    // Without this, setting the boxes below would schedule plans, and a changed delimiter would
    // sniff the file again in the middle of the filling.
    _filling = true;
    if (_sniff.guess.ownWorkbook) {
        _kind->setText(tr("ປຶ້ມບັນຊີທີ່ໂປຣແກຣມນີ້ຂຽນ: ບໍລິສັດ, ບັນຊີ ແລະ ຍອດຍົກມາ ເອົາຕາມໄຟລ໌ "
                          "(ບໍລິສັດ ຫຼື ບັນຊີທີ່ຍັງບໍ່ມີ ຈະຖືກສ້າງໃໝ່)."));
        _optionsBox->hide();
    } else {
        _kind->setText(_sniff.workbook ? tr("ແຜ່ນງານທຳອິດຂອງປຶ້ມ Excel: ເລືອກບັນຊີ ແລະ ຖັນຂອງແຕ່ລະຂໍ້ມູນ.")
                                       : tr("ໄຟລ໌ຂໍ້ຄວາມ (CSV/TSV): ເລືອກບັນຊີ ແລະ ຖັນຂອງແຕ່ລະຂໍ້ມູນ."));
        _delimiterField->setVisible(!_sniff.workbook);
        // A delimiter that is not among the box's choices leaves the box as it was.
        if (int i = _delimiter->findData(QString(_sniff.delimiter)); i >= 0)
            _delimiter->setCurrentIndex(i);
        _numbers->setCurrentIndex(_numbers->findData(int(_sniff.guess.numbers)));
        _header->setChecked(_sniff.guess.headerRow);
        _headingLine->setValue(int(_sniff.guess.firstLine));
        _fillColumns(_sniff);
        _optionsBox->show();
    }
    _filling = false;
    // Called directly, as the changes made under _filling scheduled nothing.
    _replan();
}

// Lists the accounts of the chosen company and keeps the chosen account if it is still among them;
// otherwise the box stays on its first entry. With no company the list is empty, and currentData
// then reads as id 0.
void ImportDialog::_fillAccounts() {
    const qint64 before = _account->currentData().toLongLong();
    _account->clear();
    const qint64 company = _company->currentData().toLongLong();
    if (company) {
        for (const Account &a : _db.accountsOf(company))
            _account->addItem(QStringLiteral("%1 · %2 · %3").arg(a.currency, catLabel(a.category), a.name), a.id);
    }
    theme::tipItems(_account);
    if (int i = _account->findData(before); i >= 0)
        _account->setCurrentIndex(i);
}

// Fills the column boxes from the file's column names and selects the guesses. The "none" entry
// with data -1 comes first, so file column 2 sits at index 3 of the box. A guess that no entry
// carries makes findData return -1, which max turns into index 0, again "none".
void ImportDialog::_fillColumns(const ImportSniff &sniff) {
    const ImportColumns &g = sniff.guess.columns;
    const std::pair<QComboBox *, int> boxes[] = {{_date, g.date},       {_voucher, g.voucher}, {_description, g.description},
                                                 {_income, g.income},   {_expense, g.expense}, {_amount, g.amount},
                                                 {_note, g.note},       {_balance, g.balance}};
    for (const auto &[box, guess] : boxes) {
        box->clear();
        box->addItem(tr("— ບໍ່ມີ —"), -1);
        for (int i = 0; i < sniff.columnNames.size(); ++i)
            box->addItem(QStringLiteral("%1: %2").arg(columnLetters(i), sniff.columnNames[i]), i);
        theme::tipItems(box);
        box->setCurrentIndex(std::max(0, box->findData(guess)));
    }
}

// Collects the current choices into the options for a plan. A column box yields the file's column
// number counted from 0, or -1 for none. Whether the file is the program's own workbook comes from
// the sniff, not from a box.
ImportOptions ImportDialog::_readOptions() const {
    ImportOptions o;
    o.path = _path;
    if (!_sniff.workbook)
        {
        const QString d = _delimiter->currentData().toString();
        // at(0) needs a non-empty string, hence the check.
        o.delimiter = d.isEmpty() ? QChar() : d.at(0);
    }
    o.headerRow = _header->isChecked();
    o.firstLine = _headingLine->value();
    o.numbers = NumberStyle(_numbers->currentData().toInt());
    o.accountId = _account->currentData().toLongLong();
    o.ownWorkbook = _sniff.guess.ownWorkbook;
    ImportColumns &c = o.columns;
    c.date = _date->currentData().toInt();
    c.voucher = _voucher->currentData().toInt();
    c.description = _description->currentData().toInt();
    c.income = _income->currentData().toInt();
    c.expense = _expense->currentData().toInt();
    c.amount = _amount->currentData().toInt();
    c.note = _note->currentData().toInt();
    c.balance = _balance->currentData().toInt();
    return o;
}

// Guesses the layout again after the user picked another delimiter or heading row, and overwrites
// the column choices with the new guess. The delimiter counts for text files only; a workbook gets
// a null character.
void ImportDialog::_resniff(qint64 headingLine) {
    try {
        BusyCursor busy;
        _sniff = importer::sniff(_path, _sniff.workbook ? QChar() : _delimiter->currentData().toString().at(0), headingLine);
        // Set only after the sniff has succeeded, so an ImportError from it leaves the flag down
        // and the boxes keep answering the user.
        _filling = true;
        _header->setChecked(_sniff.guess.headerRow);
        _headingLine->setValue(int(_sniff.guess.firstLine));
        _fillColumns(_sniff);
        _filling = false;
    } catch (const ImportError &e) {
        showError(e.message());
        return;
    }
    // Comes after _filling is lowered, since _schedulePlan ignores calls made while it is up.
    _schedulePlan();
}

void ImportDialog::_schedulePlan() {
    if (!_filling && !_path.isEmpty())
        _planTimer.start();
}

// Reads the whole file with the current options and shows the outcome. _plan is emptied first and
// set only when everything has worked, so after an exception _showPlan finds no plan and disables
// the confirming button.
void ImportDialog::_replan() {
    // openFile and _store call this without waiting for the timer; a pending run would only repeat
    // the work.
    _planTimer.stop();
    _plan.reset();
    showError(QString());
    try {
        BusyCursor busy;
        WorkProgress progress(this, tr("ກຳລັງອ່ານໄຟລ໌…"), true);
        ImportPlan plan = importer::plan(_db, _readOptions(), progress.cancelled(), progress.bytes());
        // Done on the local plan before it is kept, so _plan never holds a plan whose voucher
        // proposals failed halfway.
        importer::proposeVouchers(_db, plan, _skipDuplicates->isChecked());
        _plan = std::move(plan);
    } catch (const ImportError &e) {
        showError(e.message());
    } catch (const std::exception &e) {
        showError(tr("ອ່ານບັນຊີບໍ່ສຳເລັດ: %1").arg(QString::fromUtf8(e.what())));
    }
    _showPlan();
}

// Redraws the preview, the problem list, the summary and the state of the buttons from _plan
// alone. It reads no options except the skip box, and can be called at any time, also without a
// plan.
void ImportDialog::_showPlan() {
    _preview->removeRows(0, _preview->rowCount());
    _problems->removeRows(0, _problems->rowCount());
    if (!_plan) {
        _summary->clear();
        _skipDuplicates->setEnabled(false);
        confirmButton()->setEnabled(false);
        _tabs->setTabText(1, tr("ແຖວທີ່ອ່ານບໍ່ໄດ້"));
        return;
    }
    const ImportPlan &p = *_plan;
    const bool skip = _skipDuplicates->isChecked();
    const bool own = p.ownWorkbook;
    QStringList heads = {tr("ແຖວ"), tr("ວັນທີ"), tr("ໃບບິນເລກທີ"), tr("ລາຍລະອຽດ"), tr("ລາຍຮັບ"), tr("ລາຍຈ່າຍ"), tr("ສະຖານະ")};
    // An own workbook may cover several accounts, so each row also names its account; the later
    // columns then move one to the right.
    if (own)
        heads.insert(1, tr("ບັນຊີ"));
    _preview->setColumnCount(heads.size());
    _preview->setHorizontalHeaderLabels(heads);
    const QColor grey = theme::grey;
    int shown = 0;
    for (const ImportRow &r : p.rows) {
        // Limits only what is displayed: the counts below and the import itself use the whole
        // plan.
        if (shown >= kPreviewRows)
            break;
        ++shown;
        QList<QStandardItem *> cells;
        cells << item(QString::number(r.line), Qt::AlignRight | Qt::AlignVCenter);
        if (own) {
            const ImportTarget &t = p.targets[r.target];
            cells << item(QStringLiteral("%1 · %2 %3").arg(t.companyName, t.currency, t.accountName));
        }
        cells << item(r.date);
        QStandardItem *voucher = item(r.voucher);
        // A number the program proposes is set in grey italics, to tell it from one read in the
        // file.
        if (r.voucherProposed) {
            voucher->setForeground(grey);
            voucher->setToolTip(tr("ໂປຣແກຣມສະເໜີເລກນີ້ໃຫ້ (ໄຟລ໌ບໍ່ມີເລກໃບບິນ)"));
            QFont f = voucher->font();
            f.setItalic(true);
            voucher->setFont(f);
        }
        cells << voucher << item(r.description);
        cells << item(r.income ? fmtMoneyFull(r.income) : QString(), Qt::AlignRight | Qt::AlignVCenter);
        cells << item(r.expense ? fmtMoneyFull(r.expense) : QString(), Qt::AlignRight | Qt::AlignVCenter);
        // The status tells whether the duplicate will really be left out: with the box unchecked
        // it is marked as present but still imported.
        QStandardItem *status = item(r.duplicate ? (skip ? tr("ມີແລ້ວ · ຂ້າມ") : tr("ມີແລ້ວ")) : QString());
        if (r.duplicate) {
            status->setForeground(theme::danger);
            // The status cell joins the row only after this loop, so it stays red while the other
            // cells turn grey.
            for (QStandardItem *c : cells)
                c->setForeground(grey);
        }
        cells << status;
        _preview->appendRow(cells);
    }
    for (int i = 0; i < p.problems.size() && i < kProblemRows; ++i)
        _problems->appendRow({item(grouped(p.problems[i].line), Qt::AlignRight | Qt::AlignVCenter), item(p.problems[i].reason)});
    _tabs->setTabText(1, p.problems.isEmpty() ? tr("ແຖວທີ່ອ່ານບໍ່ໄດ້")
                                              : tr("ແຖວທີ່ອ່ານບໍ່ໄດ້ (%1)").arg(grouped(p.problems.size())));
    // Width 0 marks the column that stretches, the description. For an own workbook the inserted
    // 220 moves it from column 3 to 4, so modes and widths are set again for each plan; otherwise
    // a column would keep the mode of the previous layout.
    QList<int> widths = {60, 100, 110, 0, 110, 110, 100};
    if (own)
        widths.insert(1, 220);
    for (int c = 0; c < widths.size(); ++c) {
        _previewTable->horizontalHeader()->setSectionResizeMode(c, widths[c] ? QHeaderView::Interactive : QHeaderView::Stretch);
        if (widths[c])
            _previewTable->setColumnWidth(c, widths[c]);
    }

    // First and last stand for the range, which relies on years() being in ascending order: 2024,
    // 2025 and 2026 read "2024–2026", a single year stands alone.
    const QList<int> ys = p.years();
    const QString yearText = ys.isEmpty() ? QString()
                             : ys.size() == 1 ? tr(" · ປີ %1").arg(ys.first())
                                              : tr(" · ປີ %1–%2").arg(ys.first()).arg(ys.last());
    QString text = tr("ຈະນຳເຂົ້າ %1 ລາຍການ%2").arg(grouped(p.toStore(skip)), yearText);
    if (own) {
        int created = 0;
        // A target with account id 0 does not exist yet and counts as one to be created.
        for (const ImportTarget &t : p.targets)
            created += t.accountId == 0;
        text += tr(" · %1 ບັນຊີ (ສ້າງໃໝ່ %2)").arg(p.targets.size()).arg(created);
    }
    if (!p.problems.isEmpty())
        text += tr(" · ອ່ານບໍ່ໄດ້ %1 ແຖວ").arg(grouped(p.problems.size()));
    if (p.periodStart.isValid())
        text += tr("\nໄຟລ໌ນີ້ເລີ່ມວັນທີ %1: ຍອດຍົກມາໃນໄຟລ໌ແມ່ນຍອດເຫຼືອຂອງວັນນັ້ນ, ບໍ່ແມ່ນຍອດຕົ້ນປີ; ບໍ່ໄດ້ບັນທຶກເປັນຍອດຍົກມາ.")
                    .arg(p.periodStart.toString(QStringLiteral("dd/MM/yyyy")));
    if (p.duplicates)
        text += tr(" · ມີຢູ່ແລ້ວ %1 ລາຍການ").arg(grouped(p.duplicates));
    // The file's balance column against the account's running balance once the rows are in.
    try {
        // A non-zero line is the row from which the balances differ. If the file says 1,500 there
        // and the account would have 1,200, the difference shown is 300. With no such line, the
        // number of compared rows is given, and with none compared the summary says nothing about
        // balances.
        const importer::BalanceCheck check = importer::compareBalances(_db, p, skip);
        if (check.line)
            text += tr("\nຍອດເຫຼືອບໍ່ກົງກັບໄຟລ໌ ຕັ້ງແຕ່ແຖວ %1: ໄຟລ໌ %2, ບັນຊີຫຼັງນຳເຂົ້າ %3 (ຕ່າງ %4). "
                       "ກວດຍອດຍົກມາ ຫຼື ລາຍການທີ່ຂາດ.")
                        .arg(grouped(check.line), fmtMoneyFull(check.file), fmtMoneyFull(check.book),
                             fmtMoneyFull(check.file - check.book));
        else if (check.compared)
            text += tr("\nຍອດເຫຼືອກົງກັບຖັນຍອດເຫຼືອຂອງໄຟລ໌ທຸກແຖວ (%1 ແຖວ).").arg(grouped(check.compared));
    } catch (const std::exception &) {
        // the books could not be read: the comparison is left out, the import still works
    }
    // The summary says so when rows were left out of the preview, so that a short table is not
    // taken for the whole file.
    if (shown < p.rows.size())
        text += tr("\nຕົວຢ່າງສະແດງ %1 ແຖວທຳອິດ.").arg(kPreviewRows);
    if (p.problems.size() > kProblemRows)
        text += tr("\nລາຍການແຖວທີ່ອ່ານບໍ່ໄດ້ສະແດງ %1 ແຖວທຳອິດ.").arg(grouped(kProblemRows));
    _summary->setText(text);
    _skipDuplicates->setText(p.duplicates ? tr("ຂ້າມ %1 ລາຍການທີ່ມີຢູ່ໃນບັນຊີແລ້ວ (ວັນທີ, ຈຳນວນເງິນ ແລະ ລາຍລະອຽດ ຄືກັນ)")
                                                .arg(grouped(p.duplicates))
                                          : tr("ຂ້າມລາຍການທີ່ມີຢູ່ໃນບັນຊີແລ້ວ"));
    _skipDuplicates->setEnabled(p.duplicates > 0);
    // With every row a duplicate and skipping on, nothing is left to store and the button is
    // disabled; unchecking the box enables it again.
    confirmButton()->setEnabled(p.toStore(skip) > 0);
    // With no readable row the preview would be empty, so the tab with the reasons comes to the
    // front.
    if (p.rows.isEmpty() && !p.problems.isEmpty())
        _tabs->setCurrentIndex(1);
}

// Stores the plan and answers whether the dialog may close. The order matters: the plan is brought
// up to date first, then checked for rows to store, then the safety copy is made, and only after
// that are the books changed. Each false return leaves the dialog open with its choices.
bool ImportDialog::_store() {
    if (_planTimer.isActive())
        _replan(); // an option changed a moment ago: confirm what it shows now
    if (!_plan || _plan->toStore(_skipDuplicates->isChecked()) == 0)
        return false;
    if (!takeSafetyCopy(this, _db, QStringLiteral("import")))
        return false;
    // Tells three outcomes apart: an exception makes attempt show the reason and return false; an
    // empty value after a normal return means the user cancelled; otherwise it holds the number
    // reported in the notice.
    std::optional<qint64> stored;
    const bool ok = attempt(tr("ນຳເຂົ້າ"), [&] {
        WorkProgress progress(this, tr("ກຳລັງນຳເຂົ້າ…"), true);
        stored = _db.importPlan(*_plan, _skipDuplicates->isChecked(), progress.cancelled(), progress.bytes());
    });
    if (!ok)
        return false;
    if (!stored) {
        showError(tr("ຍົກເລີກການນຳເຂົ້າແລ້ວ: ບໍ່ມີຫຍັງຖືກບັນທຶກ."));
        return false;
    }
    // Kept for the caller, who reads it after the dialog has closed.
    _stored = *stored;
    return true;
}

// Runs the dialog and, once rows are stored, refreshes the years and shows a notice at the origin.
// Returns the plan's first target account, or 0 when the dialog was dismissed.
qint64 runImport(AppState &state, QWidget *origin, qint64 companyId, qint64 accountId) {
    ImportDialog d(*state.db, origin, companyId, accountId);
    if (d.exec() != QDialog::Accepted)
        return 0;
    state.refreshYears();
    // Rows of other years only show once that year is chosen: the notice says which.
    const QList<int> years = d.plan()->years();
    QString text = ImportDialog::tr("ນຳເຂົ້າແລ້ວ %1 ລາຍການ").arg(grouped(d.stored()));
    // The years are named only if none of them is the current one. Rows of 2024 and 2025 imported
    // while 2026 is chosen add "2024, 2025"; had one row been of 2026, the notice would give just
    // the count.
    if (!years.contains(state.currentYear) && !years.isEmpty()) {
        QStringList names;
        for (int y : years)
            names << QString::number(y);
        text += ImportDialog::tr(" ໃນປີ %1: ເລືອກປີນັ້ນຢູ່ເທິງເພື່ອເບິ່ງ").arg(names.join(QStringLiteral(", ")));
    }
    notice::show(origin, text);
    return d.targetAccount();
}
