#include "main_shell.h"

#include "app_state.h"
#include "checks_page.h"
#include "companies_page.h"
#include "db.h"
#include "format.h"
#include "journal_page.h"
#include "notice.h"
#include "reports_page.h"
#include "search_page.h"
#include "settings_page.h"
#include "summary_page.h"
#include "theme.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QShortcut>
#include <QPointer>
#include <QTimer>
#include <QToolButton>

namespace {
struct Destination {
    const char *icon;
    const char *label;
};
const Destination kPages[] = {
    {"dashboard", QT_TRANSLATE_NOOP("MainShell", "ສະຫຼຸບຍອດເຫຼືອ")},
    {"menu_book", QT_TRANSLATE_NOOP("MainShell", "ບັນຊີປະຈຳວັນ")},
    {"business", QT_TRANSLATE_NOOP("MainShell", "ຈັດການບໍລິສັດ")},
    {"bar_chart", QT_TRANSLATE_NOOP("MainShell", "ລາຍງານ")},
    {"settings", QT_TRANSLATE_NOOP("MainShell", "ຕັ້ງຄ່າ")},
    {"fact_check", QT_TRANSLATE_NOOP("MainShell", "ກວດບັນຊີ")},
};
constexpr int kRailPages = int(std::size(kPages));
// The rail's order: the checks sit above the settings, which stay last.
constexpr int kRailOrder[] = {AppState::SummaryTab, AppState::JournalTab, AppState::CompaniesTab,
                              AppState::ReportsTab, AppState::ChecksTab,  AppState::SettingsTab};

} // namespace

MainShell::MainShell(AppState &state, QWidget *parent) : QWidget(parent), _state(state) {
    setObjectName(QStringLiteral("mainShell"));
    auto *root = new QHBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    // Navigation rail
    auto *rail = new QWidget;
    rail->setFixedWidth(112);
    auto *railCol = new QVBoxLayout(rail);
    railCol->setContentsMargins(8, 14, 8, 14);
    railCol->setSpacing(6);
    auto *logo = new QLabel;
    logo->setPixmap(theme::icon(QStringLiteral("account_balance")).pixmap(40, 40));
    logo->setAlignment(Qt::AlignCenter);
    railCol->addWidget(logo);
    auto *name = theme::label(QStringLiteral("TAVO ZUVA"), 0, true);
    name->setAlignment(Qt::AlignCenter);
    railCol->addWidget(name);
    railCol->addSpacing(16);
    _nav = new QButtonGroup(this);
    _nav->setExclusive(true);
    for (int i : kRailOrder) {
        auto *b = new QToolButton;
        b->setObjectName(QStringLiteral("nav%1").arg(i));
        b->setText(tr(kPages[i].label));
        b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        b->setCheckable(true);
        b->setIconSize(QSize(24, 24));
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        b->setMinimumHeight(64);
        b->setCursor(Qt::PointingHandCursor);
        b->setStyleSheet(QStringLiteral(
            "QToolButton { border: none; border-radius: 12px; padding: 6px 2px; font-size: 9pt; }"
            "QToolButton:checked { background: #D6E3F7; font-weight: 600; color: #0D47A1; }"
            "QToolButton:hover:!checked { background: #EEF2F8; }"));
        _nav->addButton(b, i);
        railCol->addWidget(b);
    }
    railCol->addStretch(1);
    root->addWidget(rail);
    root->addWidget(theme::divider(Qt::Vertical));

    // Top bar, divider, page
    auto *right = new QVBoxLayout;
    right->setSpacing(0);
    auto *bar = new QWidget;
    bar->setObjectName(QStringLiteral("topBar"));
    bar->setAutoFillBackground(true);
    QPalette bp = bar->palette();
    bp.setColor(QPalette::Window, theme::seed);
    bp.setColor(QPalette::WindowText, Qt::white);
    bar->setPalette(bp);
    bar->setFixedHeight(52);
    auto *barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(18, 6, 14, 6);
    barRow->addWidget(theme::label(QStringLiteral("TAVO ZUVA"), 3, true, Qt::white));
    barRow->addStretch(1);
    _search = new QLineEdit;
    _search->setObjectName(QStringLiteral("topSearch"));
    _search->setPlaceholderText(tr("ຄົ້ນຫາລາຍການ… (Ctrl+F)"));
    _search->setClearButtonEnabled(true);
    _search->addAction(theme::icon(QStringLiteral("search"), theme::grey), QLineEdit::LeadingPosition);
    _search->setMinimumWidth(180);
    _search->setMaximumWidth(320);
    _search->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    barRow->addWidget(_search, 2);
    barRow->addSpacing(12);
    barRow->addWidget(theme::label(tr("ປີ:"), 0, false, Qt::white));
    _year = new QComboBox;
    _year->setObjectName(QStringLiteral("yearCombo"));
    _year->setMinimumWidth(110);
    barRow->addWidget(_year);
    _lock = theme::iconButton(QStringLiteral("lock"), Qt::white, tr("ລັອກ"));
    _lock->setObjectName(QStringLiteral("lockButton"));
    _lock->setStyleSheet(QStringLiteral("QToolButton:hover { background: rgba(255,255,255,40); }"));
    barRow->addWidget(_lock);
    right->addWidget(bar);
    right->addWidget(theme::divider());
    _pageHost = new QVBoxLayout;
    _pageHost->setContentsMargins(0, 0, 0, 0);
    right->addLayout(_pageHost, 1);
    root->addLayout(right, 1);

    connect(_nav, &QButtonGroup::idClicked, this, &MainShell::select);
    connect(_year, &QComboBox::activated, this, [this](int i) {
        const int year = _year->itemData(i).toInt();
        try {
            _state.setYear(year);
        } catch (const std::exception &e) {
            notice::error(this, tr("ປ່ຽນປີ"), e);
        }
    });
    connect(_lock, &QToolButton::clicked, this, [this] { _state.lock(); });
    connect(_search, &QLineEdit::returnPressed, this, [this] {
        if (AppDb::searchable(_search->text()))
            _state.goToSearch(_search->text());
    });
    // Ctrl+F from anywhere in the window: to the search field, its text selected.
    auto *find = new QShortcut(QKeySequence::Find, this);
    find->setContext(Qt::WindowShortcut);
    connect(find, &QShortcut::activated, this, [this] {
        _search->setFocus(Qt::ShortcutFocusReason);
        _search->selectAll();
    });
    // Ctrl+Z and Ctrl+Shift+Z from the window: a text field with the focus keeps them for its text.
    auto *undo = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z), this);
    undo->setContext(Qt::WindowShortcut);
    connect(undo, &QShortcut::activated, this, [this] { takeBack(false); });
    auto *redo = new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), this);
    redo->setContext(Qt::WindowShortcut);
    connect(redo, &QShortcut::activated, this, [this] { takeBack(true); });
    try {
        _seenChange = _state.db->lastChangeId();
    } catch (const std::exception &) {
    }
    connect(&_state, &AppState::changed, this, &MainShell::_onState);

    select(0);
    _refreshTopBar();
    _onState();
}

void MainShell::select(int index) {
    if (index == _index && _page)
        return;
    _index = index;
    if (QAbstractButton *b = _nav->button(index)) {
        b->setChecked(true);
    } else if (QAbstractButton *checked = _nav->checkedButton()) { // the search: no rail page is current
        _nav->setExclusive(false);
        checked->setChecked(false);
        _nav->setExclusive(true);
    }
    for (int i = 0; i < kRailPages; ++i)
        _nav->button(i)->setIcon(
            theme::icon(QString::fromLatin1(kPages[i].icon) + (i == index ? QString() : QStringLiteral("_outlined")),
                        i == index ? theme::seed : QColor(0x44, 0x47, 0x4E)));
    if (_page) {
        _pageHost->removeWidget(_page);
        _page->hide(); // and it no longer answers the state's news as if it were shown
        _page->deleteLater(); // the page left behind loses everything it held
        _page->hide();
    }
    switch (index) {
    case 0: _page = new SummaryPage(_state); break;
    case 1: _page = new JournalPage(_state); break;
    case 2: _page = new CompaniesPage(_state); break;
    case 3: _page = new ReportsPage(_state); break;
    case AppState::ChecksTab: _page = new ChecksPage(_state); break;
    case AppState::SearchTab: _page = new SearchPage(_state); break;
    default: _page = new SettingsPage(_state); break;
    }
    _pageHost->addWidget(_page);
}

void MainShell::_refreshTopBar() {
    _year->blockSignals(true);
    _year->clear();
    for (int y : _state.years)
        _year->addItem(tr("ປີ %1").arg(y), y);
    _year->setCurrentIndex(_year->findData(_state.currentYear));
    _year->blockSignals(false);
    _lock->setVisible(_state.hasPassword);
}

QString MainShell::_describe(const HistoryEntry &e) const {
    const QVariantMap &values = e.after.isEmpty() ? e.before : e.after;
    if (e.item == QLatin1String("opening"))
        return tr("ຍອດຍົກມາ %1").arg(e.year);
    if (e.item == QLatin1String("receipt"))
        return (e.kind == HistoryEntry::Added ? tr("ແນບໃບບິນ %1") : tr("ລຶບໃບບິນ %1"))
            .arg(values.value(QStringLiteral("file")).toString());
    const QString what = e.kind == HistoryEntry::Added     ? tr("ເພີ່ມລາຍການ")
                         : e.kind == HistoryEntry::Deleted ? tr("ລຶບລາຍການ")
                                                           : tr("ແກ້ໄຂລາຍການ");
    QString description = values.value(QStringLiteral("description")).toString();
    if (description.size() > 40)
        description = description.left(39) + QChar(0x2026);
    return QStringLiteral("%1 %2 %3").arg(what, fmtShownDate(values.value(QStringLiteral("date")).toString()), description).trimmed();
}

void MainShell::takeBack(bool redo) {
    std::optional<HistoryEntry> what;
    AppDb::UndoOutcome outcome = AppDb::UndoOutcome::Nothing;
    try {
        what = _state.db->nextToUndo(redo);
        outcome = redo ? _state.db->redo() : _state.db->undo();
        _seenChange = _state.db->lastChangeId();
    } catch (const std::exception &e) {
        notice::error(this, redo ? tr("ເຮັດຄືນ") : tr("ຍົກເລີກ"), e);
        return;
    }
    if (outcome == AppDb::UndoOutcome::Nothing) {
        notice::show(this, redo ? tr("ບໍ່ມີຫຍັງໃຫ້ເຮັດຄືນ") : tr("ບໍ່ມີຫຍັງໃຫ້ຍົກເລີກ"));
        return;
    }
    const QString described = what ? _describe(*what) : QString();
    if (outcome == AppDb::UndoOutcome::Conflict) {
        // Its rows gone (a year cleared, an account deleted since) or its item changed since.
        notice::show(this, what ? tr("ຍົກເລີກບໍ່ໄດ້: %1 ຖືກປ່ຽນແປງອີກຕັ້ງແຕ່ນັ້ນ; ບໍ່ມີຫຍັງປ່ຽນແປງ.").arg(described)
                                : tr("ຍົກເລີກບໍ່ໄດ້: ການປ່ຽນແປງນັ້ນບໍ່ມີໃນປຶ້ມບັນຊີແລ້ວ."));
        return;
    }
    ++_state.dataSerial;
    // Where it happened: the movement (or the account of an opening) in the journal.
    std::optional<Account> account;
    try {
        for (const Account &a : _state.db->allAccounts())
            if (what && a.id == what->accountId)
                account = a;
    } catch (const std::exception &) {
    }
    if (account && what)
        _state.goToMovement(account->companyId, account->id, what->year,
                            what->item == QLatin1String("opening") ? 0 : what->itemId);
    else
        _state.notify();
    notice::offer(this, (redo ? tr("ເຮັດຄືນແລ້ວ: %1") : tr("ຍົກເລີກແລ້ວ: %1")).arg(described),
                  redo ? tr("ຍົກເລີກ") : tr("ເຮັດຄືນ"),
                  [self = QPointer<MainShell>(this), redo] { // the notice may outlive this shell (a lock)
                      if (self)
                          self->takeBack(!redo);
                  },
                  true);
}

void MainShell::_onState() {
    // A change just made: its notice offers to take it back.
    try {
        const qint64 last = _state.db->lastChangeId();
        if (last != _seenChange) {
            _seenChange = last;
            if (const std::optional<HistoryEntry> e = last ? _state.db->nextToUndo() : std::nullopt)
                notice::offer(this, tr("ບັນທຶກແລ້ວ: %1").arg(_describe(*e)), tr("ຍົກເລີກ"),
                              [self = QPointer<MainShell>(this)] {
                                  if (self)
                                      self->takeBack(false);
                              });
        }
    } catch (const std::exception &) {
    }
    _refreshTopBar();
    const int request = _state.tabRequest;
    if (request >= 0 && request != _index) {
        _state.clearTabRequest();
        // After the current frame, and only while this shell exists.
        QTimer::singleShot(0, this, [this, request] { select(request); });
    }
}
