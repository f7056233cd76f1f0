/*
 * Keeps exactly one child view that matches the lock state. Each change signal leads to _choose,
 * which swaps the view only when the lock flag has flipped.
 */
#include "app_root.h"

#include "app_state.h"
#include "lock_page.h"
#include "main_shell.h"

#include <QVBoxLayout>

App::App(AppState &state, QWidget *parent) : QWidget(parent), _state(state) {
    setObjectName(QStringLiteral("app"));
    _layout = new QVBoxLayout(this);
    _layout->setContentsMargins(0, 0, 0, 0);
    connect(&_state, &AppState::changed, this, &App::_choose);
    _choose();
}

void App::_choose() {
    // Other state changes also arrive here; rebuilding then would discard the open page.
    if (_view && _showingLock == _state.locked)
        return;
    if (_view) {
        _layout->removeWidget(_view);
        _view->hide();
        _view->deleteLater(); // locking discards the shell and all its pages held
    }
    _showingLock = _state.locked;
    if (_showingLock)
        _view = new LockPage(_state);
    else
        _view = new MainShell(_state);
    _layout->addWidget(_view);
    _view->show();
}
