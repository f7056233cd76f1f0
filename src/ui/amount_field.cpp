/*
 * Regroups the thousands after each user edit: the typed text and cursor go through the formatter,
 * and its result goes back into the field.
 */
#include "amount_field.h"

#include "format.h"

AmountField::AmountField(QWidget *parent) : QLineEdit(parent) {
    setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    setAlignment(Qt::AlignRight);
    // textEdited fires for typing only, so setText below cannot re-enter.
    connect(this, &QLineEdit::textEdited, this, [this](const QString &typed) {
        const EditValue out = ThousandsInputFormatter::formatEditUpdate({}, {typed, cursorPosition(), cursorPosition()});
        if (out.text != typed) {
            setText(out.text);
            setCursorPosition(out.selectionEnd);
        } else {
            setCursorPosition(out.selectionEnd);
        }
    });
}
