/*
 * Sets the application-wide look and builds the small widgets that pages are made of. apply() runs
 * on the QApplication and sets style, locale, translator, fonts, palette and style sheet. The
 * builders below it then tag their widgets with a "role" property that the sheet's selectors
 * match, so a role's look is written in one place. Icons are tinted from SVG resources and cached
 * per name and colour. The builders return widgets without a parent: the caller puts them in a
 * layout or otherwise takes ownership.
 */
#include "theme.h"

#include <QApplication>
#include <QFile>
#include <QFontDatabase>
#include <QHash>
#include <QHeaderView>
#include <QLabel>
#include <QTableView>
#include <QLocale>
#include <QMouseEvent>
#include <QProgressBar>
#include <QVBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QTranslator>
#include <QHBoxLayout>
#include <QAbstractItemView>
#include <QComboBox>
#include <QDialog>
#include <QTimer>
#include <QScreen>
#include <QStyleFactory>
#include <QSvgRenderer>
#include <QToolButton>

// Resources of a static library are registered by hand, once.
static void initAssets() { Q_INIT_RESOURCE(assets); }

// The base handler still runs after the callback, so onClick must not delete the frame directly;
// deleteLater() is fine. Other buttons, or an unset onClick, go straight to QFrame.
void ClickableFrame::mouseReleaseEvent(QMouseEvent *e) {
    if (e->button() == Qt::LeftButton && onClick)
        onClick();
    QFrame::mouseReleaseEvent(e);
}

namespace {
// A window manager may leave the keyboard nowhere once a dialog closes (openbox gives it to the
// root window after a confirmation): the window the dialog came from takes it back, so that the
// next key (Ctrl+Z right after a deletion) reaches the program.
class FocusBack : public QObject {
public:
    using QObject::QObject;
    // Installed on the application, so it sees the events of other objects too, and the Hide test
    // comes first to keep that cheap.
    bool eventFilter(QObject *watched, QEvent *e) override {
        if (e->type() == QEvent::Hide) {
            auto *dialog = qobject_cast<QDialog *>(watched);
            // The parent may be a widget deep inside a page, so window() climbs to the top-level
            // window, the one that can be activated. A dialog without a parent gives nullptr and
            // nothing is done.
            QWidget *back = dialog && dialog->isWindow() && dialog->parentWidget() ? dialog->parentWidget()->window()
                                                                                 : nullptr;
            // The zero timer waits until the hide has been handled and control is back in the
            // event loop. With back as context, the call is dropped if that window is destroyed in
            // the meantime.
            if (back)
                QTimer::singleShot(0, back, [back] {
                    // If another window of the program is already active, such as a second dialog
                    // opened at once, it keeps the keyboard.
                    if (!QApplication::activeWindow() && back->isVisible())
                        back->activateWindow();
                });
        }
        // False lets the event go on to its target; true would swallow it.
        return false;
    }
};
} // namespace

namespace theme {

void ensureResources() {
    // The comma expression gives the void call a value, so a static can hold it and the
    // registration runs only on the first call. Both apply() and icon() come through here, so
    // either may be first.
    static const bool once = (initAssets(), true);
    Q_UNUSED(once);
}

void apply(QApplication &app) {
    ensureResources();
    static FocusBack *focusBack = nullptr;
    if (!focusBack) {
        focusBack = new FocusBack(&app);
        app.installEventFilter(focusBack);
    }
    app.setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    // Code that formats through a default QLocale then writes 21,450.5, whatever the system's
    // language.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // Qt's own dialogs and menus in Lao ("ເບິ່ງໃນ:", "ຊື່ໄຟລ໌:", "ບັນທຶກ", "ຍົກເລີກ", …).
    static QTranslator qtTexts;
    // A loaded translator is no longer empty, so a second apply() doesn't install it twice. If
    // loading fails, Qt's texts stay untranslated.
    if (qtTexts.isEmpty() && qtTexts.load(QStringLiteral(":/i18n/qt_lo.qm")))
        QCoreApplication::installTranslator(&qtTexts);
    for (const char *f : {":/fonts/NotoSansLao-Regular.ttf", ":/fonts/NotoSansLao-Bold.ttf",
                          ":/fonts/NotoSans-Regular.ttf", ":/fonts/NotoSans-Bold.ttf"})
        QFontDatabase::addApplicationFont(QString::fromLatin1(f));
    QFont font(QStringLiteral("Noto Sans Lao"));
    font.setFamilies({QStringLiteral("Noto Sans Lao"), QStringLiteral("Noto Sans")});
    font.setPointSize(10);
    app.setFont(font);

    // No colour group is given, so each colour holds for active, inactive and disabled widgets
    // alike: a selected row stays blue when its window loses the focus.
    QPalette p;
    p.setColor(QPalette::Window, QColor(0xF7, 0xF9, 0xFC));
    p.setColor(QPalette::WindowText, QColor(0x1A, 0x1C, 0x1E));
    p.setColor(QPalette::Base, Qt::white);
    p.setColor(QPalette::AlternateBase, QColor(0xF1, 0xF4, 0xF9));
    p.setColor(QPalette::Text, QColor(0x1A, 0x1C, 0x1E));
    p.setColor(QPalette::Button, QColor(0xEE, 0xF2, 0xF8));
    p.setColor(QPalette::ButtonText, QColor(0x1A, 0x1C, 0x1E));
    p.setColor(QPalette::Highlight, seed);
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Link, seed);
    p.setColor(QPalette::ToolTipBase, QColor(0x32, 0x32, 0x32));
    p.setColor(QPalette::ToolTipText, Qt::white);
    p.setColor(QPalette::PlaceholderText, grey);
    app.setPalette(p);
    // The sheet spells out its colours: #1565C0 is seed and #C62828 is danger, so a change to
    // either constant has to be made here as well.
    app.setStyleSheet(QStringLiteral(
        "QPushButton[role=\"filled\"] { background: #1565C0; color: white; border: none; border-radius: 16px;"
        "  padding: 6px 16px; font-weight: 600; }"
        "QPushButton[role=\"filled\"]:hover { background: #1976D2; }"
        "QPushButton[role=\"filled\"]:disabled { background: #C7CED8; color: #F5F5F5; }"
        "QPushButton[role=\"danger\"] { background: #C62828; color: white; border: none; border-radius: 16px;"
        "  padding: 6px 16px; font-weight: 600; }"
        "QPushButton[role=\"outlined\"] { background: transparent; color: #1565C0; border: 1px solid #90A4BE;"
        "  border-radius: 16px; padding: 5px 14px; }"
        "QPushButton[role=\"outlined\"]:hover, QPushButton[role=\"text\"]:hover { background: #E3ECF8; }"
        "QPushButton[role=\"text\"] { background: transparent; color: #1565C0; border: none; padding: 6px 12px; }"
        "QToolButton[role=\"icon\"] { border: none; padding: 3px; border-radius: 14px; }"
        "QToolButton[role=\"icon\"]:hover { background: #E3ECF8; }"
        "QLineEdit, QPlainTextEdit, QComboBox { border: 1px solid #90A4BE; border-radius: 4px; padding: 4px 6px;"
        "  background: white; }"
        "QLineEdit:focus, QPlainTextEdit:focus { border: 2px solid #1565C0; }"
        // With a style sheet on QComboBox, Fusion draws the popup menu-style: only this rule reaches
        // the highlighted item (white on white otherwise).
        "QComboBox::item:selected { background: #1565C0; color: white; }"
        // The button Enter presses: a ring, so the keyboard user sees it.
        "QPushButton[role=\"filled\"]:default, QPushButton[role=\"danger\"]:default { border: 2px solid #0D47A1; }"
        "QPushButton[role=\"text\"]:default, QPushButton[role=\"outlined\"]:default { border: 2px solid #90A4BE; }"
        // The button the keyboard is on: an amber ring that shows on blue and red as on white.
        "QPushButton:focus { border: 3px solid #FFB300; }"
        "QToolButton:focus { border: 2px solid #FFB300; border-radius: 14px; }"
        "QFrame[card=\"true\"] { background: white; border: 1px solid #DDE3EA; border-radius: 10px; }"
        "QHeaderView::section { background: #E3ECF8; border: none; border-bottom: 1px solid #C9D6E8;"
        "  padding: 6px; font-weight: 600; }"));
}

QIcon icon(const QString &name, const QColor &color) {
    ensureResources();
    static QHash<QString, QIcon> cache;
    // The colour is part of the key, so one icon in white and in blue makes two entries; HexArgb
    // also keeps apart colours that differ only in alpha.
    const QString key = name + color.name(QColor::HexArgb);
    if (auto it = cache.find(key); it != cache.end())
        return *it;
    QSvgRenderer svg(QStringLiteral(":/icons/%1.svg").arg(name));
    QIcon result;
    // Several sizes let QIcon scale down instead of up: a 20 pixel request on a normal-density
    // screen is served from the 24 pixel one.
    for (int size : {16, 24, 32, 48, 96}) {
        QPixmap pm(size, size);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        svg.render(&p);
        // SourceIn keeps the alpha already drawn and replaces the colour: a half-covered edge
        // pixel becomes the tint at half strength, so edges stay smooth and the SVG's own colours
        // don't matter.
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(pm.rect(), color);
        p.end();
        result.addPixmap(pm);
    }
    cache.insert(key, result);
    return result;
}

QPushButton *button(const QString &text, Role role, const QString &iconName) {
    auto *b = new QPushButton(text);
    // Indexed by the value of Role, so the order must follow the enum: Role::Danger is 1 and gives
    // "danger". A new role needs an entry here and rules in the style sheet.
    static const char *roles[] = {"filled", "danger", "outlined", "text"};
    b->setProperty("role", QString::fromLatin1(roles[int(role)]));
    // Inside a QDialog push buttons are auto-default, and Enter would press whichever has the
    // focus. With this off, Enter goes to the button explicitly made the default.
    b->setAutoDefault(false);
    b->setCursor(Qt::PointingHandCursor);
    if (!iconName.isEmpty()) {
        const QColor c = role == Role::Filled || role == Role::Danger ? QColor(Qt::white) : seed;
        b->setIcon(icon(iconName, c));
    }
    return b;
}

QToolButton *iconButton(const QString &iconName, const QColor &color, const QString &tooltip) {
    auto *b = new QToolButton;
    b->setProperty("role", QStringLiteral("icon"));
    b->setIcon(icon(iconName, color));
    b->setIconSize(QSize(20, 20));
    b->setToolTip(tooltip);
    b->setCursor(Qt::PointingHandCursor);
    b->setAutoRaise(true);
    return b;
}

QTableView *listTable(const QString &objectName, QAbstractItemModel *model, int stretchColumn,
                      std::initializer_list<int> widths) {
    auto *table = new QTableView;
    table->setObjectName(objectName);
    // The header has sections only once a model is set, so this precedes the resize modes and
    // widths. The model must already have the stretch column and those given widths, and the view
    // doesn't own it.
    table->setModel(model);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setAlternatingRowColors(true);
    table->setShowGrid(false);
    table->setWordWrap(false);
    table->verticalHeader()->hide();
    table->verticalHeader()->setDefaultSectionSize(table->fontMetrics().lineSpacing() + 14);
    QHeaderView *h = table->horizontalHeader();
    h->setSectionResizeMode(QHeaderView::Interactive);
    // Has to follow the call for all sections, which would otherwise set this column back to
    // Interactive.
    h->setSectionResizeMode(stretchColumn, QHeaderView::Stretch);
    h->setMinimumSectionSize(40);
    // Columns given 0 share the width left with the stretched one (names and texts give way to a
    // narrow window; dates and figures keep their widths).
    int c = 0;
    // Widths go to columns from the left: {90, 0, 120} with stretch column 3 fixes columns 0 and
    // 2, while 1 and 3 share the rest. Columns beyond the list keep the default width.
    for (int w : widths) {
        if (w)
            table->setColumnWidth(c, w);
        else
            h->setSectionResizeMode(c, QHeaderView::Stretch);
        ++c;
    }
    return table;
}

QFrame *divider(Qt::Orientation orientation) {
    auto *f = new QFrame;
    f->setFrameShape(orientation == Qt::Horizontal ? QFrame::HLine : QFrame::VLine);
    f->setStyleSheet(QStringLiteral("color: #DDE3EA;"));
    return f;
}

QWidget *busyIndicator() {
    auto *host = new QWidget;
    auto *col = new QVBoxLayout(host);
    auto *bar = new QProgressBar;
    // An empty range makes the bar show movement instead of a percentage.
    bar->setRange(0, 0);
    bar->setMaximumWidth(240);
    col->addWidget(bar, 0, Qt::AlignCenter);
    return host;
}

QLabel *label(const QString &text, int pointSizeDelta, bool bold, const QColor &color) {
    auto *l = new QLabel(text);
    style(l, pointSizeDelta, bold, color);
    return l;
}

// The delta is added to the label's present size, so repeated calls add up: 10 points with +2
// gives 12, and the same call again 14. An invalid colour leaves the palette alone.
void style(QLabel *l, int pointSizeDelta, bool bold, const QColor &color) {
    QFont f = l->font();
    f.setPointSize(f.pointSize() + pointSizeDelta);
    f.setBold(bold);
    l->setFont(f);
    if (color.isValid()) {
        QPalette p = l->palette();
        p.setColor(QPalette::WindowText, color);
        l->setPalette(p);
    }
}

} // namespace theme

namespace theme {
void nameBox(QComboBox *box, int chars) {
    // The width follows the character count below, not the longest item, so a long name can't
    // widen the page.
    box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    box->setMinimumContentsLength(chars);
    box->view()->setTextElideMode(Qt::ElideRight);
}

// Works on the items present now, so it is called again after the box is refilled.
void tipItems(QComboBox *box) {
    int widest = 0;
    const QFontMetrics fm(box->view()->font());
    for (int i = 0; i < box->count(); ++i) {
        box->setItemData(i, box->itemText(i), Qt::ToolTipRole);
        widest = qMax(widest, fm.horizontalAdvance(box->itemText(i)));
    }
    // The open list shows whole names as far as the screen allows (cut names end in "…", never
    // in the middle of a word), whatever the width of the closed box.
    const QScreen *screen = box->screen();
    // Nine tenths of the available width: 1366 pixels give a limit of 1229. A widest name of 400
    // then asks for 448, while one of 1300 is held at 1229.
    const int limit = screen ? screen->availableGeometry().width() * 9 / 10 : 1200;
    box->view()->setMinimumWidth(qMin(widest + 48, limit));
}

void keepRoom(QWidget *w) {
    // sizePolicy() returns a copy, so the changed policy has to be set back; the widget's other
    // size rules stay as they were.
    QSizePolicy keep = w->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    w->setSizePolicy(keep);
}

// The layout makes field a child of the returned widget, so hiding or deleting that widget takes
// the field with it.
QWidget *captioned(const QString &caption, QWidget *field) {
    auto *w = new QWidget;
    auto *h = new QHBoxLayout(w);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(6);
    h->addWidget(new QLabel(caption));
    h->addWidget(field);
    return w;
}
} // namespace theme
