// Companies and their money accounts: add, edit and delete companies; add, rename and delete
// accounts of the selected company.
#pragma once

#include "models.h"

#include <QWidget>
#include <optional>

// Widget that holds the companies, the one selected (if any) and its accounts, and declares the
// loading, selecting and editing steps that work on them.
class AppState;
class QVBoxLayout;
class QLabel;
class QPushButton;

class CompaniesPage : public QWidget {
    Q_OBJECT
public:
    explicit CompaniesPage(AppState &state, QWidget *parent = nullptr);

    // Both lists are handed out as references to the page's own members, so a caller that must
    // keep the values copies them; selected() returns a copy.
    const QList<Company> &companies() const { return _companies; }
    const QList<Account> &accounts() const { return _accounts; }
    std::optional<Company> selected() const { return _selected; }

    void _load();
    void _selectCompany(const Company &company);
    void _companyDialog(const std::optional<Company> &company);
    void _deleteCompany(const Company &company);
    void _addAccount();
    void _renameAccount(const Account &account);
    QString _transfersNote(const QList<qint64> &accountIds);
    void _deleteAccount(const Account &account);

private:
    void _redraw();
    bool _guard(const QString &action, const std::function<void()> &work);
    // Held by reference: the AppState must outlive the page.
    AppState &_state;
    QList<Company> _companies;
    std::optional<Company> _selected;
    QList<Account> _accounts;
    QVBoxLayout *_companyList;
    QWidget *_right;
    QVBoxLayout *_rightLayout;
};
