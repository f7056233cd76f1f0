// AppState: the one observable state shared by every view. Setters store, then emit changed() once.
#pragma once

#include <QDate>
#include <QList>
#include <QString>
#include <QObject>
#include <QThread>
#include <QTimer>
#include <optional>

class AppDb;

class AppState : public QObject {
    Q_OBJECT
public:
    explicit AppState(AppDb *db, QObject *parent = nullptr);
    ~AppState() override;

    AppDb *db;
    int currentYear = 2023;
    QList<int> years{2023};
    bool locked = false;
    bool hasPassword = false;
    // True while the start-up check reads the file; the purge waits for its clean result.
    bool checking = false;
    // Set by the program (not by tests): pages load their figures after the shell has painted,
    // so a large book never shows a blank window.
    bool deferFirstLoad = false;
    int tabRequest = -1;
    std::optional<qint64> jumpCompanyId;
    std::optional<qint64> jumpAccountId;
    // The movement the journal selects when it opens next (a search hit or a finding).
    std::optional<qint64> jumpTxnId;
    // What the top bar's search field asked for last; searchSerial counts the requests, so that a
    // search page already open runs the same text again.
    QString searchText;
    int searchSerial = 0;
    // Counts changes made behind the pages' backs (an undo, a restore from the bin): a page that
    // shows movements loads them again when it moves.
    int dataSerial = 0;
    // A report to show when the reports page opens next (a month clicked in a chart).
    struct ReportRequest {
        QDate from, to;
        std::optional<qint64> companyId;
        std::optional<QString> currency;
    };
    std::optional<ReportRequest> reportRequest;

    void boot();
    // currentYear changes at once; listeners hear of it only after the store accepted it.
    void setYear(int year);
    void lock();
    void unlock();
    void reloadPasswordState();
    void refreshYears();
    void goToJournal(qint64 companyId, qint64 accountId);
    // The journal of the account in year (the working year changes when it differs), with the
    // movement selected.
    void goToMovement(qint64 companyId, qint64 accountId, int year, qint64 txnId);
    void goToSearch(const QString &text);
    void goToSummary();
    void goToCompanies();
    void goToReport(const ReportRequest &request);
    void consumeJump();
    // Page numbers of tabRequest.
    enum Page { SummaryTab, JournalTab, CompaniesTab, ReportsTab, SettingsTab, ChecksTab, SearchTab };
    void clearTabRequest();
    void notify() { emit changed(); }
    void dataChanged() {
        ++dataSerial;
        emit changed();
    }
    // The start-up check has reported. Only a clean file is tidied: the purge of deleted accounts
    // resumes and receipt files no row names are moved aside.
    void checkFinished(bool clean);

signals:
    void changed();

private:
    // Movements of deleted accounts are removed, and the text index kept up, a step at a time on
    // a thread of their own (AppDb::backgroundStep), one step after the other while the window
    // runs; steps stop while the start-up check reads the file.
    void _schedulePurge();
    void _purge();
    void _stepped(bool more, const QString &error, quint64 writesBefore);
    QTimer _purgeTimer;
    int _purgeRetryMs = 0;
    bool _tidyAllowed = true;
    bool _stepping = false;
    QThread _worker;
    QObject _workerContext;
};
