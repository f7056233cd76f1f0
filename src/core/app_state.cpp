/*
 * Holds the state the views share and drives the store's clean-up in the background. Calls such as
 * setYear change fields and emit changed(), which also runs _schedulePurge; that starts a one-shot
 * timer when the store has work waiting. The timer runs _purge, which posts one step to the worker
 * thread, and _stepped takes the answer and decides when the next step comes.
 */
#include "app_state.h"

#include "db.h"

#include <QDateTime>
#include <QDebug>

AppState::AppState(AppDb *database, QObject *parent) : QObject(parent), db(database) {
    _purgeTimer.setSingleShot(true);
    connect(&_purgeTimer, &QTimer::timeout, this, &AppState::_purge);
    connect(this, &AppState::changed, this, &AppState::_schedulePurge);
    _worker.setObjectName(QStringLiteral("upkeep"));
    // Functors invoked with this object as context run on the worker's event loop; AppState itself
    // stays on its own thread.
    _workerContext.moveToThread(&_worker);
    _worker.start(QThread::LowPriority);
}

AppState::~AppState() {
    _worker.quit();
    _worker.wait(); // a step under way ends first; its answer, queued to this object, is dropped
}

void AppState::_schedulePurge() {
    // A timer already running is left alone, so a burst of changes gives one step and cannot keep
    // pushing it back.
    if (_purgeTimer.isActive() || _stepping || !db->isOpen() || checking || !_tidyAllowed)
        return;
    try {
        if (db->purgePending() || db->tidyPending())
            _purgeTimer.start(_purgeRetryMs > 0 ? _purgeRetryMs : 500);
    } catch (const DbError &) {
        // Read again at the next change.
    }
}

void AppState::_purge() {
    // Tested again: the store may have closed, or a check begun, since the timer was started.
    if (_stepping || !db->isOpen() || checking || !_tidyAllowed)
        return;
    _stepping = true;
    AppDb *store = db;
    const quint64 writes = db->writeCount();
    QMetaObject::invokeMethod(&_workerContext, [this, store, writes] {
        bool more = false;
        QString error;
        try {
            more = store->backgroundStep();
        } catch (const DbError &e) {
            error = QString::fromUtf8(e.what());
        }
        // Queued back so that _stepping and the timer are touched on this object's thread; a
        // QTimer cannot be started from another.
        QMetaObject::invokeMethod(this, [this, more, error, writes] { _stepped(more, error, writes); },
                                  Qt::QueuedConnection);
    });
}

void AppState::_stepped(bool more, const QString &error, quint64 writesBefore) {
    _stepping = false;
    // The wait doubles with each failure in a row: from 0 it becomes 1000 ms, then 2000, 4000 and
    // so on to 32000, then stays at 60000. A step that succeeds sets it back to 0.
    if (!error.isEmpty()) {
        // Mostly another connection holding the file (a workbook being read): try again later.
        _purgeRetryMs = qBound(1000, _purgeRetryMs * 2, 60000);
        qWarning("purge postponed: %s", qPrintable(error));
        _purgeTimer.start(_purgeRetryMs);
        return;
    }
    _purgeRetryMs = 0;
    if (more) {
        // A short pause between steps: the window's own writes find the file free.
        _purgeTimer.start(10);
        return;
    }
    db->tidyFinished(writesBefore);
    _schedulePurge(); // a write came while the step ran
}

void AppState::checkFinished(bool clean) {
    checking = false;
    _tidyAllowed = clean;
    if (!clean)
        return;
    try {
        if (const int moved = db->sweepOrphanReceipts())
            qWarning("moved %d receipt files that no movement names to deleted-receipts/", moved);
    } catch (const DbError &e) {
        qWarning("receipt sweep skipped: %s", e.what());
    }
    // A try of its own, so that a failed sweep does not keep the bin from being emptied. With 30
    // days to keep, the limit is this moment 30 days ago.
    try {
        // Deletions older than the days set leave the bin, their receipt files with them.
        db->emptyBin(QDateTime::currentDateTime().addDays(-db->binKeepDays()));
    } catch (const DbError &e) {
        qWarning("the bin was not emptied: %s", e.what());
    }
    // Called directly, as no changed() goes out here and the guard turned away requests made
    // during the check.
    _schedulePurge();
}

void AppState::boot() {
    currentYear = db->currentYear();
    years = db->years();
    hasPassword = db->hasPassword();
    locked = hasPassword;
    notify();
}

void AppState::setYear(int year) {
    currentYear = year;
    db->setCurrentYear(year);
    notify();
}

void AppState::lock() {
    if (!hasPassword)
        return;
    locked = true;
    notify();
}

void AppState::unlock() {
    locked = false;
    notify();
}

// Leaves locked as it is, so a password newly set does not shut the session under way.
void AppState::reloadPasswordState() {
    hasPassword = db->hasPassword();
    notify();
}

void AppState::refreshYears() {
    years = db->years();
    notify();
}

void AppState::goToJournal(qint64 companyId, qint64 accountId) {
    jumpCompanyId = companyId;
    jumpAccountId = accountId;
    tabRequest = 1;
    notify();
}

void AppState::goToMovement(qint64 companyId, qint64 accountId, int year, qint64 txnId) {
    jumpCompanyId = companyId;
    jumpAccountId = accountId;
    jumpTxnId = txnId;
    tabRequest = JournalTab;
    if (year != currentYear)
        setYear(year); // tells the listeners once the store has it
    else
        notify();
}

void AppState::goToSearch(const QString &text) {
    searchText = text;
    ++searchSerial;
    tabRequest = SearchTab;
    notify();
}

void AppState::goToSummary() {
    tabRequest = 0;
    notify();
}

void AppState::goToCompanies() {
    tabRequest = 2;
    notify();
}

void AppState::goToReport(const ReportRequest &request) {
    reportRequest = request;
    tabRequest = 3;
    notify();
}

void AppState::consumeJump() {
    jumpCompanyId.reset();
    jumpAccountId.reset();
    jumpTxnId.reset();
}

// -1 is no Page value. Like consumeJump, this emits nothing, so a listener may call it while
// handling changed() without starting another round.
void AppState::clearTabRequest() { tabRequest = -1; }
