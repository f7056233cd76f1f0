/*
 * Reads the shared state from the store and changes it on request, calling notify() once the
 * fields are set so that listeners see them together. Jumps and tab requests stay set until a page
 * takes them.
 */
#include "app_state.h"

#include "db.h"

AppState::AppState(AppDb *database, QObject *parent) : QObject(parent), db(database) {}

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

void AppState::goToSummary() {
    tabRequest = 0;
    notify();
}

// Doesn't notify: the page that took the jump is the one calling, and nobody else has to redraw.
void AppState::consumeJump() {
    jumpCompanyId.reset();
    jumpAccountId.reset();
}

void AppState::clearTabRequest() { tabRequest = -1; }
