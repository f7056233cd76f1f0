// The password prompt that covers the window while the program is locked.
#pragma once

#include <QWidget>

class AppState;
class QLineEdit;
class QLabel;

class LockPage : public QWidget {
    Q_OBJECT
public:
    explicit LockPage(AppState &state, QWidget *parent = nullptr);

protected:
    void showEvent(QShowEvent *e) override;

private:
    void _try();
    AppState &_state;
    QLineEdit *_field;
    QLabel *_error;
};
