/*
 * Runs the database check on its own thread while holding writers back, and separately builds
 * missing indexes behind a progress window. The constructor puts a gate on the database and starts
 * the thread; its result comes back through a queued call to _done, which stores it, opens the
 * gate unless damage was found and emits finished. That signal ends the wait of a write held in
 * _gate.
 */
#include "startup_check.h"

#include "app_state.h"
#include "notice.h"
#include "progress.h"
#include "sql.h"
#include "termination.h"

#include <QEventLoop>
#include <QProgressDialog>
#include <QWidget>
#include <atomic>

namespace {
// The check reads through a reader connection of the open book; if none can be had, it opens the
// file itself (and says why it could not run).
std::unique_ptr<sql::Conn> readerOf(AppDb &db) {
    try {
        return db.openReader();
    } catch (const DbError &) {
        return nullptr;
    }
}
} // namespace

StartupCheck::StartupCheck(AppState &state, QWidget *window, Work work)
    : _state(state), _window(window), _check(state.db->dbPath, readerOf(*state.db)) {
    _state.checking = true;
    _state.db->writeGate = [this] { _gate(); };
    _thread = std::thread([this, work = std::move(work)] {
        const QuickCheck::Result r = work ? work(_check) : _check.run();
        // Queued, so _done runs in this object's thread and not in the worker. Qt drops the call
        // if the object is destroyed before it is delivered.
        QMetaObject::invokeMethod(
            this, [this, r] { _done(r); }, Qt::QueuedConnection);
    });
}

// The gate's lambda captures this, so it must not outlive the object. Cancelling comes before the
// join, which would otherwise last as long as the whole check.
StartupCheck::~StartupCheck() {
    _check.cancel();
    if (_thread.joinable())
        _thread.join();
    _state.db->writeGate = nullptr;
}

void StartupCheck::_done(const QuickCheck::Result &result) {
    if (_result)
        return;
    _result = result;
    // Each outcome but Damaged opens the gate, even one that is not Ok; checkFinished gets true
    // for Ok alone.
    if (result.outcome != QuickCheck::Damaged)
        _state.db->writeGate = nullptr;
    _state.checkFinished(result.outcome == QuickCheck::Ok);
    emit finished(result);
}

void StartupCheck::_gate() {
    if (running()) {
        BusyCursor busy;
        if (_window)
            notice::show(_window, tr("ກຳລັງກວດຖານຂໍ້ມູນ…"));
        // Only the check's answer and painting get through meanwhile: a second click on the
        // same button must not start the same save again.
        QEventLoop loop;
        connect(this, &StartupCheck::finished, &loop, &QEventLoop::quit);
        if (running())
            loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    // After a Damaged result the gate stays installed, so later writes skip the wait and end here
    // with the exception.
    if (_result && _result->outcome == QuickCheck::Damaged)
        throw DbError("the database failed its check and is not written to: " +
                      _result->detail.toStdString());
}

void prepareSpeedIndexes(AppDb &db, QWidget *window) {
    if (!db.speedIndexesMissing())
        return;
    QProgressDialog progress(QCoreApplication::translate("StartupCheck", "ກຳລັງກຽມຖານຂໍ້ມູນ…"),
                             QCoreApplication::translate("StartupCheck", "ຍົກເລີກ"), 0, 0, window);
    progress.setWindowTitle(QStringLiteral("TAVO ZUVA"));
    progress.setMinimumWidth(380);
    progress.setWindowModality(Qt::ApplicationModal);
    progress.setMinimumDuration(300);
    progress.setAutoClose(false);
    progress.setAutoReset(false);
    progress.setValue(0); // starts the clock: shown after the minimum duration, unless done by then
    std::atomic<bool> cancelled = false, done = false;
    QEventLoop loop;
    QObject::connect(&progress, &QProgressDialog::canceled, &loop, [&] { cancelled = true; });
    std::string failure;
    std::unique_ptr<sql::Conn> writer;
    try {
        writer = db.openWriter();
    } catch (const DbError &e) {
        failure = e.what();
        // Without a writer the worker returns before it posts quit, so done must already be set or
        // loop.exec would never end.
        done = true;
    }
    std::thread worker([&] {
        if (!writer)
            return;
        try {
            AppDb::buildSpeedIndexes(
                std::move(writer), [&] { return cancelled.load() || termination::requested(); },
                [&](qint64 done, qint64 total) {
                    const int percent = total > 0 ? int(done * 100 / total) : 0;
                    QMetaObject::invokeMethod(
                        &progress,
                        [&progress, percent] {
                            progress.setMaximum(100);
                            progress.setValue(percent);
                        },
                        Qt::QueuedConnection);
                });
        } catch (const DbError &e) {
            failure = e.what();
        }
        // Set before quit is posted: a worker that finishes early makes the caller skip the loop,
        // and one that finishes just after that test still ends the loop through the queued call.
        done = true;
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    if (!done)
        loop.exec();
    // failure is a plain string shared with the worker; it may be read only after the join.
    worker.join();
    const bool skipped = cancelled; // closing the dialog below also says "cancelled"
    progress.close();
    if (!failure.empty() && !skipped)
        qWarning("speed indexes not built: %s", failure.c_str());
}
