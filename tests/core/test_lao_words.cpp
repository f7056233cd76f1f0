// Amounts in Lao words: every order of magnitude a voucher can hold, the ones that are ເອັດ, and
// the cents of each currency.
#include "lao_words.h"

#include <QTest>

// Qt Test runs each private slot as a test, except that a slot ending in _data only fills the
// table for the slot it is named after. So words_data feeds words, which runs once per row, while
// signAndLimits stands alone and checks what the table leaves out: negative amounts, rounding and
// refused input.
class TestLaoWords : public QObject {
    Q_OBJECT
private slots:
    // Columns must be added before the first row, and each streamed value must have its column's
    // exact type. That is why whole is wrapped in qint64: a bare 0 would be stored as an int and
    // fail at run time.
    void words_data() {
        QTest::addColumn<qint64>("whole");
        QTest::addColumn<int>("cents");
        QTest::addColumn<QString>("currency");
        QTest::addColumn<QString>("text");
        // Zero is spoken when there are no cents either, and ຖ້ວນ closes an amount without cents.
        QTest::newRow("zero") << qint64(0) << 0 << "LAK" << QString("ສູນກີບຖ້ວນ");
        QTest::newRow("one") << qint64(1) << 0 << "LAK" << QString("ໜຶ່ງກີບຖ້ວນ");
        QTest::newRow("two") << qint64(2) << 0 << "LAK" << QString("ສອງກີບຖ້ວນ");
        QTest::newRow("nine") << qint64(9) << 0 << "LAK" << QString("ເກົ້າກີບຖ້ວນ");
        QTest::newRow("ten") << qint64(10) << 0 << "LAK" << QString("ສິບກີບຖ້ວນ");
        // A final one after a higher digit is ເອັດ, while one standing alone is ໜຶ່ງ.
        QTest::newRow("eleven") << qint64(11) << 0 << "LAK" << QString("ສິບເອັດກີບຖ້ວນ");
        QTest::newRow("twelve") << qint64(12) << 0 << "LAK" << QString("ສິບສອງກີບຖ້ວນ");
        // Twenty has its own word, ຊາວ; from thirty on, the tens are digit plus ສິບ.
        QTest::newRow("twenty") << qint64(20) << 0 << "LAK" << QString("ຊາວກີບຖ້ວນ");
        QTest::newRow("twenty-one") << qint64(21) << 0 << "LAK" << QString("ຊາວເອັດກີບຖ້ວນ");
        QTest::newRow("twenty-five") << qint64(25) << 0 << "LAK" << QString("ຊາວຫ້າກີບຖ້ວນ");
        QTest::newRow("thirty") << qint64(30) << 0 << "LAK" << QString("ສາມສິບກີບຖ້ວນ");
        QTest::newRow("thirty-one") << qint64(31) << 0 << "LAK" << QString("ສາມສິບເອັດກີບຖ້ວນ");
        QTest::newRow("ninety-nine") << qint64(99) << 0 << "LAK" << QString("ເກົ້າສິບເກົ້າກີບຖ້ວນ");
        QTest::newRow("hundred") << qint64(100) << 0 << "LAK" << QString("ໜຶ່ງຮ້ອຍກີບຖ້ວນ");
        QTest::newRow("hundred and one") << qint64(101) << 0 << "LAK" << QString("ໜຶ່ງຮ້ອຍເອັດກີບຖ້ວນ");
        QTest::newRow("hundred and ten") << qint64(110) << 0 << "LAK" << QString("ໜຶ່ງຮ້ອຍສິບກີບຖ້ວນ");
        QTest::newRow("hundred and eleven") << qint64(111) << 0 << "LAK" << QString("ໜຶ່ງຮ້ອຍສິບເອັດກີບຖ້ວນ");
        QTest::newRow("two hundred and twenty") << qint64(220) << 0 << "LAK" << QString("ສອງຮ້ອຍຊາວກີບຖ້ວນ");
        QTest::newRow("thousand") << qint64(1000) << 0 << "LAK" << QString("ໜຶ່ງພັນກີບຖ້ວນ");
        QTest::newRow("thousand and one") << qint64(1001) << 0 << "LAK" << QString("ໜຶ່ງພັນເອັດກີບຖ້ວນ");
        QTest::newRow("thousand and ten") << qint64(1010) << 0 << "LAK" << QString("ໜຶ່ງພັນສິບກີບຖ້ວນ");
        QTest::newRow("ten thousand") << qint64(10000) << 0 << "LAK" << QString("ສິບພັນກີບຖ້ວນ");
        QTest::newRow("eleven thousand") << qint64(11000) << 0 << "LAK" << QString("ສິບເອັດພັນກີບຖ້ວນ");
        QTest::newRow("twenty-one thousand") << qint64(21000) << 0 << "LAK" << QString("ຊາວເອັດພັນກີບຖ້ວນ");
        QTest::newRow("hundred thousand") << qint64(100000) << 0 << "LAK" << QString("ໜຶ່ງແສນກີບຖ້ວນ");
        // The hundred thousands are split off as ແສນ first, so the count before ພັນ is a lone 1
        // and stays ໜຶ່ງ. Compare 101 million below, where 101 is one count before ລ້ານ and ends
        // in ເອັດ.
        QTest::newRow("hundred and one thousand") << qint64(101000) << 0 << "LAK" << QString("ໜຶ່ງແສນໜຶ່ງພັນກີບຖ້ວນ");
        QTest::newRow("two hundred and fifty thousand") << qint64(250000) << 0 << "LAK" << QString("ສອງແສນຫ້າສິບພັນກີບຖ້ວນ");
        QTest::newRow("a million") << qint64(1000000) << 0 << "LAK" << QString("ໜຶ່ງລ້ານກີບຖ້ວນ");
        QTest::newRow("a million and one") << qint64(1000001) << 0 << "LAK" << QString("ໜຶ່ງລ້ານເອັດກີບຖ້ວນ");
        QTest::newRow("a million and a thousand") << qint64(1001000) << 0 << "LAK" << QString("ໜຶ່ງລ້ານໜຶ່ງພັນກີບຖ້ວນ");
        QTest::newRow("two and a half million") << qint64(2500000) << 0 << "LAK" << QString("ສອງລ້ານຫ້າແສນກີບຖ້ວນ");
        QTest::newRow("ten million") << qint64(10000000) << 0 << "LAK" << QString("ສິບລ້ານກີບຖ້ວນ");
        QTest::newRow("a hundred and one million") << qint64(101000000) << 0 << "LAK" << QString("ໜຶ່ງຮ້ອຍເອັດລ້ານກີບຖ້ວນ");
        QTest::newRow("10^9") << qint64(1000000000) << 0 << "LAK" << QString("ໜຶ່ງຕື້ກີບຖ້ວນ");
        QTest::newRow("10^9 and one") << qint64(1000000001) << 0 << "LAK" << QString("ໜຶ່ງຕື້ເອັດກີບຖ້ວນ");
        QTest::newRow("21,450,000,000") << qint64(21450000000) << 0 << "LAK" << QString("ຊາວເອັດຕື້ສີ່ຮ້ອຍຫ້າສິບລ້ານກີບຖ້ວນ");
        // No unit above ຕື້ is used: 10^12 is 1000 ຕື້, so the count before ຕື້ can itself contain
        // ພັນ and ແສນ.
        QTest::newRow("10^12") << qint64(1000000000000) << 0 << "LAK" << QString("ໜຶ່ງພັນຕື້ກີບຖ້ວນ");
        QTest::newRow("the largest") << qint64(999999999999999) << 99 << "LAK" << QString("ເກົ້າແສນເກົ້າສິບເກົ້າພັນເກົ້າຮ້ອຍເກົ້າສິບເກົ້າຕື້ເກົ້າຮ້ອຍເກົ້າສິບເກົ້າລ້ານເກົ້າແສນເກົ້າສິບເກົ້າພັນເກົ້າຮ້ອຍເກົ້າສິບເກົ້າກີບເກົ້າສິບເກົ້າອັດ");
        QTest::newRow("dollars and cents") << qint64(10) << 50 << "USD" << QString("ສິບໂດລາຫ້າສິບເຊັນ");
        // Cents are counted on their own, so 1 cent is ໜຶ່ງ even though a whole amount precedes
        // it.
        QTest::newRow("a dollar and a cent") << qint64(1) << 1 << "USD" << QString("ໜຶ່ງໂດລາໜຶ່ງເຊັນ");
        // With cents but no whole part, both the zero and the main currency name are dropped.
        QTest::newRow("cents alone") << qint64(0) << 75 << "USD" << QString("ເຈັດສິບຫ້າເຊັນ");
        QTest::newRow("twenty-one cents") << qint64(0) << 21 << "USD" << QString("ຊາວເອັດເຊັນ");
        QTest::newRow("baht") << qint64(1250) << 25 << "THB" << QString("ໜຶ່ງພັນສອງຮ້ອຍຫ້າສິບບາດຊາວຫ້າສະຕາງ");
        QTest::newRow("yuan") << qint64(88) << 0 << "CNY" << QString("ແປດສິບແປດຢວນຖ້ວນ");
        QTest::newRow("kip and att") << qint64(5) << 5 << "LAK" << QString("ຫ້າກີບຫ້າອັດ");
    }
    void words() {
        QFETCH(qint64, whole);
        QFETCH(int, cents);
        QFETCH(QString, currency);
        QFETCH(QString, text);
        QCOMPARE(laowords::amount(whole, cents, currency), text);
        // A stored amount reads the same where a double holds it to the cent.
        if (whole < 10000000000000LL)
            QCOMPARE(laowords::amount(double(whole) + cents / 100.0, currency), text);
    }

    void signAndLimits() {
        QCOMPARE(laowords::amount(-2500000.0, "LAK"), QString("ລົບສອງລ້ານຫ້າແສນກີບຖ້ວນ"));
        // Negative zero carries a sign bit but must not be read with ລົບ.
        QCOMPARE(laowords::amount(-0.0, "LAK"), QString("ສູນກີບຖ້ວນ"));
        // 0.125 is exact in binary, so this is a true tie, and it must go up to 13 rather than to
        // the even 12.
        QCOMPARE(laowords::amount(0.125, "USD"), QString("ສິບສາມເຊັນ")); // to the cent as shown: 0.13
        // Amounts that cannot be worded give an empty string. The limit is exclusive: 10^15 is
        // refused here and in the integer overload, while 10^15 - 1 is the largest row above.
        QCOMPARE(laowords::amount(1e15, "LAK"), QString());
        QCOMPARE(laowords::amount(std::nan(""), "LAK"), QString());
        QCOMPARE(laowords::amount(qint64(1000000000000000), 0, "LAK"), QString());
        // Cents must stay below 100; 5 and 100 is refused, not carried over to 6.
        QCOMPARE(laowords::amount(qint64(5), 100, "LAK"), QString());
        // The bare number has neither a currency name nor ຖ້ວນ.
        QCOMPARE(laowords::number(0), QString("ສູນ"));
    }
};

// The guiless main creates a QCoreApplication, so the test runs without a display. The moc file is
// included afterwards because the Q_OBJECT class is defined in this source file, not in a header.
QTEST_GUILESS_MAIN(TestLaoWords)
#include "test_lao_words.moc"
