/*
 * Stores the choice of book in QSettings, edits it in a dialog, and connects to the server it
 * names. Opening a book and testing a server both pass withServerPassword a callback that throws
 * on failure; it repeats the callback with typed passwords and turns the last exception's text
 * into a Lao message. An empty string means success all the way up. Failures are told apart by
 * English fragments of libpq's messages. The dialog itself writes no settings: its choice comes
 * out through result(), and saveBookLocation is a separate call.
 */
#include "book_choice.h"

#include "db.h"
#include "platform.h"
#include "theme.h"

#include <QButtonGroup>
#include <QFormLayout>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QSpinBox>

namespace {
// Serves the free functions of this file. Inside BookLocationDialog the name tr finds the class's
// own member first, so the dialog's texts are looked up under its class name and not under
// "BookChoice".
QString tr(const char *text) {
    return QCoreApplication::translate("BookChoice", text);
}

// libpq says so when the server wants a password it was not given, or refused the one given.
bool wantsPassword(const QString &reason) {
    // serverFailureText tests the same two fragments for its wrong-password message, so a change
    // here belongs there too.
    return reason.contains(QLatin1String("no password supplied")) ||
           reason.contains(QLatin1String("password authentication failed"));
}

// Asks for the server password; none when the user cancels. Never kept.
std::optional<QString> askPassword(QWidget *parent, const BookLocation &where, const QString &error) {
    FormDialog d(parent, tr("ລະຫັດຜ່ານຂອງເຊີບເວີ"), tr("ເຊື່ອມຕໍ່"));
    d.setObjectName(QStringLiteral("serverPasswordDialog"));
    auto *text = theme::label(tr("ລະຫັດຜ່ານຂອງ %1").arg(where.describe()), 0, false);
    text->setWordWrap(true);
    d.content()->addWidget(text);
    auto *field = new QLineEdit;
    field->setObjectName(QStringLiteral("serverPassword"));
    field->setEchoMode(QLineEdit::Password);
    field->setMinimumWidth(340);
    d.content()->addWidget(field);
    d.content()->addWidget(theme::label(tr("ໂປຣແກຣມບໍ່ເກັບລະຫັດຜ່ານນີ້ໄວ້."), -1, false, theme::grey));
    if (!error.isEmpty())
        d.showError(error);
    field->setFocus();
    // Cancelling gives nullopt, while accepting an empty field gives an empty string, which counts
    // as a typed password and is tried.
    if (d.exec() != QDialog::Accepted)
        return std::nullopt;
    const QString password = field->text();
    field->clear();
    return password;
}
} // namespace

BookLocation savedBookLocation() {
    QSettings s;
    s.beginGroup(QStringLiteral("book"));
    BookLocation w;
    // A missing or unknown engine reads as the local file, so a first start gives server = false,
    // port 5432 and empty texts.
    w.server = s.value(QStringLiteral("engine")).toString() == QLatin1String("server");
    w.host = s.value(QStringLiteral("host")).toString();
    w.port = s.value(QStringLiteral("port"), 5432).toInt();
    w.database = s.value(QStringLiteral("database")).toString();
    w.user = s.value(QStringLiteral("user")).toString();
    w.caFile = s.value(QStringLiteral("caFile")).toString();
    return w;
}

// The server's fields are written even when the file is chosen, so they are still filled in when
// the user goes back to the server.
void saveBookLocation(const BookLocation &w) {
    QSettings s;
    s.beginGroup(QStringLiteral("book"));
    s.setValue(QStringLiteral("engine"), w.server ? QStringLiteral("server") : QStringLiteral("file"));
    s.setValue(QStringLiteral("host"), w.host.trimmed());
    s.setValue(QStringLiteral("port"), w.port);
    s.setValue(QStringLiteral("database"), w.database.trimmed());
    s.setValue(QStringLiteral("user"), w.user.trimmed());
    s.setValue(QStringLiteral("caFile"), w.caFile.trimmed());
    s.endGroup();
    // Writes to the settings store now, without waiting for Qt's own delayed write.
    s.sync();
}

// The first match wins, so narrow fragments stand before broad ones. A reason like "root
// certificate file ... does not exist" also contains "certificate"; were the certificate test
// placed first, a missing CA file would be reported as a certificate that does not match.
QString serverFailureText(const QString &reason) {
    QString plain;
    if (reason.contains(QLatin1String("password authentication failed")) ||
        reason.contains(QLatin1String("no password supplied")))
        plain = tr("ຊື່ຜູ້ໃຊ້ ຫຼື ລະຫັດຜ່ານບໍ່ຖືກຕ້ອງ.");
    else if (reason.contains(QLatin1String("root certificate file")))
        plain = tr("ບໍ່ພົບໄຟລ໌ CA ຂອງເຊີບເວີ.");
    else if (reason.contains(QLatin1String("certificate")) || reason.contains(QLatin1String("SSL")) ||
             reason.contains(QLatin1String("server does not support")))
        plain = tr("ບໍ່ສາມາດຢືນຢັນເຊີບເວີໄດ້: ໃບຢັ້ງຢືນຂອງມັນບໍ່ກົງກັບໄຟລ໌ CA ຫຼື ຊື່ເຄື່ອງ.");
    else if (reason.contains(QLatin1String("does not exist")) && reason.contains(QLatin1String("database")))
        plain = tr("ບໍ່ມີຖານຂໍ້ມູນນີ້ຢູ່ເຊີບເວີ.");
    else if (reason.contains(QLatin1String("Connection refused")) || reason.contains(QLatin1String("timeout")) ||
             reason.contains(QLatin1String("could not translate host name")) ||
             reason.contains(QLatin1String("could not connect")))
        plain = tr("ເຊີບເວີບໍ່ຕອບ: ກວດຊື່ເຄື່ອງ, ພອດ ແລະ ເຄືອຂ່າຍ.");
    else if (reason.contains(QLatin1String("character type")))
        plain = tr("ຖານຂໍ້ມູນນີ້ຄົ້ນຫາຂໍ້ຄວາມລາວບໍ່ໄດ້: ຕ້ອງສ້າງດ້ວຍ C.UTF-8.");
    else if (reason.contains(QLatin1String("version")))
        plain = tr("ຖານຂໍ້ມູນນີ້ເປັນຂອງໂປຣແກຣມລຸ້ນອື່ນ.");
    else
        plain = tr("ເຊື່ອມຕໍ່ເຊີບເວີບໍ່ໄດ້.");
    // The Lao sentence must stay on one line: withServerPassword cuts this text at the first
    // newline to show the sentence without the raw reason.
    return plain + QLatin1Char('\n') + reason.trimmed();
}

QString withServerPassword(QWidget *parent, const BookLocation &where,
                           const std::function<void(const QString &)> &connect) {
    QString password, error;
    // Round 0 runs with the empty password, rounds 1 to 3 with typed ones. The user is asked after
    // rounds 0, 1 and 2; a refusal in round 3 is returned, so there are at most three prompts and
    // four calls of connect.
    for (int tries = 0;; ++tries) {
        try {
            // A normal return counts as success, so connect has to report failure by throwing a
            // std::exception; anything else thrown passes through to the caller.
            connect(password);
            return {};
        } catch (const std::exception &e) {
            error = QString::fromUtf8(e.what());
        }
        password.fill(QLatin1Char('\0'));
        // A failure that is not about the password ends the loop at once, since typing another
        // would not help. Without a parent window nobody is asked, and the first failure is
        // returned.
        if (!wantsPassword(error) || tries >= 3 || !parent)
            return serverFailureText(error);
        // The first prompt shows no error, because nothing has been typed yet; later ones show the
        // first line of why the last password was refused.
        const auto typed =
            askPassword(parent, where, tries > 0 ? serverFailureText(error).section(QLatin1Char('\n'), 0, 0) : QString());
        if (!typed)
            return tr("ບໍ່ໄດ້ໃສ່ລະຫັດຜ່ານ: ຍົກເລີກການເຊື່ອມຕໍ່ແລ້ວ.");
        password = *typed;
    }
}

QString openServerBook(AppDb &db, const BookLocation &where, QWidget *parent, const QString &appSupport) {
    // Capturing by reference works because the callback is run before withServerPassword returns.
    // Each password tried is another initServer call on the same db.
    return withServerPassword(parent, where, [&](const QString &password) {
        db.initServer(appSupport, where.conninfo(), password);
    });
}

BookLocationDialog::BookLocationDialog(QWidget *parent, const BookLocation &current)
    : FormDialog(parent, tr("ຖານຂໍ້ມູນ"), tr("ບັນທຶກ")) {
    setObjectName(QStringLiteral("bookLocationDialog"));
    _file = new QRadioButton(tr("ໄຟລ໌ໃນເຄື່ອງນີ້ (ຄ່າເລີ່ມຕົ້ນ)"));
    _file->setObjectName(QStringLiteral("bookOnFile"));
    _server = new QRadioButton(tr("ເຊີບເວີ PostgreSQL (ໃຊ້ປຶ້ມດຽວກັນຫຼາຍເຄື່ອງ)"));
    _server->setObjectName(QStringLiteral("bookOnServer"));
    auto *group = new QButtonGroup(this);
    group->addButton(_file);
    group->addButton(_server);
    content()->addWidget(_file);
    content()->addWidget(_server);
    // The server's fields in one grid, labels before them: the dialog fits a small screen.
    auto *form = new QFormLayout;
    form->setContentsMargins(24, 0, 0, 0);
    form->setHorizontalSpacing(12);
    form->setVerticalSpacing(8);
    // Adds a labelled text field as the form's next row, so the order of these calls is the order
    // on screen; the port and CA rows are added by hand between and after them.
    auto line = [&](const QString &label, const QString &name, const QString &value) {
        auto *f = new QLineEdit(value);
        f->setObjectName(name);
        f->setMinimumWidth(320);
        form->addRow(theme::label(label, -1, false, theme::grey), f);
        return f;
    };
    _host = line(tr("ເຊີບເວີ"), QStringLiteral("serverHost"), current.host);
    _host->setPlaceholderText(tr("ຊື່ເຄື່ອງ ຫຼື ທີ່ຢູ່"));
    _port = new QSpinBox;
    _port->setObjectName(QStringLiteral("serverPort"));
    // The range goes before the value: a new QSpinBox stops at 99, so setting 5432 first would
    // leave 99.
    _port->setRange(1, 65535);
    _port->setValue(current.port);
    form->addRow(theme::label(tr("ພອດ"), -1, false, theme::grey), _port);
    _database = line(tr("ຖານຂໍ້ມູນ"), QStringLiteral("serverDatabase"), current.database);
    _user = line(tr("ຜູ້ໃຊ້"), QStringLiteral("serverUser"), current.user);
    auto *caRow = new QHBoxLayout;
    _ca = new QLineEdit(current.caFile);
    _ca->setObjectName(QStringLiteral("serverCa"));
    _ca->setPlaceholderText(tr("ໄຟລ໌ທີ່ລົງນາມໃບຢັ້ງຢືນຂອງເຊີບເວີ (.crt)"));
    caRow->addWidget(_ca, 1);
    _pickCa = theme::button(tr("ເລືອກ…"), theme::Role::Text, QStringLiteral("upload"));
    _pickCa->setObjectName(QStringLiteral("pickServerCa"));
    caRow->addWidget(_pickCa);
    form->addRow(theme::label(tr("ໄຟລ໌ CA"), -1, false, theme::grey), caRow);
    content()->addLayout(form);
    // Two short lines, not a wrapped paragraph: the dialog's height is known before it is shown.
    auto *note = theme::label(tr("ເຊື່ອມຕໍ່ດ້ວຍ TLS ທີ່ກວດໃບຢັ້ງຢືນ ແລະ ຊື່ເຄື່ອງສະເໝີ.\n"
                                 "ໂປຣແກຣມບໍ່ເກັບລະຫັດຜ່ານ: ຈະຖາມເມື່ອເປີດ, ຫຼື ໃຊ້ໄຟລ໌ລະຫັດຜ່ານຂອງ PostgreSQL."),
                              -1, false, theme::grey);
    content()->addWidget(note);
    _outcome = theme::label(QString(), -1, false);
    _outcome->setObjectName(QStringLiteral("serverTestOutcome"));
    _outcome->setTextInteractionFlags(Qt::TextSelectableByMouse);
    content()->addWidget(_outcome);
    _test = theme::button(tr("ທົດລອງເຊື່ອມຕໍ່"), theme::Role::Outlined);
    _test->setObjectName(QStringLiteral("testServer"));
    insertBeforeConfirm(_test);

    (current.server ? _server : _file)->setChecked(true);
    // One signal covers both buttons, since they exclude each other and choosing the server
    // unchecks _file. The start state is set before this connection, which is why the constructor
    // calls _follow() itself at the end.
    connect(_file, &QRadioButton::toggled, this, &BookLocationDialog::_follow);
    connect(_test, &QPushButton::clicked, this, &BookLocationDialog::testConnection);
    connect(_pickCa, &QPushButton::clicked, this, [this] {
        const QStringList picked =
            Platform::instance().openFiles(this, tr("ເລືອກໄຟລ໌ CA"), {QStringLiteral("crt"), QStringLiteral("pem")});
        // Cancelling the file picker gives an empty list and leaves the path already typed.
        if (!picked.isEmpty())
            _ca->setText(picked.first());
    });
    setValidator([this] {
        // Only the server choice needs complete fields; with the file chosen, blank or half-filled
        // ones do not stop the dialog from being accepted.
        if (_server->isChecked() && !result().complete()) {
            showError(tr("ກະລຸນາໃສ່ເຊີບເວີ, ຖານຂໍ້ມູນ, ຜູ້ໃຊ້ ແລະ ໄຟລ໌ CA ໃຫ້ຄົບ."));
            return false;
        }
        return true;
    });
    _follow();
}

BookLocation BookLocationDialog::result() const {
    BookLocation w;
    // The other fields are read whichever button is checked, so server details typed earlier
    // survive a switch to the file.
    w.server = _server->isChecked();
    w.host = _host->text().trimmed();
    w.port = _port->value();
    w.database = _database->text().trimmed();
    w.user = _user->text().trimmed();
    w.caFile = _ca->text().trimmed();
    return w;
}

void BookLocationDialog::_follow() {
    const bool server = _server->isChecked();
    // The list's type is spelled out because the pointers have different classes, and a bare
    // braced list could not be deduced.
    for (QWidget *w : std::initializer_list<QWidget *>{_host, _port, _database, _user, _ca, _pickCa, _test})
        w->setEnabled(server);
    // An error about the server's fields would make no sense once the choice has changed.
    showError(QString());
}

void BookLocationDialog::testConnection() {
    // The fields are read once, so each password is tried against the same location.
    const BookLocation where = result();
    if (!where.complete()) {
        showError(tr("ກະລຸນາໃສ່ເຊີບເວີ, ຖານຂໍ້ມູນ, ຜູ້ໃຊ້ ແລະ ໄຟລ໌ CA ໃຫ້ຄົບ."));
        return;
    }
    showError(QString());
    _outcome->setText(tr("ກຳລັງເຊື່ອມຕໍ່…"));
    const QString why = withServerPassword(this, where, [&](const QString &password) {
        // The wait cursor covers a single attempt. Restore puts it back when probeServer returns
        // or throws, so the password prompt between two attempts appears with the normal cursor.
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
        struct Restore {
            ~Restore() { QGuiApplication::restoreOverrideCursor(); }
        } restore;
        AppDb::probeServer(where.conninfo(), password);
    });
    // An empty text means the probe went through. Otherwise the progress text is cleared and the
    // reason goes to the dialog's error display, also when the user cancelled the password prompt.
    if (why.isEmpty()) {
        _outcome->setStyleSheet(QStringLiteral("color: #2E7D32;"));
        _outcome->setText(tr("ເຊື່ອມຕໍ່ໄດ້: %1").arg(where.describe()));
    } else {
        _outcome->setText(QString());
        showError(why);
    }
}
