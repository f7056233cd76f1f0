// Smaller things a new user trips over: the first start, names with numbers, a failed deletion,
// receipt thumbnails.
#include "app_state.h"
#include "attachments_dialog.h"
#include "companies_page.h"
#include "fixtures.h"
#include "format.h"
#include "platform.h"
#include "summary_page.h"
#include "theme.h"
#include "ui_support.h"

#include <QCryptographicHash>
#include <QDir>
#include <QAbstractFileIconProvider>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QSettings>
#include <QImage>
#include <QImageReader>

// The tests that need a book open their own TempStore, so none sees another's companies. The
// platform member is shared, and two tests build a DesktopPlatform of their own to get Qt's real
// file dialogs.
class TestRoughEdges : public QObject {
    Q_OBJECT
    FakePlatform platform;

private slots:
    void initTestCase() { theme::apply(*qApp); } // Qt's dialogs in Lao, as in the program

    void firstStartSaysToAddACompany() {
        TempStore s;
        AppState st(&s.db);
        SummaryPage page(st);
        // isVisible() is true only when all parents are shown too, so the page has to be shown
        // before the hint is checked.
        page.show();
        QWidget *hint = page.findChild<QWidget *>("noCompanies");
        QVERIFY(hint && hint->isVisible());
        hint->findChild<QPushButton *>("toCompanies")->click();
        // The button does not switch tabs itself; it leaves the wanted tab, 2, in the shared
        // state.
        QCOMPARE(st.tabRequest, 2);
    }

    void namesWithNumbersSortAsNumbers_data() {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        // Compared character by character, "10" would come before "2" because '1' is less than
        // '2'.
        QTest::newRow("2 before 10") << "ບໍລິສັດ 2" << "ບໍລິສັດ 10";
        QTest::newRow("9 before 11") << "Shop 9" << "Shop 11";
        QTest::newRow("Lao letters") << "ກ ການຄ້າ" << "ຂ ຂົນສົ່ງ";
    }
    void namesWithNumbersSortAsNumbers() {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QVERIFY(namesInOrder(a, b));
        // The reverse check catches a comparison that answers true for any pair.
        QVERIFY(!namesInOrder(b, a));
    }

    void aFailedDeletionKeepsTheSelection() {
        TempStore s;
        s.db.addCompany("First", "");
        const qint64 second = s.db.addCompany("Second", "");
        AppState st(&s.db);
        CompaniesPage page(st);
        for (const Company &c : page.companies())
            if (c.id == second)
                page._selectCompany(c);
        // The trigger aborts the DELETE inside SQLite, so the deletion fails after the user has
        // confirmed it. Being TEMP, it belongs to this connection and is not stored in the book.
        s.db.raw().exec("CREATE TEMP TRIGGER boom BEFORE DELETE ON companies BEGIN SELECT RAISE(ABORT, 'no'); END");
        DialogDriver driver;
        // The answer is queued first, because the dialog is opened and closed within the
        // _deleteCompany call.
        driver.then(pressConfirm);
        page._deleteCompany(*page.selected());
        QVERIFY(driver.done());
        QCOMPARE(page.selected()->id, second);
    }

    void palettePngThumbnailKeepsItsColour() {
        QTemporaryDir dir;
        QImage img(300, 200, QImage::Format_RGB32);
        // The grain keeps red in 30 to 38, green in 90 to 96 and blue in 196 to 200, so the
        // palette has many close shades around one blue.
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) // a scan: mostly blue, a little grain
                img.setPixelColor(x, y, QColor(30 + (x * 7 + y * 3) % 9, 90 + (x + y) % 7, 200 - (x * y) % 5));
        const QString path = dir.filePath("palette.png");
        QVERIFY(img.convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither).save(path));
        QImageReader probe(path);
        // Makes sure the saved file really is read as a palette image; otherwise the test could
        // pass without touching that case.
        QCOMPARE(probe.imageFormat(), QImage::Format_Indexed8);
        const QImage thumb = AttachmentsDialog::thumbnail(path).toImage();
        const QColor c = thumb.pixelColor(thumb.width() / 2, thumb.height() / 2);
        // A margin of 30 allows for grain and scaling, but not for swapped channels: red would
        // then be near 200 instead of 30.
        QVERIFY2(qAbs(c.red() - 30) < 30 && qAbs(c.green() - 90) < 30 && qAbs(c.blue() - 200) < 30,
                 qPrintable(c.name()));
    }

    // Every file dialog names the types of files in Lao, short enough for its column.
    void fileDialogsNameTypesInLao() {
        DesktopPlatform desktop;
        auto check = [](QDialog *d) {
            auto *fd = qobject_cast<QFileDialog *>(d);
            QVERIFY(fd && fd->iconProvider() && fd->proxyModel()); // Lao types and sizes
            const QList<std::pair<const char *, const char *>> cases{
                {"statement.csv", "ຕາຕະລາງ CSV"}, {"book.XLSX", "ຕາຕະລາງ Excel"}, {"backup.zip", "ໄຟລ໌ ZIP"},
                {"receipt.jpeg", "ຮູບ JPEG"},       {"bill.pdf", "ເອກະສານ PDF"},    {"notes.txt", "ໄຟລ໌ TXT"}};
            // The test creates none of these files, so the type has to come from the name alone.
            // "book.XLSX" covers a suffix in capitals.
            for (const auto &[name, type] : cases)
                QCOMPARE(fd->iconProvider()->type(QFileInfo(QDir::temp().filePath(name))), QString::fromUtf8(type));
            QCOMPARE(fd->iconProvider()->type(QFileInfo(QDir::tempPath())), QStringLiteral("ໂຟນເດີ"));
            d->reject();
        };
        // One check for each dialog below: open, save and pick a folder. Each check ends by
        // rejecting its dialog, which lets the blocked call return.
        DialogDriver driver;
        driver.then(check);
        driver.then(check);
        driver.then(check);
        // A cancelled dialog gives an empty list or an empty result, not an error.
        QVERIFY(desktop.openFiles(nullptr, "t", {"csv", "xlsx"}).isEmpty());
        QVERIFY(!desktop.saveFile(nullptr, "t", "book.xlsx", "xlsx"));
        QVERIFY(!desktop.pickFolder(nullptr, "t"));
        QVERIFY(driver.done());
    }

    // The real save dialog asks before it replaces a file; "ບໍ່" leaves the file as it was.
    void saveDialogAsksBeforeReplacing_data() {
        QTest::addColumn<bool>("agree");
        QTest::newRow("no keeps the file") << false;
        QTest::newRow("yes replaces it") << true;
    }
    void saveDialogAsksBeforeReplacing() {
        QFETCH(bool, agree);
        QTemporaryDir dir;
        const QString existing = writeFile(dir.path(), "book.xlsx", "old bytes");
        // saveFile starts in this folder. That matters below: the typed "book" is resolved against
        // it and becomes the existing book.xlsx.
        QSettings().setValue("dialogs/lastFolder/save-xlsx", dir.path()); // the folder last used
        DesktopPlatform desktop;
        QString question;
        DialogDriver driver;
        driver.then([&](QDialog *d) {
            auto *fd = qobject_cast<QFileDialog *>(d);
            QVERIFY(fd);
            QCOMPARE(fd->directory().absolutePath(), QDir(dir.path()).absolutePath());
            // "fileNameEdit" is the object name inside Qt's own file dialog; a native system
            // dialog would have no such child.
            auto *name = fd->findChild<QLineEdit *>("fileNameEdit");
            name->setText("book"); // the suffix is added
            QTest::keyClick(name, Qt::Key_Return);
        });
        driver.then([&](QDialog *box) {
            auto *mb = qobject_cast<QMessageBox *>(box);
            QVERIFY(mb);
            question = mb->text();
            mb->button(agree ? QMessageBox::Yes : QMessageBox::No)->click();
        });
        if (!agree)
            driver.then([](QDialog *d) { d->reject(); }); // back in the file dialog: cancel
        const auto chosen = desktop.saveFile(nullptr, "t", "book.xlsx", "xlsx");
        QVERIFY(driver.done());
        QVERIFY2(question.contains("ມີຢູ່ແລ້ວ"), qPrintable(question));
        QCOMPARE(chosen.has_value(), agree);
        if (agree)
            QCOMPARE(QFileInfo(*chosen).absoluteFilePath(), QFileInfo(existing).absoluteFilePath());
        // The bytes stay the same even after "yes", since saveFile only returns the chosen path
        // and leaves writing to its caller.
        QCOMPARE(fileDigest(existing), QCryptographicHash::hash("old bytes", QCryptographicHash::Sha256));
    }
};

// The .moc include below is needed because a class with Q_OBJECT is declared in a .cpp file.
QTEST_MAIN(TestRoughEdges)
#include "test_rough_edges.moc"
