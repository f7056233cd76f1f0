// The whole-file check at start-up, beside the running window. While it reads, every command that
// writes waits for it (wait cursor and a notice) instead of failing on its read lock; the purge of
// deleted accounts and the sweep of left-over receipt files start only after a clean result.
#pragma once

#include "db.h"

#include <QObject>
#include <QPointer>
#include <functional>
#include <optional>
#include <thread>

class AppState;
class QWidget;

class StartupCheck : public QObject {
    Q_OBJECT
public:
    // The check to run; tests pass one that holds the file longer.
    using Work = std::function<QuickCheck::Result(QuickCheck &)>;
    // Starts checking state.db's file on a thread and installs the write gate. window shows the
    // waiting notice.
    StartupCheck(AppState &state, QWidget *window, Work work = {});
    // Cancels a running check (the engine stops its statement), waits for its thread and removes the gate.
    ~StartupCheck() override;
    bool running() const { return !_result.has_value(); }
    std::optional<QuickCheck::Result> result() const { return _result; }
    void cancel() { _check.cancel(); }

signals:
    void finished(const QuickCheck::Result &result);

private:
    void _done(const QuickCheck::Result &result);
    void _gate();
    AppState &_state;
    QPointer<QWidget> _window;
    QuickCheck _check;
    std::optional<QuickCheck::Result> _result;
    std::thread _thread;
};

// Builds the store's missing extra indexes (an older or imported book) on a thread while the window
// stays painted; a progress window appears when it takes a while, and its cancel button leaves
// them for the next start (every page works without them, only slower). Returns once done or
// cancelled; a failure is logged and the program goes on.
void prepareSpeedIndexes(AppDb &db, QWidget *window);
