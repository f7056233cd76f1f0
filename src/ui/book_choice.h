// Which book the program opens: this PC's file (the default) or a database on a PostgreSQL
// server. The choice is the user's own (QSettings, group "book"); no password is ever stored:
// libpq's own password file or service is used when the administrator set one up, otherwise the
// user is asked each time.
#pragma once

#include "book_location.h"
#include "dialogs.h"

#include <functional>
#include <optional>

class AppDb;
class QLineEdit;
class QRadioButton;
class QSpinBox;

BookLocation savedBookLocation();
void saveBookLocation(const BookLocation &where);

// A failure to reach the server in plain Lao, the server's own words after it.
QString serverFailureText(const QString &reason);

// Runs connect with libpq's own password sources first (an empty password), and again with a
// password the user types while the server says one is missing or wrong. Returns an empty text when
// connect went through; otherwise why it did not (Lao), also when the user gave up on the password.
QString withServerPassword(QWidget *parent, const BookLocation &where,
                           const std::function<void(const QString &password)> &connect);

// Opens where's book on db (appSupport as for AppDb::initServer). Returns why it failed, or empty.
QString openServerBook(AppDb &db, const BookLocation &where, QWidget *parent, const QString &appSupport = {});

// "ຖານຂໍ້ມູນ": the file or a server (host, port, database, user, the CA's certificate), a connection
// test, and the choice saved for the next start.
class BookLocationDialog : public FormDialog {
    Q_OBJECT
public:
    BookLocationDialog(QWidget *parent, const BookLocation &current);
    BookLocation result() const;
    // Tries the server as typed; shows the outcome in the dialog.
    void testConnection();

private:
    void _follow();
    QRadioButton *_file;
    QRadioButton *_server;
    QLineEdit *_host;
    QSpinBox *_port;
    QLineEdit *_database;
    QLineEdit *_user;
    QLineEdit *_ca;
    QPushButton *_pickCa;
    QPushButton *_test;
    QLabel *_outcome;
};
