// The window on a book kept by the server: the search counts beside the window and a new search
// stops the count before it, and the settings say where the book is.
#include "app_state.h"
#include "fixtures.h"
#include "search_page.h"
#include "settings_page.h"
#include "ui_support.h"

#include <QLabel>
#include <QLineEdit>

class TestServerBook : public QObject {
    Q_OBJECT
private slots:
    void searchCountsBesideTheWindow() {
        TempStore s;
        QVERIFY(s.db.onServer());
        const SmallBook b = makeSmallBook(s.db);
        for (int i = 0; i < 30; ++i)
            s.db.addTxn(txn(b.lakCash, 2024, "2024-02-02", 1 + i, 0, i % 3 ? "ຄ່າໄຟຟ້າ" : "ເງິນເດືອນ"));
        AppState st(&s.db);
        st.boot();
        SearchPage page(st);
        page.show();
        page.field()->setText("ຄ່າໄຟ");
        page.run();
        // Straight away a second search: only its count is shown.
        page.field()->setText("ເງິນເດືອນ");
        page.run();
        QCOMPARE(page.model()->rowCount(), 10);
        QTRY_COMPARE(page.countLabel()->text(), QString("ພົບ 10 ລາຍການ"));
        page.field()->setText("ຄ່າໄຟ");
        page.run();
        QTRY_COMPARE(page.countLabel()->text(), QString("ພົບ 20 ລາຍການ"));
        page.field()->setText(" ");
        page.run(); // nothing to search: a count still running would not write over this
        QTest::qWait(100);
        QVERIFY(page.countLabel()->text().startsWith("ພິມຄຳທີ່ຈະຄົ້ນຫາ"));
    }

    void settingsSayWhereTheBookIs() {
        TempStore s;
        AppState st(&s.db);
        st.boot();
        SettingsPage page(st);
        page.show();
        const QString text =
            page.findChild<QWidget *>("bookLocationCard")->findChild<QLabel *>("subtitle")->text();
        QVERIFY2(text.startsWith("ເຊີບເວີ PostgreSQL: localhost:"), qPrintable(text));
        QVERIFY(text.contains("ເມື່ອເປີດຄັ້ງຕໍ່ໄປ: ໄຟລ໌ໃນເຄື່ອງນີ້")); // this test's user chose no server
    }
};

int main(int argc, char *argv[]) {
    QApplication app(argc, argv);
    if (const int missing = testEngineMissing())
        return missing;
    TestServerBook t;
    return QTest::qExec(&t, argc, argv);
}
#include "test_server_book.moc"
