// The frame of the unlocked program: navigation rail, top bar with the year selector and the lock
// button, and the selected page. Only the selected page exists; choosing another replaces it.
#pragma once

#include <QWidget>

#include "models.h"

class AppState;
class QButtonGroup;
class QComboBox;
class QLineEdit;
class QToolButton;
class QVBoxLayout;

class MainShell : public QWidget {
    Q_OBJECT
public:
    explicit MainShell(AppState &state, QWidget *parent = nullptr);
    int selectedIndex() const { return _index; }
    QWidget *page() const { return _page; }
    QLineEdit *searchField() const { return _search; }
    void select(int index);
    // Ctrl+Z / Ctrl+Shift+Z: takes the last change back (or makes it again), shows where.
    void takeBack(bool redo);

private:
    void _onState();
    void _refreshTopBar();
    // "ເພີ່ມລາຍການ: …", what a change did, for its notice.
    QString _describe(const HistoryEntry &e) const;
    qint64 _seenChange = 0; // the newest change a notice offered to take back
    AppState &_state;
    int _index = -1;
    QWidget *_page = nullptr;
    QVBoxLayout *_pageHost;
    QButtonGroup *_nav;
    QComboBox *_year;
    QToolButton *_lock;
    QLineEdit *_search;
};
