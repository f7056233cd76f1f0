// A text field for amounts: groups thousands while the user types (ThousandsInputFormatter).
#pragma once

#include <QLineEdit>

class AmountField : public QLineEdit {
    Q_OBJECT
public:
    explicit AmountField(QWidget *parent = nullptr);
};
