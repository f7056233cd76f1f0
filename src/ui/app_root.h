// The root view: the lock screen while the program is locked, the main shell otherwise.
#pragma once

#include <QWidget>

class AppState;
class QVBoxLayout;

class App : public QWidget {
    Q_OBJECT
public:
    explicit App(AppState &state, QWidget *parent = nullptr);
    QWidget *view() const { return _view; }

private:
    void _choose();
    AppState &_state;
    QVBoxLayout *_layout;
    QWidget *_view = nullptr;
    bool _showingLock = false;
};
