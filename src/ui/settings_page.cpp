/*
 * Shows the settings as a scrolling column of cards and runs the commands behind them. The
 * constructor builds the widgets once; _redraw() fills in what depends on the book, at each state
 * change, whenever the page is shown and after a setting is saved. Re-carrying balances, restoring
 * a backup and clearing a year share one order: ask the user, take a safety copy, change the data,
 * then refresh the shared state, and a refusal at any step ends the command. The _drawing flag
 * separates values set by _redraw() from edits by the user, which are saved at once.
 */
#include "settings_page.h"

#include "amount_field.h"
#include "app_state.h"
#include "bin_dialog.h"
#include "backup_archive.h"
#include "db.h"
#include "dialogs.h"
#include "file_ops.h"
#include "flow_layout.h"
#include "format.h"
#include "import_dialog.h"
#include "notice.h"
#include "platform.h"
#include "book_choice.h"
#include "progress.h"
#include "rates_dialog.h"
#include "safety_copy.h"
#include "startup_check.h"
#include "theme.h"

#include <QCoreApplication>
#include <QComboBox>
#include <QDir>
#include <QFrame>
#include <QSpinBox>
#include <QLocale>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>

namespace {
// Both ends are accepted by _newYear().
constexpr int kFirstNewYear = 2018, kLastNewYear = 2099;

// Handles to the parts of a card that callers still change. The widgets belong to their Qt
// parents, so the struct may be copied and dropped freely. texts lets a card add more rows under
// its subtitle.
struct Card {
    QFrame *frame;
    QLabel *subtitle;
    QVBoxLayout *texts;
};

// One list row inside a card: leading icon, title, second line, trailing button.
Card card(const QString &objectName, const QString &icon, const QColor &iconColor, const QString &title,
          QPushButton *trailing, bool destructive = false) {
    auto *f = new QFrame;
    f->setObjectName(objectName);
    f->setProperty("card", true);
    // The selector names the frame by its object name, so the red background and border stay off
    // the labels and buttons inside it. Two destructive cards would need different names.
    if (destructive)
        f->setStyleSheet(QStringLiteral("QFrame#%1 { background: #FDECEC; border: 1px solid #F5C6C6; border-radius: 10px; }")
                             .arg(objectName));
    // Positions in this row are relied on elsewhere: the icon is item 0, the texts item 1 and the
    // trailing button item 2. The year and backup cards insert extra buttons at 2 to put them
    // before the trailing one.
    auto *h = new QHBoxLayout(f);
    h->setContentsMargins(16, 12, 16, 12);
    h->setSpacing(14);
    auto *lead = new QLabel;
    lead->setPixmap(theme::icon(icon, iconColor).pixmap(28, 28));
    h->addWidget(lead);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(theme::label(title, 1, true));
    auto *sub = theme::label(QString(), -1, false, theme::grey);
    sub->setObjectName(QStringLiteral("subtitle"));
    sub->setWordWrap(true);
    texts->addWidget(sub);
    h->addLayout(texts, 1);
    // Cards that are edited through fields in their text column pass no button.
    if (trailing)
        h->addWidget(trailing);
    return {f, sub, texts};
}

// English grouping whatever the system's locale: 12345 becomes 12,345.
QString number(qint64 n) { return QLocale(QLocale::English).toString(n); }

// "N ບໍລິສັດ, N ບັນຊີ, N ລາຍການ, N ໃບບິນ" and one line per year.
QString describe(const BackupManifest &m) {
    // The totals must stay on the first line by themselves: the notice after a restore cuts the
    // text at the first line break to show only them.
    QString out = QCoreApplication::translate("SettingsPage", "%1 ບໍລິສັດ, %2 ບັນຊີ, %3 ລາຍການ, %4 ໃບບິນ")
                      .arg(number(m.companies), number(m.accounts), number(m.movements), number(m.receipts));
    for (const auto &y : m.years)
        out += QStringLiteral("\n   ") + QCoreApplication::translate("SettingsPage", "ປີ %1: %2 ລາຍການ, %3 ໃບບິນ")
                                             .arg(y.year).arg(number(y.movements), number(y.receipts));
    return out;
}

// Adds a caption and an input to the dialog's content and returns the input. It lives inside the
// dialog, so the pointer must not be used once the dialog is gone.
QLineEdit *field(FormDialog &d, const QString &label, const QString &name, bool secret) {
    d.content()->addWidget(theme::label(label, -1, false, theme::grey));
    auto *f = new QLineEdit;
    f->setObjectName(name);
    f->setMinimumWidth(340);
    if (secret) {
        f->setEchoMode(QLineEdit::Password);
        f->setStyleSheet(QStringLiteral("lineedit-password-character: 8226;"));
    }
    d.content()->addWidget(f);
    return f;
}
} // namespace

// 5 March 2024 at 14:07 gives accounting_backup_20240305_1407.zip. The name is exact to the
// minute, so two backups within one minute are offered the same name.
QString SettingsPage::backupName(const QDateTime &now) {
    return QStringLiteral("accounting_backup_%1.zip").arg(now.toString(QStringLiteral("yyyyMMdd_HHmm")));
}

// Widgets whose text or visibility changes later are kept in members and mostly start out empty;
// the _redraw() at the end fills them for the first time. Fixed texts are set here directly.
SettingsPage::SettingsPage(AppState &state, QWidget *parent) : QWidget(parent), _state(state) {
    setObjectName(QStringLiteral("settingsPage"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *host = new QWidget;
    auto *col = new QVBoxLayout(host);
    col->setContentsMargins(32, 24, 32, 24);
    col->setSpacing(10);
    col->addWidget(theme::label(tr("ຕັ້ງຄ່າ"), 8, true));
    col->addSpacing(8);

    _passwordButton = theme::button(QString(), theme::Role::Filled);
    _passwordButton->setObjectName(QStringLiteral("passwordButton"));
    Card pw = card(QStringLiteral("passwordCard"), QStringLiteral("lock_outlined"), theme::seed,
                   tr("ລະຫັດເປີດໂປຣແກຣມ"), _passwordButton);
    _passwordText = pw.subtitle;
    col->addWidget(pw.frame);

    auto *yearButton = theme::button(tr("ສ້າງປີໃໝ່"), theme::Role::Filled);
    yearButton->setObjectName(QStringLiteral("newYear"));
    Card year = card(QStringLiteral("yearCard"), QStringLiteral("calendar_month"), theme::seed, tr("ຈັດການປີ"), yearButton);
    _yearText = year.subtitle;
    _recarryButton = theme::button(tr("ຍົກຍອດຄືນໃໝ່"), theme::Role::Outlined, QStringLiteral("refresh"));
    _recarryButton->setObjectName(QStringLiteral("recarryAll"));
    _removeYearButton = theme::button(QString(), theme::Role::Text, QStringLiteral("delete"));
    _removeYearButton->setObjectName(QStringLiteral("removeYear"));
    // The cast holds because card() gives its frame a QHBoxLayout. After both inserts the row
    // reads icon, texts, remove, re-carry, create.
    auto *yearRow = static_cast<QHBoxLayout *>(year.frame->layout());
    yearRow->insertWidget(2, _removeYearButton);
    yearRow->insertWidget(3, _recarryButton);
    col->addWidget(year.frame);

    auto *ratesButton = theme::button(tr("ຈັດການອັດຕາ"), theme::Role::Outlined, QStringLiteral("swap_horiz"));
    ratesButton->setObjectName(QStringLiteral("rates"));
    Card ratesCard = card(QStringLiteral("ratesCard"), QStringLiteral("swap_horiz"), theme::seed,
                          tr("ອັດຕາແລກປ່ຽນ"), ratesButton);
    _ratesText = ratesCard.subtitle;
    col->addWidget(ratesCard.frame);
    connect(ratesButton, &QPushButton::clicked, this, &SettingsPage::_rates);

    // The Excel card: heading line, grey text, button below.
    auto *excel = new QFrame;
    excel->setObjectName(QStringLiteral("excelCard"));
    excel->setProperty("card", true);
    auto *ex = new QVBoxLayout(excel);
    ex->setContentsMargins(16, 12, 16, 12);
    auto *exHead = new QHBoxLayout;
    auto *exIcon = new QLabel;
    exIcon->setPixmap(theme::icon(QStringLiteral("table_chart")).pixmap(26, 26));
    exHead->addWidget(exIcon);
    exHead->addWidget(theme::label(tr("ສົ່ງອອກ Excel"), 1, true), 1);
    ex->addLayout(exHead);
    _excelText = theme::label(QString(), 0, false, theme::grey);
    _excelText->setObjectName(QStringLiteral("subtitle"));
    ex->addWidget(_excelText);
    auto *exportButton = theme::button(tr("ສົ່ງອອກເປັນ Excel"), theme::Role::Filled, QStringLiteral("download"));
    exportButton->setObjectName(QStringLiteral("exportYear"));
    ex->addWidget(exportButton, 0, Qt::AlignLeft);
    col->addWidget(excel);

    auto *importButton = theme::button(tr("ນຳເຂົ້າ"), theme::Role::Outlined, QStringLiteral("upload"));
    importButton->setObjectName(QStringLiteral("import"));
    Card importCard = card(QStringLiteral("importCard"), QStringLiteral("upload"), theme::seed, tr("ນຳເຂົ້າ"), importButton);
    importCard.subtitle->setText(tr("ນຳເຂົ້າປຶ້ມບັນຊີຈາກ Excel (.xlsx) ຫຼື CSV: ທຸກແຖວຖືກກວດກ່ອນ, "
                                    "ບໍ່ມີຫຍັງຖືກບັນທຶກຈົນກວ່າຈະຢືນຢັນ."));
    importCard.subtitle->setWordWrap(true);
    col->addWidget(importCard.frame);
    connect(importButton, &QPushButton::clicked, this, [this] { runImport(_state, this); });

    // Where the book is kept: this PC's file or a server's database (takes effect at the next start).
    auto *bookButton = theme::button(tr("ປ່ຽນ…"), theme::Role::Outlined, QStringLiteral("swap_horiz"));
    bookButton->setObjectName(QStringLiteral("bookLocation"));
    Card bookCard = card(QStringLiteral("bookLocationCard"), QStringLiteral("account_balance"), theme::seed,
                         tr("ຖານຂໍ້ມູນ"), bookButton);
    _bookText = bookCard.subtitle;
    _bookText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    col->addWidget(bookCard.frame);
    connect(bookButton, &QPushButton::clicked, this, &SettingsPage::_chooseBook);

    auto *backupButton = theme::button(tr("ສຳຮອງດຽວນີ້"), theme::Role::Filled);
    backupButton->setObjectName(QStringLiteral("backup"));
    Card backup = card(QStringLiteral("backupCard"), QStringLiteral("backup"), theme::seed, tr("ສຳຮອງຖານຂໍ້ມູນ"), backupButton);
    // Set once: another choice of book takes effect only at the next start, so the location cannot
    // change while this page exists.
    backup.subtitle->setText(_state.db->onServer() ? tr("ປຶ້ມບັນຊີຢູ່ເຊີບເວີ: %1").arg(_state.db->dbPath)
                                                   : tr("ໄຟລ໌ຂໍ້ມູນ: %1").arg(_state.db->dbPath));
    backup.subtitle->setTextInteractionFlags(Qt::TextSelectableByMouse);
    _lastBackupText = theme::label(QString(), -1, false, theme::grey);
    _lastBackupText->setObjectName(QStringLiteral("lastBackup"));
    _lastBackupText->setWordWrap(true);
    backup.texts->addWidget(_lastBackupText);
    // Automatic backups: how often, where, how many kept.
    auto *autoRow = new QHBoxLayout;
    autoRow->setSpacing(8);
    autoRow->addWidget(theme::label(tr("ສຳຮອງອັດຕະໂນມັດ:"), -1, false));
    _autoEvery = new QComboBox;
    _autoEvery->setObjectName(QStringLiteral("autoBackupEvery"));
    // Each entry's data is the value stored under auto_backup_every, with an empty one for "off".
    // _redraw() finds the entry to select by this data, so the stored words and these must stay
    // the same.
    _autoEvery->addItem(tr("ປິດ"), QString());
    _autoEvery->addItem(tr("ເມື່ອປິດໂປຣແກຣມ"), QStringLiteral("close"));
    _autoEvery->addItem(tr("ທຸກມື້"), QStringLiteral("daily"));
    _autoEvery->addItem(tr("ທຸກອາທິດ"), QStringLiteral("weekly"));
    autoRow->addWidget(_autoEvery);
    _autoFolder = theme::button(QString(), theme::Role::Text, QStringLiteral("backup"));
    _autoFolder->setObjectName(QStringLiteral("autoBackupFolder"));
    autoRow->addWidget(_autoFolder, 1, Qt::AlignLeft);
    autoRow->addWidget(theme::label(tr("ເກັບໄວ້:"), -1, false));
    _autoKeep = new QSpinBox;
    _autoKeep->setObjectName(QStringLiteral("autoBackupKeep"));
    // The spin box forces values into its range: a stored 500 would be displayed as 100.
    _autoKeep->setRange(1, 100);
    _autoKeep->setSuffix(tr(" ໄຟລ໌"));
    autoRow->addWidget(_autoKeep);
    backup.texts->addLayout(autoRow);
    _autoStatus = theme::label(QString(), -1, false, theme::grey);
    _autoStatus->setObjectName(QStringLiteral("autoBackupStatus"));
    _autoStatus->setWordWrap(true);
    backup.texts->addWidget(_autoStatus);
    // activated reports only choices by the user, so no _drawing test is needed here. The choice
    // is saved first; if it switches automatic backups on and no folder is set yet, the folder is
    // asked for straight away.
    connect(_autoEvery, &QComboBox::activated, this, [this] {
        _saveSetting(QStringLiteral("auto_backup_every"), _autoEvery->currentData().toString());
        if (!_autoEvery->currentData().toString().isEmpty() &&
            _state.db->getConfig(QStringLiteral("auto_backup_dir")).value_or(QString()).isEmpty())
            _pickAutoFolder();
    });
    connect(_autoFolder, &QPushButton::clicked, this, &SettingsPage::_pickAutoFolder);
    // valueChanged also fires when _redraw() sets the stored value. Without the _drawing test that
    // would save the value again and start another redraw from within the first.
    connect(_autoKeep, &QSpinBox::valueChanged, this, [this](int n) {
        if (!_drawing)
            _saveSetting(QStringLiteral("auto_backup_keep"), QString::number(n));
    });
    auto *restoreButton = theme::button(tr("ກູ້ຄືນຈາກໄຟລ໌ສຳຮອງ"), theme::Role::Text, QStringLiteral("upload"));
    restoreButton->setObjectName(QStringLiteral("restore"));
    // Index 2 puts the restore button between the texts and the backup button.
    static_cast<QHBoxLayout *>(backup.frame->layout())->insertWidget(2, restoreButton);
    col->addWidget(backup.frame);

    // Safety copies written before destructive commands, newest first, each with its restore button.
    auto *safety = new QFrame;
    safety->setObjectName(QStringLiteral("safetyCard"));
    safety->setProperty("card", true);
    auto *sv = new QVBoxLayout(safety);
    sv->setContentsMargins(16, 12, 16, 12);
    auto *sHead = new QHBoxLayout;
    auto *sIcon = new QLabel;
    sIcon->setPixmap(theme::icon(QStringLiteral("backup"), theme::seed).pixmap(26, 26));
    sHead->addWidget(sIcon);
    sHead->addWidget(theme::label(tr("ສຳເນົາປ້ອງກັນ (ສ້າງອັດຕະໂນມັດກ່ອນລຶບ ຫຼື ກູ້ຄືນ)"), 1, true), 1);
    sv->addLayout(sHead);
    sHead->addWidget(theme::label(tr("ຂະໜາດລວມສູງສຸດ:"), -1, false));
    _safetyMax = new QSpinBox;
    _safetyMax->setObjectName(QStringLiteral("safetyMaxMb"));
    _safetyMax->setRange(50, 1000000);
    _safetyMax->setSingleStep(100);
    _safetyMax->setSuffix(QStringLiteral(" MB"));
    sHead->addWidget(_safetyMax);
    // Guarded like the number of kept backups, since _redraw() sets this box too.
    connect(_safetyMax, &QSpinBox::valueChanged, this, [this](int mb) {
        if (!_drawing)
            _saveSetting(QStringLiteral("safety_max_mb"), QString::number(mb));
    });
    // Stays empty here; _loadSafetyCopies() fills and refills it.
    _safetyList = new QVBoxLayout;
    _safetyList->setSpacing(4);
    sv->addLayout(_safetyList);
    col->addWidget(safety);

    auto *clearButton = theme::button(tr("ລຶບຂໍ້ມູນ"), theme::Role::Danger);
    clearButton->setObjectName(QStringLiteral("clear"));
    Card clear = card(QStringLiteral("maintenanceCard"), QStringLiteral("delete_sweep"), theme::danger,
                      tr("ລຶບຂໍ້ມູນປີນີ້"), clearButton, true);
    _clearText = clear.subtitle;
    col->addWidget(clear.frame);
    // How long a deletion waits in the bin before it leaves it by itself.
    auto *binButton = theme::button(tr("ເປີດຖັງ"), theme::Role::Outlined, QStringLiteral("delete"));
    binButton->setObjectName(QStringLiteral("openBin"));
    Card binCard = card(QStringLiteral("binCard"), QStringLiteral("delete"), theme::seed, tr("ລາຍການທີ່ລຶບ"), binButton);
    binCard.subtitle->setText(tr("ລາຍການທີ່ລຶບ ແລະ ໄຟລ໌ໃບບິນຂອງມັນ ຢູ່ໃນຖັງຈົນຄົບຈຳນວນວັນນີ້, ແລ້ວຖືກລ້າງອອກເອງ."));
    _binDays = new QSpinBox;
    _binDays->setObjectName(QStringLiteral("binKeepDays"));
    _binDays->setRange(1, 3650);
    _binDays->setSuffix(tr(" ວັນ"));
    binCard.texts->addWidget(_binDays, 0, Qt::AlignLeft);
    // Saved at each step of the box, but not while _redraw() is setting it.
    connect(_binDays, &QSpinBox::valueChanged, this, [this](int days) {
        if (!_drawing)
            _saveSetting(QStringLiteral("bin_keep_days"), QString::number(days));
    });
    connect(binButton, &QPushButton::clicked, this, [this] { BinDialog(_state, this).exec(); });
    col->addWidget(binCard.frame);
    // The amounts above which a movement should carry a receipt (the checks of the books).
    Card checks = card(QStringLiteral("checksCard"), QStringLiteral("fact_check_outlined"), theme::seed,
                       tr("ກວດບັນຊີ: ຍອດທີ່ຕ້ອງມີໃບບິນຄັດຕິດ"), nullptr);
    checks.subtitle->setText(tr("ລາຍການທີ່ມີຈຳນວນເງິນແຕ່ຍອດນີ້ຂຶ້ນໄປ ແຕ່ບໍ່ມີໃບບິນຄັດຕິດ ຈະຖືກລາຍງານ. ວ່າງໄວ້ = ບໍ່ກວດ."));
    auto *limits = new QWidget;
    auto *limitRow = new FlowLayout(limits, 8);
    for (const Currency &c : currencies()) {
        // The object name ends in the currency code, which tells these otherwise equal fields
        // apart.
        auto *field = new AmountField;
        field->setObjectName(QStringLiteral("receiptOver") + c.code);
        field->setMaximumWidth(150);
        // A limit that cannot be read leaves its own field blank and the other currencies are
        // still drawn.
        try {
            field->setText(fmtAmountExact(_state.db->receiptThreshold(c.code)));
        } catch (const std::exception &) {
        }
        // editingFinished comes on Enter and on leaving the field, so it can arrive without any
        // edit; the value is therefore compared with the stored one and written only when it
        // differs. The code is captured by value because the loop variable does not outlive the
        // loop.
        connect(field, &QLineEdit::editingFinished, this, [this, field, code = c.code] {
            const double v = parseNum(field->text());
            // A refused amount stays in the field for the user to correct, and nothing is stored.
            if (!AppDb::isBookableAmount(v) || v < 0) {
                notice::show(this, tr("ຈຳນວນເງິນບໍ່ຖືກຕ້ອງ."));
                return;
            }
            try {
                if (v != _state.db->receiptThreshold(code))
                    _state.db->setReceiptThreshold(code, v);
            } catch (const std::exception &e) {
                notice::error(this, tr("ບັນທຶກ"), e);
            }
        });
        limitRow->addWidget(theme::captioned(c.code, field));
    }
    checks.texts->addWidget(limits);
    col->addWidget(checks.frame);

    // The signature boxes of printed vouchers: captions separated by "|"; the box of who paid or
    // received the money is written "{}" and named by the voucher's kind.
    Card vouchers = card(QStringLiteral("vouchersCard"), QStringLiteral("picture_as_pdf"), theme::seed,
                         tr("ໃບສຳຄັນ: ບ່ອນເຊັນ"), nullptr);
    vouchers.subtitle->setText(tr("ຫົວຂໍ້ຂອງແຕ່ລະບ່ອນເຊັນ ຂັ້ນດ້ວຍ |. {} ແມ່ນ ຜູ້ຈ່າຍເງິນ ຫຼື ຜູ້ຮັບເງິນ ຕາມປະເພດໃບ."));
    auto *captions = new QLineEdit;
    captions->setObjectName(QStringLiteral("voucherSignatures"));
    captions->setPlaceholderText(QStringLiteral("ຜູ້ສະເໜີ | ຜູ້ອະນຸມັດ | {} | ບັນຊີ"));
    try {
        // Stored without spaces around the bar and shown with them: "A|B" appears as "A | B". The
        // handler below trims them away again.
        captions->setText(_state.db->getConfig(QStringLiteral("voucher_signatures")).value_or(QString()).replace(
            QLatin1Char('|'), QStringLiteral(" | ")));
    } catch (const std::exception &) {
    }
    // Blank captions are dropped before counting and storing: " A | | B " is saved as "A|B" and
    // counts as two boxes.
    connect(captions, &QLineEdit::editingFinished, this, [this, captions] {
        QStringList set;
        for (const QString &c : captions->text().split(QLatin1Char('|')))
            if (!c.trimmed().isEmpty())
                set << c.trimmed();
        // Refused as a whole rather than cut to six, so the user decides which captions go. The
        // text stays in the field.
        if (set.size() > 6) {
            notice::show(this, tr("ບ່ອນເຊັນໄດ້ບໍ່ເກີນ 6 ບ່ອນ."));
            return;
        }
        _saveSetting(QStringLiteral("voucher_signatures"), set.join(QLatin1Char('|')));
    });
    vouchers.texts->addWidget(captions);
    col->addWidget(vouchers.frame);
    // The program's version and where its data lives.
    auto *openFolder = theme::button(tr("ເປີດໂຟນເດີຂໍ້ມູນ"), theme::Role::Text, QStringLiteral("open_in_new"));
    openFolder->setObjectName(QStringLiteral("openDataFolder"));
    Card about = card(QStringLiteral("aboutCard"), QStringLiteral("account_balance"), theme::seed,
                      tr("TAVO ZUVA ລຸ້ນ %1").arg(BackupArchive::programVersion()), openFolder);
    // Native separators are for reading only; the button opens the path in Qt's own form.
    about.subtitle->setText(tr("ໂຟນເດີຂໍ້ມູນ: %1").arg(QDir::toNativeSeparators(_state.db->dataDir)));
    about.subtitle->setTextInteractionFlags(Qt::TextSelectableByMouse);
    col->addWidget(about.frame);
    connect(openFolder, &QPushButton::clicked, this, [this] { openOrSay(this, _state.db->dataDir); });
    col->addStretch(1);
    // Done once the host has its layout and cards. The scroll area takes ownership of the host,
    // and with it of every card.
    scroll->setWidget(host);
    outer->addWidget(scroll);

    connect(_passwordButton, &QPushButton::clicked, this, &SettingsPage::_change);
    connect(yearButton, &QPushButton::clicked, this, &SettingsPage::_newYear);
    connect(_recarryButton, &QPushButton::clicked, this, &SettingsPage::_recarryAll);
    connect(_removeYearButton, &QPushButton::clicked, this, &SettingsPage::_removeYear);
    connect(exportButton, &QPushButton::clicked, this, &SettingsPage::_exportYear);
    connect(backupButton, &QPushButton::clicked, this, &SettingsPage::_backup);
    connect(restoreButton, &QPushButton::clicked, this, &SettingsPage::_restore);
    connect(clearButton, &QPushButton::clicked, this, &SettingsPage::_clear);
    connect(&_state, &AppState::changed, this, &SettingsPage::_redraw);
    _redraw();
}

// Reads everything afresh instead of tracking what changed. The config and figure lookups are
// split over several try blocks, so one that fails leaves its card with a default text while the
// rest is still drawn.
void SettingsPage::_redraw() {
    _drawBook();
    _passwordText->setText(_state.hasPassword ? tr("ເປີດໃຊ້ແລ້ວ (ຕ້ອງໃສ່ລະຫັດເມື່ອເປີດ)") : tr("ຍັງບໍ່ຕັ້ງ"));
    _passwordButton->setText(_state.hasPassword ? tr("ແກ້ໄຂ") : tr("ຕັ້ງຄ່າ"));
    QStringList years;
    for (int y : _state.years)
        years << QString::number(y);
    QString yearText = tr("ປີທີ່ມີ: %1   ປະຈຸບັນ: %2").arg(years.join(QStringLiteral(", "))).arg(_state.currentYear);
    // What the year card offers beyond a new year: carried openings that went stale, and taking
    // back an empty working year.
    int stale = 0;
    bool removable = false;
    // Only looked up while the page is seen: carrying a large book's year is read in full.
    if (isVisible()) {
        try {
            stale = int(_state.db->staleCarries(_state.currentYear).size());
            // The last remaining year is never offered for removal, and yearRemovable() is not
            // even asked then.
            removable = _state.years.size() > 1 && _state.db->yearRemovable(_state.currentYear);
        } catch (const std::exception &) {
            // offered again at the next redraw
        }
    }
    // The opening balances of the current year are measured against the closing ones of the year
    // before: with 2025 open, the line names 2024.
    if (stale > 0)
        yearText += QStringLiteral("\n") + tr("ຍອດຍົກມາ %1 ບັນຊີ ບໍ່ກົງກັບຍອດທ້າຍປີ %2").arg(stale).arg(_state.currentYear - 1);
    _yearText->setText(yearText);
    _recarryButton->setVisible(stale > 0);
    _removeYearButton->setText(tr("ເອົາປີ %1 ອອກ").arg(_state.currentYear));
    _removeYearButton->setVisible(removable);
    _excelText->setText(tr("ສົ່ງອອກບັນຊີຂອງປີ %1 ເປັນ Excel").arg(_state.currentYear));
    // The rate each currency has today: what the figures in kip of today use.
    QStringList latest;
    // While the page is hidden the list stays empty and the label falls back to its general
    // sentence; the showEvent() redraw then brings the rates.
    if (isVisible()) {
        try {
            const QString today = Platform::instance().today().toString(Qt::ISODate);
            const QHash<QString, ExchangeRate> on = _state.db->ratesOn(today);
            // Kip is left out because the rates are themselves given in kip per unit. The date
            // shown is the one stored with the rate, and a currency without a rate is named rather
            // than skipped.
            for (const Currency &c : currencies())
                if (c.code != QLatin1String("LAK"))
                    latest << (on.contains(c.code) ? QStringLiteral("1 %1 = %2 ກີບ (%3)")
                                                         .arg(c.code, fmtRate(on[c.code].kipPerUnit),
                                                              QDate::fromString(on[c.code].rateDate, Qt::ISODate)
                                                                  .toString(QStringLiteral("dd/MM/yyyy")))
                                                   : tr("%1: ບໍ່ມີອັດຕາ").arg(c.code));
        } catch (const std::exception &) {
            // shown again at the next redraw
        }
    }
    _ratesText->setText(latest.isEmpty() ? tr("ກີບຕໍ່ 1 ໜ່ວຍຂອງ USD, THB ແລະ CNY: ໃຊ້ສະແດງຕົວເລກເປັນກີບ")
                                         : latest.join(QStringLiteral("   ")));
    _clearText->setText(tr("ລຶບລາຍການທັງໝົດຂອງປີ %1 ແລະ ຕັ້ງຍອດຕົ້ນງວດເປັນ 0, ຍັງເກັບໂຄງສ້າງບໍລິສັດ/ບັນຊີ")
                            .arg(_state.currentYear));
    // When the last backup was written, and whether the last attempt failed.
    QString last, failed;
    try {
        last = _state.db->getConfig(QStringLiteral("last_backup")).value_or(QString());
        failed = _state.db->getConfig(QStringLiteral("last_backup_failed")).value_or(QString());
    } catch (const DbError &) {
        // shown at the next redraw
    }
    // last_backup holds time and path joined by a bar, such as "2024-03-05 14:07|D:/book.zip".
    // Section 0 is the time; everything from section 1 on is the path, so a bar inside the path
    // survives.
    QString backupText = last.isEmpty() ? tr("ຍັງບໍ່ເຄີຍສຳຮອງ")
                                        : tr("ສຳຮອງຫຼ້າສຸດ: %1 → %2").arg(last.section(QLatin1Char('|'), 0, 0),
                                                                         last.section(QLatin1Char('|'), 1));
    if (!failed.isEmpty())
        backupText += QLatin1Char('\n') + tr("ການສຳຮອງເມື່ອ %1 ບໍ່ສຳເລັດ").arg(failed);
    _lastBackupText->setText(backupText);
    // Has to cover every setValue() below, since each may emit valueChanged and so reach the
    // handlers that save. It is lowered again before anything else is drawn.
    _drawing = true;
    QString every, folder, keep, safetyMb, autoLast, autoFailed;
    try {
        every = _state.db->getConfig(QStringLiteral("auto_backup_every")).value_or(QString());
        folder = _state.db->getConfig(QStringLiteral("auto_backup_dir")).value_or(QString());
        keep = _state.db->getConfig(QStringLiteral("auto_backup_keep")).value_or(QString());
        safetyMb = _state.db->getConfig(QStringLiteral("safety_max_mb")).value_or(QString());
        autoLast = _state.db->getConfig(QStringLiteral("last_auto_backup")).value_or(QString());
        autoFailed = _state.db->getConfig(QStringLiteral("last_auto_backup_failed")).value_or(QString());
    } catch (const DbError &) {
    }
    // findData() gives -1 for a value it does not know; qMax turns that into entry 0, "off".
    _autoEvery->setCurrentIndex(qMax(0, _autoEvery->findData(every)));
    _autoFolder->setText(folder.isEmpty() ? tr("ເລືອກໂຟນເດີ…") : folder);
    // A missing, unreadable or non-positive setting converts to 0 or less and falls back to 5
    // files, and in the next line to 2048 MB.
    _autoKeep->setValue(keep.toInt() > 0 ? keep.toInt() : 5);
    _safetyMax->setValue(safetyMb.toInt() > 0 ? safetyMb.toInt() : 2048);
    try {
        _binDays->setValue(_state.db->binKeepDays());
    } catch (const DbError &) {
    }
    _drawing = false;
    // With automatic backups off there is no line about the last one, but a recorded failure is
    // still added below. Only when both are missing is the label hidden.
    QString autoText = every.isEmpty() ? QString()
                       : autoLast.isEmpty() ? tr("ຍັງບໍ່ທັນໄດ້ສຳຮອງອັດຕະໂນມັດ")
                                            : tr("ສຳຮອງອັດຕະໂນມັດຫຼ້າສຸດ: %1").arg(autoLast);
    // Stored as time and reason joined by a bar; only the first bar separates them, so the reason
    // may contain others.
    if (!autoFailed.isEmpty())
        autoText += (autoText.isEmpty() ? QString() : QStringLiteral("\n")) +
                    tr("ສຳຮອງອັດຕະໂນມັດເມື່ອ %1 ບໍ່ສຳເລັດ: %2").arg(autoFailed.section(QLatin1Char('|'), 0, 0),
                                                                   autoFailed.section(QLatin1Char('|'), 1));
    _autoStatus->setText(autoText);
    _autoStatus->setVisible(!autoText.isEmpty());
    // The empty style matters as much as the red one: it takes the colour away once a later backup
    // has succeeded.
    _autoStatus->setStyleSheet(autoFailed.isEmpty() ? QString() : QStringLiteral("color: #C62828;"));
    _lastBackupText->setStyleSheet(failed.isEmpty() ? QString() : QStringLiteral("color: #C62828;"));
    _loadSafetyCopies();
}

// The stale balances and today's rates are skipped while the page is hidden, so they are looked up
// now. Qt already counts the widget as visible when this event arrives, which lets the isVisible()
// tests in _redraw() pass.
void SettingsPage::showEvent(QShowEvent *e) {
    QWidget::showEvent(e);
    _redraw();
}

// The password is checked and stored inside the validator, while the dialog is still open, so a
// mistake can be corrected in place. By the time exec() returns Accepted the new password is
// already in force.
void SettingsPage::_change() {
    const bool hadPassword = _state.hasPassword;
    FormDialog d(this, hadPassword ? tr("ແກ້ໄຂລະຫັດເປີດ") : tr("ຕັ້ງລະຫັດເປີດ"), tr("ບັນທຶກ"));
    d.setObjectName(QStringLiteral("passwordDialog"));
    // Null when no password is set. It is used only where hadPassword is true, or where wrong is,
    // which requires hadPassword.
    QLineEdit *current = hadPassword ? field(d, tr("ລະຫັດປະຈຸບັນ"), QStringLiteral("current"), true) : nullptr;
    QLineEdit *next = field(d, tr("ລະຫັດໃໝ່ (ວ່າງໄວ້ = ຍົກເລີກລະຫັດ)"), QStringLiteral("new"), true);
    QLineEdit *again = field(d, tr("ໃສ່ລະຫັດໃໝ່ອີກຄັ້ງ"), QStringLiteral("again"), true);
    d.setValidator([&] {
        if (next->text() != again->text()) { // a typo here would lock the user out
            d.showError(tr("ລະຫັດໃໝ່ທັງສອງບໍ່ກົງກັນ"));
            again->selectAll();
            again->setFocus();
            return false;
        }
        // A wrong password is no exception, so attempt() alone would report success; the flag
        // carries that case out of the lambda.
        bool wrong = false;
        const bool ok = d.attempt(tr("ປ່ຽນລະຫັດ"), [&] {
            if (hadPassword && !_state.db->verifyPassword(current->text())) {
                wrong = true;
                return;
            }
            _state.db->setPassword(next->text()); // exactly as typed; empty removes it
        });
        if (wrong) {
            d.showError(tr("ລະຫັດປະຈຸບັນຜິດ"));
            current->selectAll();
            current->setFocus();
        }
        return ok && !wrong;
    });
    if (d.exec() != QDialog::Accepted)
        return;
    // Refreshes the flag that the card's text and button depend on. An error here comes after the
    // password was changed and does not undo it.
    try {
        _state.reloadPasswordState();
    } catch (const std::exception &e) {
        notice::error(this, tr("ປ່ຽນລະຫັດ"), e);
        return;
    }
    notice::show(this, tr("ອັປເດດລະຫັດແລ້ວ"));
}

// Creates a year, or carries balances into an existing one again. All questions and the creation
// itself happen in the validator, so a refusal or an error returns the user to the form with the
// typed year still there.
void SettingsPage::_newYear() {
    // One after the last year of the list: 2025 proposes 2026, and an empty list proposes 2024.
    // After 2099 the proposal is 2100, which the range check refuses.
    const int proposal = (_state.years.isEmpty() ? 2023 : _state.years.last()) + 1;
    FormDialog d(this, tr("ສ້າງປີໃໝ່"), tr("ສ້າງ ແລະ ຍົກຍອດ"));
    d.setObjectName(QStringLiteral("yearDialog"));
    QLineEdit *year = field(d, tr("ປີ"), QStringLiteral("year"), false);
    year->setText(QString::number(proposal));
    year->setInputMethodHints(Qt::ImhDigitsOnly);
    year->selectAll();
    year->setFocus(); // typing replaces the proposal; Enter takes it as it is
    auto *note = theme::label(tr("ຈະຍົກຍອດທ້າຍປີຜ່ານມາ ມາເປັນຍອດຕົ້ນງວດຂອງປີໃໝ່ໂດຍອັຕໂນມັດ."), -1, false, theme::grey);
    note->setWordWrap(true);
    d.content()->addWidget(note);
    // Declared outside the validator because the year is needed after the dialog closes; it then
    // holds the value of the accepted attempt.
    int y = 0;
    d.setValidator([&] {
        bool ok = false;
        y = year->text().trimmed().toInt(&ok);
        // The date picker spans 2018-2099: a year outside it can only be a typo, and a created
        // year stays in the list for good.
        if (!ok || y < kFirstNewYear || y > kLastNewYear) {
            d.showError(tr("ປີຕ້ອງເປັນຕົວເລກລະຫວ່າງ %1 ແລະ %2").arg(kFirstNewYear).arg(kLastNewYear));
            year->selectAll();
            year->setFocus();
            return false;
        }
        // An existing year is carried again only when the user agrees to lose what differs.
        if (_state.years.contains(y)) {
            // Counts the openings that a new carry would change. With 0 nothing would be lost, so
            // neither the question nor the safety copy is needed.
            int differing = 0;
            if (!d.attempt(tr("ສ້າງປີໃໝ່"), [&] { differing = _state.db->openingsDifferingFromCarry(y); }))
                return false;
            if (differing > 0 &&
                !confirm(&d, tr("ປີ %1 ມີແລ້ວ").arg(y),
                         tr("ປີ %1 ມີແລ້ວ. ຍອດຕົ້ນງວດ %2 ບັນຊີ ທີ່ຕ່າງຈາກຍອດຍົກມາ ຈະຖືກແທນທີ່ດ້ວຍຍອດທ້າຍປີ %3. ສືບຕໍ່ບໍ?")
                             .arg(y)
                             .arg(differing)
                             .arg(y - 1),
                         tr("ແທນທີ່"), true))
                return false;
            // Comes after the user's consent and before createYear(), so the copy still holds the
            // openings about to be replaced.
            if (differing > 0 && !takeSafetyCopy(&d, *_state.db, QStringLiteral("recarry")))
                return false;
        }
        return d.attempt(tr("ສ້າງປີໃໝ່"), [&] { _state.db->createYear(y); });
    });
    if (d.exec() != QDialog::Accepted)
        return;
    try {
        // The list is refreshed first, so that it already contains the new year when that becomes
        // the current one.
        _state.refreshYears();
        _state.setYear(y);
    } catch (const std::exception &e) {
        notice::error(this, tr("ສ້າງປີໃໝ່"), e);
        return;
    }
    notice::show(this, tr("ສ້າງປີ %1 ແລະ ຍົກຍອດສຳເລັດແລ້ວ").arg(y));
}

// Replaces the current year's stale openings with last year's closing balances. The number is
// looked up again rather than taken from the card, as the book may have changed since it was
// drawn.
void SettingsPage::_recarryAll() {
    const int y = _state.currentYear;
    int stale = 0;
    try {
        stale = int(_state.db->staleCarries(y).size());
    } catch (const std::exception &e) {
        notice::error(this, tr("ຍົກຍອດຄືນໃໝ່"), e);
        return;
    }
    // Nothing differs any more, so there is nothing to ask or to copy.
    if (stale == 0)
        return;
    if (!confirm(this, tr("ຍົກຍອດຄືນໃໝ່"),
                 tr("ຍອດຕົ້ນງວດ %1 ບັນຊີ ຂອງປີ %2 ຈະຖືກແທນທີ່ດ້ວຍຍອດທ້າຍປີ %3. ສືບຕໍ່ບໍ?").arg(stale).arg(y).arg(y - 1),
                 tr("ແທນທີ່"), true))
        return;
    if (!takeSafetyCopy(this, *_state.db, QStringLiteral("recarry")))
        return;
    try {
        _state.db->recarry(y);
    } catch (const std::exception &e) {
        notice::error(this, tr("ຍົກຍອດຄືນໃໝ່"), e);
        return;
    }
    // The re-carry changed the database behind the state's back; notify() makes the listeners read
    // it again, this page among them.
    _state.notify();
    notice::show(this, tr("ຍົກຍອດຄືນໃໝ່ %1 ບັນຊີແລ້ວ").arg(stale));
}

// Works without a safety copy: the button is shown only when yearRemovable() agreed at the last
// redraw, so the year holds no movements or typed openings to keep.
void SettingsPage::_removeYear() {
    const int y = _state.currentYear;
    if (!confirm(this, tr("ເອົາປີ %1 ອອກ").arg(y), tr("ປີ %1 ບໍ່ມີລາຍການ ແລະ ຍອດຕົ້ນງວດທີ່ໃສ່ເອງ. ເອົາອອກຈາກລາຍການປີບໍ?").arg(y),
                 tr("ເອົາອອກ"), true))
        return;
    try {
        // removeYear() answers with the year to go on with. It is set before refreshYears(), so
        // the state does not refresh with the removed year still current.
        const int next = _state.db->removeYear(y);
        _state.currentYear = next;
        _state.refreshYears();
    } catch (const std::exception &e) {
        notice::error(this, tr("ເອົາປີອອກ"), e);
        return;
    }
    notice::show(this, tr("ເອົາປີ %1 ອອກແລ້ວ").arg(y));
}

void SettingsPage::_rates() {
    RatesDialog dialog(*_state.db, this);
    dialog.exec();
    // Done however the dialog was closed, as its result is not looked at.
    _state.notify(); // every figure in kip may read another rate now
    _redraw();
}

void SettingsPage::_exportYear() {
    const int y = _state.currentYear;
    try {
        WorkProgress progress(this, tr("ກຳລັງສົ່ງອອກ Excel…"));
        int sheets = 1;
        // The range spans the whole year, 2025-01-01 to 2025-12-31 for 2025. No path back means
        // the user left the save prompt, which is not an error and gets no notice.
        const auto path = ExcelService::exportWorkbook(*_state.db, savePromptFor(this), y,
                                                       QStringLiteral("%1-01-01").arg(y), QStringLiteral("%1-12-31").arg(y),
                                                       std::nullopt, progress.callback(), &sheets);
        if (path)
            notice::show(this, ExcelService::exportedNotice(*path, sheets));
    } catch (const std::exception &e) {
        notice::error(this, tr("ສົ່ງອອກ Excel"), e);
    }
}

// Writes an archive or a plain database copy to a chosen place and records the outcome in the
// config, from which the backup card takes its line.
void SettingsPage::_backup() {
    // The date comes from Platform, like the page's other uses of today, and only the time from
    // the system clock. This one value serves the file name and both records, so they agree even
    // if the backup takes minutes.
    const QDateTime now(Platform::instance().today(), QTime::currentTime());
    const auto chosen = Platform::instance().saveFile(this, tr("ສຳຮອງຖານຂໍ້ມູນ"), backupName(now), QStringLiteral("zip;db"));
    if (!chosen || chosen->isEmpty())
        return;
    // A name ending in .db asks for the plain copy of the database; anything else is the archive.
    const bool plain = chosen->endsWith(QLatin1String(".db"), Qt::CaseInsensitive);
    // A known ending in any case is kept: "book.DB" and "book.zip" stay as typed, while "book"
    // becomes "book.zip".
    const QString path = plain || chosen->endsWith(QLatin1String(".zip"), Qt::CaseInsensitive) ? *chosen
                                                                                                : *chosen + QStringLiteral(".zip");
    // Tested on the finished name, with the ending added, because that is the file that will be
    // written.
    if (fileops::isProtected(path)) {
        notice::show(this, tr("ບໍ່ສາມາດສຳຮອງໃສ່ໂຟນເດີຂໍ້ມູນຂອງໂປຣແກຣມໄດ້, ກະລຸນາເລືອກບ່ອນອື່ນ (ເຊັ່ນ USB ຫຼື Documents)."));
        return;
    }
    // Declared outside the try block for the notice below. A plain copy leaves it untouched, and
    // its notice names only the path.
    BackupManifest written;
    try {
        // Only the archive writer is handed the cancel flag; the plain copy reports progress
        // alone, hence !plain.
        WorkProgress progress(this, tr("ກຳລັງສຳຮອງ…"), !plain);
        if (plain)
            _state.db->backupTo(path, progress.callback());
        else
            written = BackupArchive::write(*_state.db, path, progress.bytes(), progress.cancelled());
    } catch (const BackupError &e) {
        // A cancelled backup is recorded here as well, so the card shows that the attempt came to
        // nothing until a later one succeeds. Towards the user it differs: a cancel is their own
        // choice and gets a plain notice, not an error.
        _state.db->setConfig(QStringLiteral("last_backup_failed"), now.toString(QStringLiteral("yyyy-MM-dd HH:mm")));
        if (e.kind == BackupError::Cancelled)
            notice::show(this, e.reason());
        else
            notice::error(this, tr("ສຳຮອງຖານຂໍ້ມູນ"), e);
        _redraw();
        return;
    } catch (const std::exception &e) {
        notice::error(this, tr("ສຳຮອງຖານຂໍ້ມູນ"), e);
        return;
    }
    try {
        // The bar between time and path is what _redraw() splits at. Clearing the failure mark
        // afterwards removes the red line of an earlier attempt.
        _state.db->setConfig(QStringLiteral("last_backup"),
                             now.toString(QStringLiteral("yyyy-MM-dd HH:mm")) + QLatin1Char('|') + path);
        _state.db->setConfig(QStringLiteral("last_backup_failed"), QString());
    } catch (const DbError &) {
        // the backup is written; only the card's line misses it
    }
    _redraw();
    // Receipts are counted as packed, without the missing ones: 120 with 3 missing reads 117. When
    // some are missing, up to five names follow, and an ellipsis if there are more.
    QString done = plain ? tr("ສຳຮອງໄປທີ່: %1").arg(path)
                         : tr("ສຳຮອງໄປທີ່: %1 (%2 ລາຍການ, %3 ໃບບິນ)").arg(path, number(written.movements),
                                                                      number(written.receipts - written.missingReceipts));
    // A receipt whose file is gone cannot be packed: it is named, never left out in silence.
    if (written.missingReceipts > 0)
        done += QLatin1Char('\n') + tr("ບໍ່ພົບໄຟລ໌ໃບບິນ %1 ໄຟລ໌: %2")
                                        .arg(written.missingReceipts)
                                        .arg(written.missingNames.mid(0, 5).join(QStringLiteral(", ")) +
                                             (written.missingReceipts > 5 ? QStringLiteral(", …") : QString()));
    notice::show(this, done);
}

// Redraws after a failure too, so the control goes back to the value that is really stored instead
// of keeping the one that was not saved.
void SettingsPage::_saveSetting(const QString &key, const QString &value) {
    try {
        _state.db->setConfig(key, value);
    } catch (const std::exception &e) {
        notice::error(this, tr("ບັນທຶກການຕັ້ງຄ່າ"), e);
    }
    _redraw();
}

// Reached from the folder button and from switching automatic backups on without a folder. Leaving
// the picker stores nothing.
void SettingsPage::_pickAutoFolder() {
    const auto folder = Platform::instance().pickFolder(this, tr("ໂຟນເດີສຳລັບສຳຮອງອັດຕະໂນມັດ"));
    if (!folder) {
        _redraw();
        return;
    }
    // The test takes the path of a file, so a made-up name inside the folder stands in for the
    // backups to come; no such file is created.
    if (fileops::isProtected(QDir(*folder).filePath(QStringLiteral("x.zip")))) {
        notice::show(this, tr("ບໍ່ສາມາດສຳຮອງໃສ່ໂຟນເດີຂໍ້ມູນຂອງໂປຣແກຣມໄດ້, ກະລຸນາເລືອກບ່ອນອື່ນ (ເຊັ່ນ USB ຫຼື Documents)."));
        return;
    }
    _saveSetting(QStringLiteral("auto_backup_dir"), *folder);
}

void SettingsPage::_drawBook() {
    // The saved choice may differ from the open book, as _chooseBook() only writes it down. Two
    // server locations are compared by host, port and database; for a file on this PC only the
    // kind is compared.
    const BookLocation chosen = savedBookLocation();
    QString now = _state.db->onServer() ? tr("ເຊີບເວີ PostgreSQL: %1").arg(_state.db->dbPath)
                                        : tr("ໄຟລ໌ໃນເຄື່ອງນີ້: %1").arg(_state.db->dbPath);
    // dbPath of a server book reads "host:port/database".
    const bool other =
        chosen.server != _state.db->onServer() ||
        (chosen.server && _state.db->dbPath != QStringLiteral("%1:%2/%3").arg(chosen.host, QString::number(chosen.port), chosen.database));
    // The first line keeps naming the book in use now; the second says what the next start will
    // open.
    if (other)
        now += QLatin1Char('\n') + (chosen.server ? tr("ເມື່ອເປີດຄັ້ງຕໍ່ໄປ: ເຊີບເວີ %1").arg(chosen.describe())
                                                  : tr("ເມື່ອເປີດຄັ້ງຕໍ່ໄປ: ໄຟລ໌ໃນເຄື່ອງນີ້"));
    _bookText->setText(now);
}

// Only saves the choice; the open book and its connection stay as they are. The state therefore
// signals nothing, and the card has to be redrawn from here.
void SettingsPage::_chooseBook() {
    BookLocationDialog d(this, savedBookLocation());
    if (d.exec() != QDialog::Accepted)
        return;
    saveBookLocation(d.result());
    _drawBook();
    notice::show(this, tr("ບັນທຶກແລ້ວ: ຈະໃຊ້ເມື່ອເປີດໂປຣແກຣມຄັ້ງຕໍ່ໄປ."));
}

// The picker can return several files, but one restore takes one: the first is used, and an empty
// list means the user cancelled.
void SettingsPage::_restore() {
    const QStringList picked = Platform::instance().openFiles(this, tr("ກູ້ຄືນຈາກໄຟລ໌ສຳຮອງ"), {QStringLiteral("zip"), QStringLiteral("db")});
    if (!picked.isEmpty())
        _restoreFrom(picked.first());
}

// Serves both the file picker and the buttons of the safety copies. Up to the safety copy nothing
// in the book is touched, so leaving at any earlier point has no effect on it.
void SettingsPage::_restoreFrom(const QString &path) {
    // The chosen archive may be a safety copy: the safety copy written below must not prune it.
    const BackupArchive::InUse inUse(path);
    BackupManifest m, now;
    try {
        WorkProgress progress(this, tr("ກຳລັງກວດໄຟລ໌ສຳຮອງ…"), true);
        // The archive is read through before the user is asked anything, so an unusable one is
        // refused here, and its counts can be set beside those of the present book.
        m = BackupArchive::inspect(path, progress.bytes(), progress.cancelled(), _state.db->dataDir);
        now = BackupArchive::countsOf(_state.db->dbPath);
    } catch (const BackupError &e) {
        notice::show(this, e.reason() + QLatin1Char('\n') + QString::fromUtf8(e.what()));
        return;
    }
    // Turns "2024-03-05T14:07:33" into "2024-03-05 14:07": 16 characters reach to the minutes.
    const QString when = m.created.left(16).replace(QLatin1Char('T'), QLatin1Char(' '));
    const QString text = tr("ໄຟລ໌ສຳຮອງ (ຂຽນເມື່ອ %1):\n%2\n\nຂໍ້ມູນປັດຈຸບັນ:\n%3\n\n"
                            "ຂໍ້ມູນປັດຈຸບັນທັງໝົດຈະຖືກແທນທີ່ດ້ວຍໄຟລ໌ສຳຮອງ. ໂປຣແກຣມຈະສຳຮອງຂໍ້ມູນປັດຈຸບັນໄວ້ກ່ອນ.")
                             .arg(when, describe(m), describe(now));
    FormDialog d(this, tr("ກູ້ຄືນຈາກໄຟລ໌ສຳຮອງ"), tr("ກູ້ຄືນ"), true);
    auto *body = new QLabel(text);
    body->setObjectName(QStringLiteral("confirmText"));
    body->setWordWrap(true);
    body->setMinimumWidth(380);
    d.content()->addWidget(body);
    // The password: the one in force now unless the user asks for the backup's.
    QComboBox *password = nullptr;
    // With no password on either side both choices would mean the same, so the box is left out.
    // Otherwise entry 0 is the present state and entry 1 the backup's; the index is read below, so
    // the order matters.
    if (m.hasPassword || now.hasPassword) {
        d.content()->addWidget(theme::label(tr("ລະຫັດຜ່ານຫຼັງກູ້ຄືນ"), -1, false, theme::grey));
        password = new QComboBox;
        password->setObjectName(QStringLiteral("restorePassword"));
        password->addItem(now.hasPassword ? tr("ໃຊ້ລະຫັດຜ່ານປັດຈຸບັນ") : tr("ບໍ່ມີລະຫັດຜ່ານ (ຄືປັດຈຸບັນ)"));
        password->addItem(m.hasPassword ? tr("ໃຊ້ລະຫັດຜ່ານຂອງໄຟລ໌ສຳຮອງ") : tr("ບໍ່ມີລະຫັດຜ່ານ (ຄືໄຟລ໌ສຳຮອງ)"));
        d.content()->addWidget(password);
    }
    if (d.exec() != QDialog::Accepted)
        return;
    RestoreOptions options;
    // Without the box neither side has a password, and keeping the present state is right. The box
    // belongs to the dialog, which is still alive here although closed.
    options.keepCurrentPassword = !password || password->currentIndex() == 0;
    // The last point at which the user can stop: if no copy can be written and they decline to go
    // on without one, the restore does not start.
    if (!takeSafetyCopy(this, *_state.db, QStringLiteral("restore")))
        return;
    try {
        WorkProgress progress(this, tr("ກຳລັງກູ້ຄືນ…"), true);
        BackupArchive::restoreInto(*_state.db, path, progress.bytes(), progress.cancelled(), options);
    } catch (const BackupError &e) {
        notice::show(this, e.reason() + QLatin1Char('\n') + QString::fromUtf8(e.what()));
        return;
    } catch (const std::exception &e) {
        notice::error(this, tr("ກູ້ຄືນ"), e);
        return;
    }
    // The restored book gets the indexes a start would build (an older plain copy may lack them).
    prepareSpeedIndexes(*_state.db, window());
    // The state in memory was loaded from the book just replaced, so it is started afresh, after
    // the indexes are in place.
    _state.boot();
    // Only the first line of the description, the totals, without the list of years.
    notice::show(this, tr("ກູ້ຄືນແລ້ວ: %1").arg(describe(m).section(QLatin1Char('\n'), 0, 0)));
}

// Rebuilds the list from the files in the data folder at every redraw, so copies written or pruned
// in the meantime are reflected.
void SettingsPage::_loadSafetyCopies() {
    // takeAt() only detaches the layout item. The row widget is a child of the card and would stay
    // visible, so both it and the item are deleted by hand.
    while (QLayoutItem *item = _safetyList->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const QList<BackupArchive::SafetyCopy> copies = BackupArchive::safetyCopies(_state.db->dataDir);
    if (copies.isEmpty()) {
        auto *none = theme::label(tr("ຍັງບໍ່ມີ"), -1, false, theme::grey);
        none->setObjectName(QStringLiteral("noSafetyCopies"));
        _safetyList->addWidget(none);
        return;
    }
    for (int i = 0; i < copies.size(); ++i) {
        const BackupArchive::SafetyCopy &c = copies[i];
        auto *row = new QWidget;
        auto *h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        // Below 1 MB the size is in whole KB and never less than 1: 300 bytes show as 1 KB. From
        // there on it has one decimal: 1572864 bytes show as 1.5 MB.
        const QString size = c.size < 1024 * 1024 ? QStringLiteral("%1 KB").arg(qMax<qint64>(1, c.size / 1024))
                                                  : QStringLiteral("%1 MB").arg(double(c.size) / (1024 * 1024), 0, 'f', 1);
        auto *label = theme::label(QStringLiteral("%1 · %2 · %3").arg(c.created, safetyReasonText(c.reason), size), -1, false);
        h->addWidget(label, 1);
        auto *button = theme::button(tr("ກູ້ຄືນ"), theme::Role::Text, QStringLiteral("upload"));
        button->setObjectName(QStringLiteral("restoreSafety%1").arg(i));
        // The path is copied into the button's lambda, because the list of copies is gone by the
        // time the button is clicked.
        const QString path = c.path;
        connect(button, &QPushButton::clicked, this, [this, path] { _restoreFrom(path); });
        h->addWidget(button);
        _safetyList->addWidget(row);
    }
}

// Empties the current year after two separate confirmations. The year is read once at the start,
// so the questions, the copy's tag and the deletion all mean the same one.
void SettingsPage::_clear() {
    const int y = _state.currentYear;
    if (!confirm(this, tr("ລຶບຂໍ້ມູນປີ %1").arg(y),
                 tr("ຈະລຶບ[ລາຍການເຄື່ອນໄຫວທັງໝົດ]ຂອງປີ %1 ແລະ ຕັ້ງ[ຍອດຕົ້ນງວດທັງໝົດ]ໃຫ້ເປັນ 0.\nໂຄງສ້າງບໍລິສັດ ແລະ ບັນຊີ ຍັງຄົງໄວ້.\n\n"
                    "ໂປຣແກຣມຈະເກັບສຳເນົາປ້ອງກັນໄວ້ກ່ອນລຶບ; ກູ້ຄືນໄດ້ຈາກ “ສຳເນົາປ້ອງກັນ” ໃນໜ້າຕັ້ງຄ່າ.")
                     .arg(y),
                 tr("ຮັບຊາບແລ້ວ, ສືບຕໍ່"), true))
        return;
    if (!confirm(this, tr("ຢືນຢັນອີກຄັ້ງ"),
                 tr("ຕ້ອງການລຶບລາຍການ ແລະ ຍອດຕົ້ນງວດທັງໝົດຂອງປີ %1 ແທ້ບໍ? ກູ້ຄືນໄດ້ຈາກ “ສຳເນົາປ້ອງກັນ” ໃນໜ້າຕັ້ງຄ່າ.").arg(y), tr("ຢືນຢັນລຶບ"),
                 true))
        return;
    // The year becomes part of the tag, clear-year-2025 for example, and safetyReasonText() turns
    // the tag into the words shown in the list of copies.
    if (!takeSafetyCopy(this, *_state.db, QStringLiteral("clear-year-%1").arg(y)))
        return;
    try {
        BusyCursor busy;
        // Companies and accounts are kept; only the year's movements and opening balances go. The
        // state is then refreshed and its listeners told, since they still show the old figures.
        _state.db->clearYearData(y);
        _state.refreshYears();
        _state.notify();
    } catch (const std::exception &e) {
        notice::error(this, tr("ລຶບຂໍ້ມູນ"), e);
        return;
    }
    notice::show(this, tr("ລຶບຂໍ້ມູນປີ %1 ແລ້ວ (ຍັງເກັບບໍລິສັດ/ບັນຊີໄວ້)").arg(y));
}
