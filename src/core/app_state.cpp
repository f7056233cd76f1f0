#include "app_state.h"

#include "db.h"

#include <QDebug>

AppState::AppState(AppDb *database, QObject *parent) : QObject(parent), db(database) {
    _purgeTimer.setSingleShot(true);
    connect(&_purgeTimer, &QTimer::timeout, this, &AppState::_purge);
    connect(this, &AppState::changed, this, &AppState::_schedulePurge);
}

void AppState::_schedulePurge() {
    if (_purgeTimer.isActive() || !db->isOpen() || checking || !_tidyAllowed)
        return;
    try {
        if (db->purgePending() || db->tidyPending())
            _purgeTimer.start(_purgeRetryMs > 0 ? _purgeRetryMs : 500);
    } catch (const DbError &) {
        // Read again at the next change.
    }
}

void AppState::_purge() {
    try {
        if (db->purgeStep() || db->tidyStep())
            _purgeTimer.start(10);
        _purgeRetryMs = 0;
    } catch (const DbError &e) {
        // Mostly another connection holding the file (a workbook being read): try again later.
        _purgeRetryMs = qBound(1000, _purgeRetryMs * 2, 60000);
        qWarning("purge postponed: %s", e.what());
        _purgeTimer.start(_purgeRetryMs);
    }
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

void AppState::clearTabRequest() { tabRequest = -1; }
