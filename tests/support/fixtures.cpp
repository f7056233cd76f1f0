#include "fixtures.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>

QString writeFile(const QString &folder, const QString &name, const QByteArray &content) {
    const QString path = QDir(folder).filePath(name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        qFatal("cannot write fixture file");
    f.write(content);
    return path;
}

QByteArray fileDigest(const QString &path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

std::string bookSnapshot(AppDb &db) {
    return db.raw()
        .queryText(
            "SELECT (SELECT COUNT(*) FROM companies)||'/'||(SELECT COUNT(*) FROM accounts)||'/'||"
            "(SELECT COUNT(*) FROM transactions)||'/'||(SELECT COUNT(*) FROM attachments)||'/'||"
            "(SELECT COUNT(*) FROM account_years)||'/'||(SELECT TOTAL(opening_balance) FROM account_years)"
            "||'/'||(SELECT value FROM app_config WHERE key='current_year')")
        .toStdString();
}

Txn txn(qint64 account, int year, const QString &date, double income, double expense,
        const QString &description) {
    Txn t;
    t.accountId = account;
    t.year = year;
    t.txnDate = date;
    t.description = description;
    t.income = income;
    t.expense = expense;
    return t;
}

SmallBook makeSmallBook(AppDb &db) {
    SmallBook b;
    b.company = db.addCompany(QStringLiteral("Alpha"), QStringLiteral("AB"));
    const auto accounts = db.accountsOf(b.company);
    b.lakCash = accounts[0].id;
    b.lakBank = accounts[1].id;
    b.usdCash = accounts[2].id;
    db.setOpening(b.lakCash, 2024, 1000, QString());
    db.addTxn(txn(b.lakCash, 2024, QStringLiteral("2024-01-10"), 500, 0));
    db.addTxn(txn(b.lakCash, 2024, QStringLiteral("2024-03-05"), 0, 200));
    return b;
}
