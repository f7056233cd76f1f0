/*
 * Checks conversions between values and text: a server connection string, money amounts, typed
 * digits, dates, row maps and lookup tables. Most slots come in pairs: Qt Test runs the half
 * ending in _data to fill a table, then calls its partner once per row, where QFETCH picks columns
 * by name. A column's name and type must therefore match in both halves. The slots share no state,
 * so each can run alone or in any order.
 */
#include "book_location.h"
#include "format.h"
#include "models.h"

#include <QTest>
#include <cmath>
#include <limits>

class TestFormat : public QObject {
    Q_OBJECT
private slots:
    // The server's connection text: every value quoted so that nothing typed adds a keyword, TLS
    // that checks the server, never a password.
    void serverConnectionText() {
        BookLocation w;
        w.server = true;
        w.host = " db.example.la ";
        w.port = 6543;
        // Left unescaped, the quote after the b would end the value, and the rest would be read as
        // a second sslmode keyword.
        w.database = "tavo b' sslmode='disable";
        w.user = "som\\chai";
        w.caFile = "/etc/tavo/ca.crt";
        QVERIFY(w.complete());
        // Inside a quoted value a quote becomes \' and a backslash becomes \\. The C++ literal
        // doubles each backslash again, so the four in the user stand for two in the text. The
        // host has lost its outer blanks.
        QCOMPARE(w.conninfo(), QString("host='db.example.la' port=6543 dbname='tavo b\\' sslmode=\\'disable' "
                                       "user='som\\\\chai' sslmode=verify-full sslrootcert='/etc/tavo/ca.crt' "
                                       "connect_timeout=10"));
        // The readable form is not escaped: the quotes and the single backslash appear as typed.
        QCOMPARE(w.describe(), QString("som\\chai@db.example.la:6543/tavo b' sslmode='disable"));
        // Walks the four fields by member pointer. Each pass blanks one field in a fresh copy, so
        // a failure can come only from that field, and blanks alone count as missing.
        for (QString BookLocation::*field : {&BookLocation::host, &BookLocation::database, &BookLocation::user,
                                             &BookLocation::caFile}) {
            BookLocation missing = w;
            missing.*field = "  ";
            QVERIFY(!missing.complete());
        }
    }

    void money_data() {
        QTest::addColumn<double>("amount");
        QTest::addColumn<QString>("text");
        QTest::newRow("millions") << 1234567.0 << QStringLiteral("1,234,567");
        QTest::newRow("one decimal") << 12.5 << QStringLiteral("12.5");
        QTest::newRow("thousand") << 1000.0 << QStringLiteral("1,000");
        QTest::newRow("zero") << 0.0 << QStringLiteral("0");
        // 0.125 is exact in binary, so this is a true tie: rounding half to even would give 0.12.
        QTest::newRow("half cent away from zero") << 0.125 << QStringLiteral("0.13");
        QTest::newRow("carry into whole") << 2.999 << QStringLiteral("3");
        QTest::newRow("negative") << -1234.0 << QStringLiteral("-1,234");
        QTest::newRow("negative decimal") << -12.5 << QStringLiteral("-12.5");
        // Rounding has to come before grouping: 999.999 becomes 1000 and only then needs its
        // comma.
        QTest::newRow("carry into thousands") << 999.999 << QStringLiteral("1,000");
        QTest::newRow("carry below one") << 0.999 << QStringLiteral("1");
        // The nearest double to 1.005 lies just below it, so it rounds down to 1.00 and the zero
        // decimals are dropped.
        QTest::newRow("stored double below half") << 1.005 << QStringLiteral("1");
        QTest::newRow("five cents keep zero") << 0.05 << QStringLiteral("0.05");
        QTest::newRow("tiny negative is zero") << -0.001 << QStringLiteral("0");
        QTest::newRow("negative zero") << -0.0 << QStringLiteral("0");
        // In doubles this leaves about -2.8e-17, which must show neither a minus sign nor
        // decimals.
        QTest::newRow("float leftover 0.30-0.10-0.20") << (0.30 - 0.10 - 0.20) << QStringLiteral("0");
        QTest::newRow("half a cent below zero") << -0.005 << QStringLiteral("-0.01");
        // 1e20 is beyond a 64-bit integer (about 9.2e18 signed), so the whole part cannot pass
        // through one.
        QTest::newRow("huge") << 1e20 << QStringLiteral("100,000,000,000,000,000,000");
        QTest::newRow("nan") << std::numeric_limits<double>::quiet_NaN() << QStringLiteral("NaN");
        QTest::newRow("infinity") << std::numeric_limits<double>::infinity() << QStringLiteral("∞");
        QTest::newRow("minus infinity") << -std::numeric_limits<double>::infinity() << QStringLiteral("-∞");
    }
    void money() {
        QFETCH(double, amount);
        QFETCH(QString, text);
        QCOMPARE(fmtMoneyFull(amount), text);
    }

    // Unlike fmtMoneyFull, this text keeps decimals past the cent: 0.125 stays 0.125 instead of
    // becoming 0.13.
    void exactAmountText_data() {
        QTest::addColumn<double>("amount");
        QTest::addColumn<QString>("text");
        QTest::newRow("three decimals") << 0.125 << QStringLiteral("0.125");
        QTest::newRow("four decimals, grouped") << 1234.5678 << QStringLiteral("1,234.5678");
        QTest::newRow("below a cent") << 0.004 << QStringLiteral("0.004");
        QTest::newRow("largest bookable") << 999999999999999.0 << QStringLiteral("999,999,999,999,999");
        QTest::newRow("negative") << -2500000.5 << QStringLiteral("-2,500,000.5");
        QTest::newRow("whole") << 2500000.0 << QStringLiteral("2,500,000");
        // Zero gives an empty text, and the round trip still holds because parseNum reads an empty
        // text as 0.
        QTest::newRow("zero is empty") << 0.0 << QString();
    }
    void exactAmountText() {
        QFETCH(double, amount);
        QFETCH(QString, text);
        QCOMPARE(fmtAmountExact(amount), text);
        // The :: is needed because the slot of the same name hides the free function inside this
        // class.
        QCOMPARE(::parseNum(fmtAmountExact(amount)), amount); // reads back to the very same double
    }

    void balancesRoundToCents_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<double>("rounded");
        QTest::addColumn<bool>("negative");
        QTest::newRow("float leftover") << (0.30 - 0.10 - 0.20) << 0.0 << false;
        QTest::newRow("negative leftover") << -2.8e-17 << 0.0 << false;
        QTest::newRow("a real negative cent") << -0.01 << -0.01 << true;
        QTest::newRow("half cent away from zero") << -0.125 << -0.13 << true;
        QTest::newRow("positive") << 1200.004 << 1200.0 << false;
    }
    void balancesRoundToCents() {
        QFETCH(double, value);
        QFETCH(double, rounded);
        QFETCH(bool, negative);
        QCOMPARE(roundCents(value), rounded);
        // -0.0 compares equal to 0.0, so the comparison above cannot see a leftover sign. For
        // -2.8e-17 the result must be plain zero with its sign bit clear.
        QVERIFY(!std::signbit(roundCents(value)) || negative);
        // The sign is judged at cent precision: -2.8e-17 is not negative money, -0.01 is.
        QCOMPARE(isNegativeMoney(value), negative);
    }

    void parseNum_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("value");
        QTest::newRow("grouped") << QStringLiteral("1,234") << 1234.0;
        QTest::newRow("trailing zero") << QStringLiteral("12.50") << 12.5;
        QTest::newRow("negative") << QStringLiteral("-12") << -12.0;
        QTest::newRow("filter output") << QStringLiteral("-1,234.5") << -1234.5;
        QTest::newRow("blanks around") << QStringLiteral("  42 ") << 42.0;
        QTest::newRow("exponent") << QStringLiteral("1e3") << 1000.0;
        QTest::newRow("empty") << QString() << 0.0;
        // Text that is no number reads as 0, so a caller cannot tell it from a typed zero by the
        // result.
        QTest::newRow("letters") << QStringLiteral("abc") << 0.0;
        QTest::newRow("lone minus") << QStringLiteral("-") << 0.0;
        QTest::newRow("lone point") << QStringLiteral(".") << 0.0;
        QTest::newRow("words for infinity are not numbers") << QStringLiteral("Infinity") << 0.0;
    }
    void parseNum() {
        QFETCH(QString, text);
        QFETCH(double, value);
        QCOMPARE(::parseNum(text), value);
    }
    // 1e309 is past the largest double, about 1.8e308. It gives infinity and not the 0 of
    // unreadable text, so a caller can still detect it.
    void parseNumOverflowIsInfinite() { QVERIFY(std::isinf(::parseNum(QStringLiteral("1e309")))); }

    void group_data() {
        QTest::addColumn<QString>("digits");
        QTest::addColumn<QString>("grouped");
        QTest::newRow("seven") << QStringLiteral("1234567") << QStringLiteral("1,234,567");
        // Exactly three digits must not gain a leading comma.
        QTest::newRow("three") << QStringLiteral("123") << QStringLiteral("123");
        QTest::newRow("empty") << QString() << QString();
    }
    void group() {
        QFETCH(QString, digits);
        QFETCH(QString, grouped);
        QCOMPARE(_group(digits), grouped);
    }

    void thousandsFilter_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        QTest::newRow("four digits") << QStringLiteral("1234") << QStringLiteral("1,234");
        QTest::newRow("seven digits") << QStringLiteral("1234567") << QStringLiteral("1,234,567");
        QTest::newRow("long fraction") << QStringLiteral("0.12345") << QStringLiteral("0.12345");
        QTest::newRow("negative") << QStringLiteral("-1234") << QStringLiteral("-1,234");
        QTest::newRow("letter dropped") << QStringLiteral("12a3") << QStringLiteral("123");
        QTest::newRow("second point dropped") << QStringLiteral("1.2.3") << QStringLiteral("1.23");
        // A lone minus or point is a half-typed number; dropping it would make -5 or .5 impossible
        // to type from the start.
        QTest::newRow("lone minus") << QStringLiteral("-") << QStringLiteral("-");
        QTest::newRow("lone point") << QStringLiteral(".") << QStringLiteral(".");
        QTest::newRow("leading zeros kept") << QStringLiteral("0012") << QStringLiteral("0,012");
        // Typing a 5 after 1,234 gives 1,2345: the old comma is taken out and the digits are
        // grouped afresh.
        QTest::newRow("fifth digit after grouped text") << QStringLiteral("1,2345") << QStringLiteral("12,345");
    }
    void thousandsFilter() {
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        // The caret goes in at 1 and must come out at the end of the new text: 1234 becomes 1,234
        // with the caret at 5.
        const EditValue out = ThousandsInputFormatter::formatEditUpdate({}, {typed, 1, 1});
        QCOMPARE(out.text, shown);
        QCOMPARE(out.selectionStart, int(shown.size()));
        QCOMPARE(out.selectionEnd, int(shown.size()));
    }
    void thousandsFilterKeepsEmptyUnchanged() {
        // Deleting the last character leaves the field empty; it does not turn into a 0.
        const EditValue out = ThousandsInputFormatter::formatEditUpdate({QStringLiteral("1"), 1, 1}, {QString(), 0, 0});
        QCOMPARE(out.text, QString());
        QCOMPARE(out.selectionStart, 0);
    }

    void dates_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDate>("date");
        QTest::newRow("plain") << QStringLiteral("2024-02-29") << QDate(2024, 2, 29);
        QTest::newRow("blanks around") << QStringLiteral("  2024-01-05 ") << QDate(2024, 1, 5);
        QTest::newRow("day first") << QStringLiteral("05/01/2024") << QDate();
        // 2023 is no leap year: the day is rejected, not rolled over to 1 March.
        QTest::newRow("no such day") << QStringLiteral("2023-02-29") << QDate();
        QTest::newRow("empty") << QString() << QDate();
    }
    void dates() {
        QFETCH(QString, text);
        QFETCH(QDate, date);
        const auto parsed = parseDate(text);
        // An empty result is mapped to an invalid QDate, which is how the table marks text that
        // must be refused.
        QCOMPARE(parsed.value_or(QDate()), date);
        if (date.isValid())
            QCOMPARE(fmtDate(date), text.trimmed());
    }
    void shortYearIsPadded() { QCOMPARE(fmtDate(QDate(999, 3, 4)), QStringLiteral("0999-03-04")); }

    void records() {
        // NULL columns give empty texts and zero amounts; integer amounts read as doubles.
        QVariantMap row{{QStringLiteral("id"), 7},          {QStringLiteral("account_id"), 3},
                        {QStringLiteral("year"), 2024},     {QStringLiteral("txn_date"), QStringLiteral("2024-01-01")},
                        {QStringLiteral("voucher_no"), QVariant()}, {QStringLiteral("description"), QVariant()},
                        {QStringLiteral("income"), 150},    {QStringLiteral("expense"), QVariant()},
                        {QStringLiteral("created_at"), QStringLiteral("ignored")}};
        const Txn t = Txn::fromMap(row);
        QCOMPARE(t.id, 7);
        QCOMPARE(t.voucherNo, QString());
        QCOMPARE(t.description, QString());
        QCOMPARE(t.income, 150.0);
        QCOMPARE(t.expense, 0.0);
        // A map with a single key is enough: the columns it lacks do not make the conversion fail.
        QCOMPARE(AccountYear::fromMap({{QStringLiteral("opening_balance"), QVariant()}}).openingBalance, 0.0);
        QCOMPARE(Company::fromMap({{QStringLiteral("id"), 1}, {QStringLiteral("name"), QStringLiteral("A")},
                                   {QStringLiteral("code"), QVariant()}})
                     .code,
                 QString());
        SummaryRow s;
        s.opening = 100;
        s.income = 50;
        s.expense = 30;
        // Opening plus income less expense: 100 + 50 - 30 = 120.
        QCOMPARE(s.closing(), 120.0);
    }

    void lookups() {
        QCOMPARE(currencyOf(QStringLiteral("USD")).symbol, QStringLiteral("$"));
        // Codes match by exact case, so usd is unknown and falls back to LAK, just as XYZ does
        // below.
        QCOMPARE(currencyOf(QStringLiteral("usd")).code, QStringLiteral("LAK"));
        QCOMPARE(currencyOf(QStringLiteral("XYZ")).name, QStringLiteral("ກີບ"));
        QCOMPARE(currencies().size(), 4);
        QCOMPARE(catLabel(QStringLiteral("cash")), QStringLiteral("ເງິນສົດ"));
        QCOMPARE(catLabel(QStringLiteral("bank")), QStringLiteral("ທະນາຄານ"));
        // An empty category and an unknown one share the same fallback label.
        QCOMPARE(catLabel(QString()), QStringLiteral("ອື່ນໆ"));
        QCOMPARE(catLabel(QStringLiteral("e-wallet")), QStringLiteral("ອື່ນໆ"));
    }
};

// The macro supplies a main with a QCoreApplication, so no display is needed. The moc include
// below must stay, because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestFormat)
#include "test_format.moc"
