// The dialog in which one movement is entered or changed. It stores nothing about the movement:
// it answers a TxnDialogResult that the journal stores. The one exception is deleting a receipt
// already stored for the movement being edited, which happens at once.
#pragma once

#include "models.h"

#include <QDate>
#include <QVariantMap>
#include <functional>
#include <optional>

#include "dialogs.h"

class AppDb;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QLabel;
class QVBoxLayout;
class AmountField;


// What the movement and transfer dialogs share.
namespace entry {
// Asks for receipt files: pictures and PDFs are added to files (a name typed into the picker
// passes its filter); the message for the others, empty when none was refused.
QString pickReceipts(QWidget *parent, QStringList &files);
// A date outside the working year is filed under that year: the user confirms it once
// (confirmed remembers it). True when the dialog may save.
bool dateOutsideYearAccepted(QWidget *parent, const QDate &date, int year, bool &confirmed);
} // namespace entry

class TxnDialog : public FormDialog {
    Q_OBJECT
public:
    TxnDialog(AppDb &db, qint64 accountId, int year, const std::optional<Txn> &existing,
              const QString &suggestedVoucher, QWidget *parent = nullptr);
    std::optional<TxnDialogResult> result() const { return _result; }
    // True when the movement was saved with "ບັນທຶກ ແລະ ເພີ່ມອີກ" (only offered for a new one).
    bool addAnother() const { return _addAnother; }
    // True when the movement was saved with "ພິມໃບສຳຄັນ": its voucher is printed next.
    bool printAfter() const { return _printAfter; }
    // True when a new movement was turned into a transfer ("ເປັນການໂອນ"): nothing was saved, and
    // what was typed goes on in the transfer dialog.
    bool asTransfer() const { return _asTransfer; }
    QString description() const;
    double typedIncome() const;
    double typedExpense() const;
    // Stores a valid result when Save is pressed; when it throws, the dialog stays open with
    // everything typed and picked, and shows the reason.
    void setSaver(std::function<void(const TxnDialogResult &)> saver) { _saver = std::move(saver); }

    QDate date() const { return _date; }
    // The date a new movement starts with (the last one's, when entering a batch).
    void setDate(const QDate &date);
    // Something was typed, changed or picked since the dialog opened.
    bool touched() const;
    // Esc, Cancel or closing: a touched dialog asks before throwing away what was typed.
    void reject() override;
    const QStringList &newFiles() const { return _newFiles; }
    const QList<QVariantMap> &existingAttachments() const { return _existingAttachments; }
    QString error() const;
    // The grey hint under the voucher ("ເລກນີ້ມີແລ້ວ: …") and the red line under the date; empty when hidden.
    QString voucherNote() const;
    QString dateNote() const;

    void _pick();
    void _pickDate();
    void _delExisting(qint64 attachmentId);
    void _removeNew(int index);
    bool _save();

private:
    void _loadExisting();
    void _redrawFiles();
    void _fitHeight();
    void _setError(const QString &text);
    void _showDateNote();
    void _checkVoucher();
    AppDb &_db;
    qint64 _accountId;
    int _year;
    std::optional<Txn> _existing;
    QDate _date;
    QStringList _newFiles;
    QList<QVariantMap> _existingAttachments;
    std::optional<TxnDialogResult> _result;
    std::function<void(const TxnDialogResult &)> _saver;
    QPushButton *_dateButton;
    QLineEdit *_voucher;
    QPlainTextEdit *_desc;
    AmountField *_income;
    AmountField *_expense;
    QVBoxLayout *_files;
    QLabel *_error;
    QLabel *_voucherNote;
    QLabel *_dateNote;
    bool _dateConfirmed = false;
    QString _startState; // what the fields held when the dialog opened (see touched)
    QString _state() const;
    bool _addAnother = false;
    bool _printAfter = false;
    bool _asTransfer = false;
    class QScrollArea *_scroll;
    QWidget *_body;
};
