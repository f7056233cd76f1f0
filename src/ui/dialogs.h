// Modal dialogs of the program: "ຍົກເລີກ" first as a text button, then one filled confirming button
// (red when destructive). Only the confirming button answers yes; Esc and closing answer no.
#pragma once

#include <QDialog>
#include <functional>

class QLabel;
class QVBoxLayout;
class QPushButton;

class FormDialog : public QDialog {
    Q_OBJECT
public:
    FormDialog(QWidget *parent, const QString &title, const QString &confirmLabel, bool destructive = false);
    QVBoxLayout *content() const { return _content; }
    QPushButton *confirmButton() const { return _confirm; }
    QPushButton *cancelButton() const { return _cancel; }
    // Another button in the bottom row, between "ຍົກເລີກ" and the confirming one.
    void insertBeforeConfirm(QPushButton *button);
    // Checked when the confirming button is pressed; the dialog stays open while it answers false.
    // Dialogs that save do so here, so that a failed save keeps the dialog and what was typed.
    void setValidator(std::function<bool()> validator) { _validator = std::move(validator); }
    void accept() override;
    // A red line above the buttons; empty text hides it.
    void showError(const QString &text);
    QString errorText() const;
    // Runs save; on failure shows "{action} ບໍ່ສຳເລັດ: {reason}" in the dialog and answers false.
    bool attempt(const QString &action, const std::function<void()> &save);

protected:
    // Tab follows what the eye reads: the fields top to bottom, then the buttons left to right.
    void showEvent(QShowEvent *e) override;

private:
    // Keeps the dialog within the screen's available area: the body scrolls, the buttons stay.
    void _fitScreen();
    QVBoxLayout *_content;
    class QScrollArea *_scroll;
    QPushButton *_cancel;
    QPushButton *_confirm;
    class QHBoxLayout *_buttons;
    QLabel *_error;
    std::function<bool()> _validator;
    bool _tabOrdered = false;
};

// Asks a yes/no question; true only when the confirming button was pressed.
bool confirm(QWidget *parent, const QString &title, const QString &text, const QString &confirmLabel,
             bool destructive);
