// The look shared by every page: seed colour, palette, fonts, button roles and tinted icons.
#pragma once

#include <QColor>
#include <QFrame>
#include <functional>
#include <QIcon>
#include <QString>

class QApplication;
class QPushButton;
class QComboBox;
class QToolButton;
class QLabel;
class QTableView;
class QAbstractItemModel;
class QWidget;

// A frame that reports a left click anywhere on it (rows of lists and tables made of widgets).
class ClickableFrame : public QFrame {
public:
    using QFrame::QFrame;
    std::function<void()> onClick;

protected:
    void mouseReleaseEvent(QMouseEvent *e) override;
};

namespace theme {
inline const QColor seed{0x15, 0x65, 0xC0};
inline const QColor danger{0xC6, 0x28, 0x28};
inline const QColor grey{0x75, 0x75, 0x75};
inline const QColor green{0x2E, 0x7D, 0x32};
inline const QColor lightBand{0xE3, 0xEC, 0xF8};

// Registers the fonts, icons and window icon compiled into the program.
void ensureResources();
// Fusion style, palette from the seed, Noto Sans Lao with Noto Sans for Latin, compact sizes,
// en_US number conventions.
void apply(QApplication &app);
// A Material icon from the resources, drawn in one colour.
QIcon icon(const QString &name, const QColor &color = seed);

enum class Role { Filled, Danger, Outlined, Text };
QPushButton *button(const QString &text, Role role, const QString &iconName = QString());
QToolButton *iconButton(const QString &iconName, const QColor &color, const QString &tooltip);
// A read-only list of whole rows, one selectable at a time: one line per row, the stretch column
// taking the room left, the others at the given widths (0: sharing the room left with it).
QTableView *listTable(const QString &objectName, QAbstractItemModel *model, int stretchColumn,
                      std::initializer_list<int> widths);
// A thin line between parts of a page.
QFrame *divider(Qt::Orientation orientation = Qt::Horizontal);
// A centred progress indicator for a view that is loading.
QWidget *busyIndicator();
QLabel *label(const QString &text, int pointSizeDelta = 0, bool bold = false, const QColor &color = QColor());
// The same look given to a label made elsewhere (an ElidedLabel, say).
void style(QLabel *l, int pointSizeDelta, bool bold, const QColor &color = QColor());
// A drop-down of names that can be long: as wide as about `chars` characters, cut with "…" in the
// box and the list, the whole name as each item's tooltip (call tipItems after filling it).
void nameBox(QComboBox *box, int chars = 28);
void tipItems(QComboBox *box);
// A caption and its field in one piece, so that a wrapping row never leaves the caption alone.
QWidget *captioned(const QString &caption, QWidget *field);
// A widget that is shown and hidden (a message line, an arrow) keeps its room while hidden, so
// that nothing around it jumps.
void keepRoom(QWidget *w);
} // namespace theme
