// The dialog in which a transfer between two of the user's own accounts is entered or changed.
// Like the movement dialog it stores nothing itself: its saver stores the transfer, so that a
// failed save keeps everything typed.
#pragma once

#include "dialogs.h"
#include "models.h"

#include <QDate>
#include <functional>
#include <optional>

class AppDb;
class AmountField;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;

// The notes shown beside transfer legs: "→ Bank (LAK)" on money going out, "← Beta · Cash (USD)" on
// money coming in, the other account named with its company when that is not ownCompany(the
// leg's movement id). Keyed by movement id, as marks.
QHash<qint64, QString> transferNotes(AppDb &db, const QHash<qint64, TransferMark> &marks,
                                     const std::function<qint64(qint64)> &ownCompany);

struct TransferDialogResult {
    Transfer transfer;
    QStringList files; // receipts picked in the dialog, attached to the transfer once it is stored
};

class TransferDialog : public FormDialog {
    Q_OBJECT
public:
    // fromAccountId presets the source of a new transfer (the journal's account).
    TransferDialog(AppDb &db, qint64 fromAccountId, int year, const std::optional<Transfer> &existing,
                   const QString &suggestedVoucher, QWidget *parent = nullptr);
    void setSaver(std::function<void(const TransferDialogResult &)> saver) { _saver = std::move(saver); }
    std::optional<TransferDialogResult> result() const { return _result; }
    bool addAnother() const { return _addAnother; }
    QDate date() const { return _date; }
    void setDate(const QDate &date);
    // What a movement dialog held when it was turned into a transfer: money coming into the
    // journal's account makes it the target (another account the source).
    void prefill(const QString &description, double amount, bool incoming);
    bool touched() const;
    void reject() override;
    QString error() const;
    // "1 USD = 21,450 ກີບ" while the two accounts' currencies differ and both amounts are typed.
    QString rateText() const;

    void _pickDate();
    void _pick();
    bool _save();

private:
    void _accountsChanged();
    void _showRate();
    void _fit();
    void _setError(const QString &text);
    void _redrawFiles();
    QString _state() const;
    std::optional<Account> _accountAt(QComboBox *box) const;

    AppDb &_db;
    int _year;
    std::optional<Transfer> _existing;
    QList<Account> _accounts;
    QHash<qint64, QString> _companyNames;
    QDate _date;
    bool _dateConfirmed = false;
    QStringList _newFiles;
    std::optional<TransferDialogResult> _result;
    std::function<void(const TransferDialogResult &)> _saver;
    QPushButton *_dateButton;
    QComboBox *_from;
    QComboBox *_to;
    QLabel *_outLabel;
    QLabel *_inLabel;
    AmountField *_out;
    AmountField *_in;
    QWidget *_inColumn;
    QLabel *_rate;
    class QPushButton *_offerRate; // puts the rate in kip this transfer was made at into the rates
    void _putRateInTable();
    // The kip per unit this transfer implies (one side in kip), to six decimals; none otherwise.
    std::optional<ExchangeRate> _impliedRate() const;
    QLineEdit *_voucher;
    QPlainTextEdit *_desc;
    QVBoxLayout *_files;
    QLabel *_error;
    QString _startState;
    bool _addAnother = false;
};
