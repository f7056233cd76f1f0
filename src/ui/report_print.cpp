/*
 * Lays out tables as A4 pages and sends them to a PDF file, a print preview or a printer. output
 * leads to savePdf or preview, and both end in paint, which sends one Walker over the rows twice:
 * first to count the pages, then to draw them with "page / total" in the footer. Rows must
 * therefore deliver the same rows on each pass. A progress callback that returns false stops
 * either pass, and the empty result travels back up as "cancelled". PDFs are written to a
 * temporary file first, so a stopped or failed drawing never reaches the target.
 */
#include "report_print.h"

#include "dialogs.h"
#include "file_ops.h"
#include "format.h"
#include "notice.h"
#include "platform.h"
#include "progress.h"
#include "theme.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QHeaderView>
#include <QTableView>
#include <QPainter>
#include <QPdfWriter>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPushButton>
#include <QTemporaryFile>
#include <QTextOption>
#include <QVBoxLayout>

namespace {
// Free functions and Walker have no QObject to take a translation context from, so this gives them
// one.
QString tr(const char *s) {
    return QCoreApplication::translate("ReportPrint", s);
}

// One walk over the rows lays the pages out (draw false: only counts them) or draws them; both walks
// take the same decisions, so the pages drawn are the pages counted.
class Walker {
public:
    // Works out the page areas in device units. The painter, device, document and rows are held by
    // reference and must outlive the walker.
    Walker(QPainter &p, QPagedPaintDevice &device, const reportprint::Document &doc, reportprint::Rows &rows)
        : _p(p), _device(device), _doc(doc), _rows(rows) {
        // Device units per millimetre: at 300 dpi this is 300 / 25.4, about 11.8. Measures given
        // in millimetres are multiplied by it.
        _mm = device.logicalDpiX() / 25.4;
        _page = QRectF(0, 0, device.width(), device.height());
        // The margins are made here, 12 mm at the sides and 10 mm at top and bottom, because the
        // page layouts ask for none.
        const QRectF inner = _page.adjusted(12 * _mm, 10 * _mm, -12 * _mm, -10 * _mm);
        _headerBottom = inner.top() + 15 * _mm;
        // On portrait A4, 297 mm high, the header line lies at 25 mm, the body runs from 28 to 280
        // mm and the footer from 282 to 287 mm.
        _body = QRectF(inner.left(), _headerBottom + 3 * _mm, inner.width(), inner.bottom() - 7 * _mm - _headerBottom - 3 * _mm);
        _footer = QRectF(inner.left(), inner.bottom() - 5 * _mm, inner.width(), 5 * _mm);
        _option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        _printedAt = doc.printedAt.isEmpty() ? QDateTime::currentDateTime().toString(QStringLiteral("dd/MM/yyyy HH:mm"))
                                              : doc.printedAt;
        // What every row of a table shares is worked out once per table, not per row.
        _widths.resize(doc.tables.size());
        // -1 marks a height not measured yet; see headingHeight.
        _headings.fill(-1, doc.tables.size());
    }

    // The pages drawn (or counted); none when progress stopped the walk.
    std::optional<int> walk(bool draw, int total, qint64 doneBefore, qint64 all, const reportprint::Progress &progress) {
        // The walker is used for both passes, so the state of the pass is reset here. The cached
        // widths and heading heights stay and serve the second pass.
        _draw = draw;
        _total = total;
        _pages = 0;
        int table = -1;
        qint64 done = doneBefore;
        // The first page is opened before any row is seen, so a document without rows still has
        // one page.
        openPage();
        bool any = false;
        bool stopped = false;
        _rows.each([&](const reportprint::Row &row) {
            // Progress is reported every 256 rows, as a call per row would slow the walk. With
            // 1000 rows the counting pass covers 0 to 1000 of 2000 and the drawing pass 1000 to
            // 2000; qMin holds the value at the total if more rows come than were counted.
            if (progress && (++done & 255) == 0 && !progress(qMin(done, all), all)) {
                stopped = true;
                return false;
            }
            // A row that points to no table is passed over and does not count as content.
            if (row.table < 0 || row.table >= _doc.tables.size())
                return true;
            any = true;
            const reportprint::Table &t = _doc.tables[row.table];
            const double height = rowHeight(t, row);
            // A table begins when its index differs from the row before. A table without rows is
            // thus never printed, and one whose rows come in separate runs gets its title and
            // headings again for each run.
            if (row.table != table) {
                // A table starts with its title and headings, kept on the page of its first row.
                const double gap = table >= 0 && _y > _body.top() ? 4 * _mm : 0;
                // Title, headings and first row are measured together, so a title is not left
                // alone at the foot of a page. The test for being below the top of the body keeps
                // a block too tall for an empty page from opening a blank one.
                const double need = gap + titleHeight(t) + headingHeight(t) + height;
                if (_y + need > _body.bottom() && _y > _body.top())
                    openPage();
                else
                    _y += gap;
                table = row.table;
                drawTitle(t);
                drawHeadings(t);
            } else if (_y + height > _body.bottom()) {
                // Within a table the next page repeats the headings but not the title.
                openPage();
                drawHeadings(t);
            }
            drawRow(t, row, height);
            return true;
        });
        if (stopped)
            return std::nullopt;
        // Only drawn, not measured: the note fits the page already opened and changes no count.
        if (!any && _draw) {
            _p.setFont(reportprint::font(10));
            _p.drawText(QRectF(_body.left(), _y, _body.width(), 10 * _mm), Qt::AlignLeft | Qt::AlignTop, tr("ບໍ່ມີລາຍການ"));
        }
        // Closes this pass at its exact share, 1000 of 2000 after counting 1000 rows, and gives a
        // last chance to stop.
        if (progress && !progress(doneBefore + _rows.count(), all))
            return std::nullopt;
        return _pages;
    }

private:
    // Finds the index by address, so t must be a reference to an element of _doc.tables; a copy
    // would give a meaningless index.
    qsizetype indexOf(const reportprint::Table &t) const { return &t - _doc.tables.constData(); }

    // Shares the body width among the columns by weight, once per table. Weights 1, 1 and 2 on 186
    // mm give 46.5, 46.5 and 93 mm. The floor of 0.01 keeps the sum above zero when weights are
    // zero or negative.
    const QList<double> &widths(const reportprint::Table &t) {
        QList<double> &out = _widths[indexOf(t)];
        if (out.isEmpty()) {
            double sum = 0;
            for (const reportprint::Column &c : t.columns)
                sum += qMax(0.01, c.weight);
            for (const reportprint::Column &c : t.columns)
                out.append(_body.width() * qMax(0.01, c.weight) / sum);
        }
        return out;
    }
    const QFont &cellFont(bool bold) const { return bold ? _boldFont : _cellFont; }

    // How tall text is when wrapped in width (one line without measuring when it plainly fits).
    double textHeight(const QString &text, double width, const QFont &font) {
        // boundingRect measures with the painter's current font, so it is set here and stays set;
        // the drawing code sets its own font before each text.
        _p.setFont(font);
        const QFontMetricsF fm(font, &_device);
        // A line break needs the full measurement even when the text is narrow.
        if (!text.contains(QLatin1Char('\n')) && fm.horizontalAdvance(text) <= width)
            return fm.height();
        // The height of 1e7 stands for "no limit", so the result is the full wrapped height.
        return _p.boundingRect(QRectF(0, 0, width, 1e7), text, _option).height();
    }

    // The tallest cell decides. Number cells are skipped because they are drawn on one line
    // without wrapping, and starting from one line's height gives a row of empty cells its place
    // too. The result is capped so that headings and row together fit a page body.
    double rowHeight(const reportprint::Table &t, const reportprint::Row &row) {
        const QList<double> &w = widths(t);
        const QFont &f = cellFont(row.bold);
        double h = QFontMetricsF(f, &_device).height();
        for (int i = 0; i < t.columns.size() && i < row.cells.size(); ++i)
            if (!t.columns[i].number && !row.cells[i].isEmpty())
                h = qMax(h, textHeight(row.cells[i], w[i] - 2 * pad(), f));
        // A row taller than a page is cut at the page's bottom.
        return qMin(h + 2 * vpad(), _body.height() - headingHeight(t));
    }

    double titleHeight(const reportprint::Table &t) const {
        return t.title.isEmpty() ? 0 : QFontMetricsF(reportprint::font(10, true), &_device).height() + 1.5 * _mm;
    }
    // Measured on first use and kept, since rows and page breaks ask for it again and again.
    // Headings of number columns count as well, because headings wrap in all columns.
    double headingHeight(const reportprint::Table &t) {
        double &h = _headings[indexOf(t)];
        if (h < 0) {
            const QList<double> &w = widths(t);
            h = QFontMetricsF(_boldFont, &_device).height();
            for (int i = 0; i < t.columns.size(); ++i)
                h = qMax(h, textHeight(t.columns[i].heading, w[i] - 2 * pad(), _boldFont));
            h += 2 * vpad();
        }
        return h;
    }
    double pad() const { return 1.2 * _mm; }
    double vpad() const { return 0.7 * _mm; }

    // Starts a page in both passes, but only the drawing pass touches the device. Header and
    // footer lie outside the body, so they do not move _y.
    void openPage() {
        // The device already has its first page once the painter has begun; calling newPage for it
        // would leave a blank sheet in front.
        if (_pages > 0 && _draw)
            _device.newPage();
        ++_pages;
        _y = _body.top();
        if (!_draw)
            return;
        // The heading: title, company and period at the left, when it was printed at the right.
        const double w = _page.width() - 24 * _mm;
        const double left = 12 * _mm;
        const double top = 10 * _mm;
        QFont titleFont = reportprint::font(12, true);
        _p.setFont(titleFont);
        const QFontMetricsF tm(titleFont, &_device);
        const QString printed = tr("ພິມວັນທີ %1").arg(_printedAt);
        QFont small = reportprint::font(8.5);
        const QFontMetricsF sm(small, &_device);
        // The print date is measured first and the title gets what is left of the line, shortened
        // if needed, so the two cannot overlap.
        const double printedWidth = sm.horizontalAdvance(printed) + 2 * _mm;
        _p.drawText(QRectF(left, top, w - printedWidth, tm.height()), Qt::AlignLeft | Qt::AlignTop,
                    tm.elidedText(_doc.title, Qt::ElideRight, w - printedWidth));
        _p.setFont(small);
        _p.drawText(QRectF(left + w - printedWidth, top, printedWidth, sm.height()), Qt::AlignRight | Qt::AlignTop, printed);
        QFont meta = reportprint::font(9.5);
        _p.setFont(meta);
        const QFontMetricsF mm(meta, &_device);
        // This line is shortened in the middle, which keeps the start of the scope and the end of
        // the period readable.
        const QString scope = _doc.period.isEmpty() ? _doc.scope : _doc.scope + QStringLiteral("   ·   ") + _doc.period;
        _p.drawText(QRectF(left, top + tm.height() + 0.5 * _mm, w, mm.height()), Qt::AlignLeft | Qt::AlignTop,
                    mm.elidedText(scope, Qt::ElideMiddle, w));
        _p.save();
        _p.setPen(QPen(Qt::black, 0.3 * _mm));
        _p.drawLine(QPointF(left, _headerBottom), QPointF(left + w, _headerBottom));
        _p.restore();
        _p.setFont(small);
        // The total comes from the counting pass; during that pass it is 0 and nothing is drawn.
        _p.drawText(_footer, Qt::AlignHCenter | Qt::AlignBottom, tr("ໜ້າ %1 / %2").arg(_pages).arg(_total));
    }

    void drawTitle(const reportprint::Table &t) {
        const double h = titleHeight(t);
        if (_draw && h > 0) {
            _p.setFont(reportprint::font(10, true));
            _p.drawText(QRectF(_body.left(), _y, _body.width(), h), Qt::AlignLeft | Qt::AlignTop, t.title);
        }
        // _y moves on whether or not anything is drawn. The same holds in drawHeadings and
        // drawRow, and it is what keeps both passes breaking pages at the same rows.
        _y += h;
    }

    // Draws one line of cells, for a row or for the headings, with its top at _y. It does not move
    // _y; the callers do that.
    void drawCells(const reportprint::Table &t, const QStringList &cells, double height, bool bold, bool heading) {
        const QList<double> &w = widths(t);
        _p.setFont(cellFont(bold || heading));
        double x = _body.left();
        if (heading)
            _p.fillRect(QRectF(x, _y, _body.width(), height), QColor(0xe8, 0xe8, 0xe8));
        else if (bold)
            _p.fillRect(QRectF(x, _y, _body.width(), height), QColor(0xf3, 0xf3, 0xf3));
        for (int i = 0; i < t.columns.size(); ++i) {
            const QRectF cell(x + pad(), _y + vpad(), w[i] - 2 * pad(), height - 2 * vpad());
            // value gives an empty text where a row has fewer cells than the table has columns.
            const QString text = cells.value(i);
            if (!text.isEmpty()) {
                _p.save();
                // Text wider or taller than its cell is cut at the cell's edge instead of running
                // into its neighbours. The save and restore around it take the clip away again.
                _p.setClipRect(QRectF(x, _y, w[i], height), Qt::IntersectClip);
                // Numbers stay on one line, which matches rowHeight leaving them out of the
                // measurement.
                if (t.columns[i].number && !heading) {
                    _p.drawText(cell, Qt::AlignRight | Qt::AlignTop, text);
                } else {
                    QTextOption o = _option;
                    o.setAlignment(t.columns[i].number ? Qt::AlignRight | Qt::AlignTop : Qt::AlignLeft | Qt::AlignTop);
                    _p.drawText(cell, text, o);
                }
                _p.restore();
            }
            x += w[i];
        }
        _p.save();
        _p.setPen(QPen(heading ? Qt::black : QColor(0xb0, 0xb0, 0xb0), (heading ? 0.25 : 0.12) * _mm));
        _p.drawLine(QPointF(_body.left(), _y + height), QPointF(_body.right(), _y + height));
        _p.restore();
    }

    void drawHeadings(const reportprint::Table &t) {
        const double h = headingHeight(t);
        if (_draw) {
            QStringList headings;
            for (const reportprint::Column &c : t.columns)
                headings.append(c.heading);
            drawCells(t, headings, h, true, true);
        }
        _y += h;
    }

    // Takes the height already measured in walk, so the space tested for the page break is the
    // space used.
    void drawRow(const reportprint::Table &t, const reportprint::Row &row, double height) {
        if (_draw)
            drawCells(t, row.cells, height, row.bold, false);
        _y += height;
    }

    QPainter &_p;
    QPagedPaintDevice &_device;
    const reportprint::Document &_doc;
    reportprint::Rows &_rows;
    QTextOption _option;
    // Made once per walker, as they are needed for each row.
    const QFont _cellFont = reportprint::font(8.5), _boldFont = reportprint::font(8.5, true);
    QList<QList<double>> _widths;  // per table: its columns' widths
    QList<double> _headings;       // per table: its headings' height, -1 until measured
    QString _printedAt;
    double _mm = 1;
    QRectF _page, _body, _footer;
    double _headerBottom = 0;
    // The top of whatever is placed next, in device units.
    double _y = 0;
    bool _draw = false;
    int _pages = 0;
    int _total = 0;
};

// No margins in the layout, as Walker makes its own.
QPageLayout layoutFor(const reportprint::Document &doc) {
    return QPageLayout(QPageSize(QPageSize::A4), doc.orientation, QMarginsF(0, 0, 0, 0));
}

// Draws on a printer with the progress box; false when it was cancelled.
bool printWithProgress(QWidget *parent, QPrinter &printer, const reportprint::Document &doc, reportprint::Rows &rows) {
    WorkProgress progress(parent, tr("ກຳລັງກຽມໜ້າພິມ…"), true);
    QPainter p;
    // A printer that cannot be started also gives false, so the result alone does not tell this
    // from a cancel.
    if (!p.begin(&printer))
        return false;
    const std::optional<int> pages = reportprint::paint(p, printer, doc, rows, [&](qint64 done, qint64 all) {
        // Reporting comes first: it creates the dialog if needed, and a window-modal
        // QProgressDialog handles waiting events in setValue, which is where a click on cancel
        // arrives. cancelled() returns a function, hence the second pair of brackets.
        progress.report(done, all);
        return !progress.cancelled()();
    });
    p.end();
    return pages.has_value();
}
} // namespace

namespace reportprint {

// Gives the font used for measuring and drawing alike. The bundled font files are registered once,
// on the first call, through the static's initialiser.
QFont font(double points, bool bold) {
    static const bool loaded = [] {
        // Must run before the loop, which reads the fonts from resource paths.
        theme::ensureResources();
        for (const char *f : {":/fonts/NotoSansLao-Regular.ttf", ":/fonts/NotoSansLao-Bold.ttf",
                              ":/fonts/NotoSans-Regular.ttf", ":/fonts/NotoSans-Bold.ttf"})
            QFontDatabase::addApplicationFont(QString::fromLatin1(f));
        return true;
    }();
    Q_UNUSED(loaded);
    QFont f(QStringLiteral("Noto Sans Lao"));
    // Characters missing from the Lao font are taken from Noto Sans.
    f.setFamilies({QStringLiteral("Noto Sans Lao"), QStringLiteral("Noto Sans")});
    f.setPointSizeF(points);
    f.setBold(bold);
    return f;
}

// Appends the view's table to doc and its rows to rows, as displayed: the text comes from the
// view's own model, in that model's order, and hidden columns are left out. Without a model
// nothing is added.
void addTable(Document &doc, QList<Row> &rows, const QString &title, const QTableView &view) {
    const QAbstractItemModel *model = view.model();
    if (!model)
        return;
    Table table;
    table.title = title;
    QList<int> shown;
    for (int c = 0; c < model->columnCount(); ++c) {
        if (view.isColumnHidden(c))
            continue;
        shown.append(c);
        const QVariant align = model->headerData(c, Qt::Horizontal, Qt::TextAlignmentRole);
        // The width on screen becomes the column's weight, with at least 40 so that a narrow
        // column stays legible: widths of 120 and 20 share the page 3 to 1. A right-aligned
        // heading marks a number column.
        table.columns.append({model->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString(),
                              double(qMax(40, view.horizontalHeader()->sectionSize(c))),
                              align.isValid() && (Qt::Alignment(align.toInt()) & Qt::AlignRight)});
    }
    // The index is taken before appending, so it is the place the new table gets; the rows carry
    // it as their link to the table.
    const int index = int(doc.tables.size());
    doc.tables.append(table);
    for (int r = 0; r < model->rowCount(); ++r) {
        Row row;
        row.table = index;
        for (int c : shown) {
            const QModelIndex i = model->index(r, c);
            row.cells.append(model->data(i, Qt::DisplayRole).toString());
            const QVariant font = model->data(i, Qt::FontRole);
            // One bold cell makes the whole printed row bold, which also gives it a shaded
            // background.
            row.bold = row.bold || (font.isValid() && font.value<QFont>().bold());
        }
        rows.append(row);
    }
}

// Counts, then draws. Returns the number of pages, or none when progress stopped either pass.
std::optional<int> paint(QPainter &p, QPagedPaintDevice &device, const Document &doc, Rows &rows, const Progress &progress) {
    Walker walker(p, device, doc, rows);
    // Each row is visited once per pass, so the progress total is twice the row count.
    const qint64 all = 2 * rows.count();
    const std::optional<int> pages = walker.walk(false, 0, 0, all, progress);
    if (!pages)
        return std::nullopt;
    return walker.walk(true, *pages, rows.count(), all, progress);
}

// Returns an empty text on success and otherwise the reason to show. A cancel also returns a text,
// so callers that treat it differently look at stopped, which may be null.
QString writePdfFile(const QString &path, QPageLayout::Orientation orientation, const QString &title,
                     const std::function<bool(QPainter &, QPagedPaintDevice &)> &draw, bool *stopped) {
    if (stopped)
        *stopped = false;
    // Checked before the temporary file is made, so nothing is written into a protected folder.
    if (fileops::isProtected(path))
        return QString::fromUtf8(fileops::kProtectedReason);
    const QFileInfo info(path);
    // Placed in the target's own folder, so the finished file does not have to cross to another
    // disk. For "report.pdf" the name starts with ".report.pdf." and Qt fills in the X's.
    QTemporaryFile tmp(QDir(info.absolutePath()).filePath(QStringLiteral(".%1.XXXXXX").arg(info.fileName())));
    if (!tmp.open())
        return tmp.errorString();
    // Opening was needed to create the file and fix its name; it is closed so that the PDF writer
    // can open it by that name.
    tmp.close();
    {
        // The inner block ends the writer's life before the file is checked and put in place.
        QPdfWriter pdf(tmp.fileName());
        pdf.setResolution(300);
        pdf.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), orientation, QMarginsF(0, 0, 0, 0)));
        pdf.setTitle(title);
        pdf.setCreator(QStringLiteral("TAVO ZUVA"));
        QPainter p;
        if (!p.begin(&pdf))
            return tr("ຂຽນ PDF ບໍ່ໄດ້");
        const bool drawn = draw(p, pdf);
        p.end();
        // Returning here leaves the target as it was, and the temporary file is removed with tmp.
        if (!drawn) {
            if (stopped)
                *stopped = true;
            return tr("ຍົກເລີກແລ້ວ");
        }
    }
    if (QFileInfo(tmp.fileName()).size() == 0)
        return tr("ຂຽນ PDF ບໍ່ໄດ້");
    const QString failed = fileops::replaceWith(tmp.fileName(), path);
    // On success the cleanup is switched off; after a failed replacement it stays on and removes
    // the leftover.
    if (failed.isEmpty())
        tmp.setAutoRemove(false);
    return failed;
}

QString writePdf(const QString &path, const Document &doc, Rows &rows, const Progress &progress, bool *stopped) {
    // paint's empty result becomes false here, which writePdfFile reports as stopped.
    return writePdfFile(
        path, doc.orientation, doc.title,
        [&](QPainter &p, QPagedPaintDevice &device) { return paint(p, device, doc, rows, progress).has_value(); },
        stopped);
}

// Both buttons accept the dialog, and toPdf tells them apart. Closing it in another way gives
// none.
std::optional<Output> ask(QWidget *parent, const QString &title, QWidget *extra) {
    FormDialog dialog(parent, title, tr("ເບິ່ງກ່ອນພິມ"));
    dialog.setObjectName(QStringLiteral("printChoice"));
    if (extra)
        dialog.content()->addWidget(extra);
    auto *pdf = theme::button(tr("ບັນທຶກເປັນ PDF"), theme::Role::Outlined, QStringLiteral("download"));
    pdf->setObjectName(QStringLiteral("savePdf"));
    dialog.insertBeforeConfirm(pdf);
    bool toPdf = false;
    QObject::connect(pdf, &QPushButton::clicked, &dialog, [&] {
        toPdf = true;
        dialog.accept();
    });
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return toPdf ? Output::Pdf : Output::Preview;
}

// A document of exactly kPreviewRows rows is still previewed; longer ones go to the print dialog.
void preview(QWidget *parent, const Document &doc, Rows &rows) {
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageLayout(layoutFor(doc));
    printer.setDocName(doc.title);
    if (rows.count() > kPreviewRows) {
        // Too long to hold in a preview: straight to the printer, page by page.
        QPrintDialog dialog(&printer, parent);
        dialog.setWindowTitle(doc.title);
        if (dialog.exec() == QDialog::Accepted)
            printWithProgress(parent, printer, doc, rows);
        return;
    }
    QPrintPreviewDialog dialog(&printer, parent);
    dialog.setWindowTitle(doc.title);
    // The preview emits this whenever it needs its pages again, for example after a change of
    // paper, so the rows can be walked many times.
    QObject::connect(&dialog, &QPrintPreviewDialog::paintRequested, &dialog,
                     [&](QPrinter *target) { printWithProgress(&dialog, *target, doc, rows); });
    dialog.resize(1100, 800);
    dialog.exec();
}

void savePdf(QWidget *parent, const Document &doc, Rows &rows, const QString &fileName) {
    const auto path = Platform::instance().saveFile(parent, tr("ບັນທຶກເປັນ PDF"), fileName, QStringLiteral("pdf"));
    if (!path || path->isEmpty())
        return;
    // "report" becomes "report.pdf", while "REPORT.PDF" is kept as typed.
    const QString target = path->endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive) ? *path : *path + QStringLiteral(".pdf");
    WorkProgress progress(parent, tr("ກຳລັງຂຽນ PDF…"), true);
    bool stopped = false;
    const QString failed = writePdf(target, doc, rows,
                                    [&](qint64 done, qint64 all) {
                                        progress.report(done, all);
                                        return !progress.cancelled()();
                                    },
                                    &stopped);
    // A cancel is the user's own doing and gets no notice; success and failure do.
    if (stopped)
        return;
    notice::show(parent, failed.isEmpty() ? tr("ບັນທຶກໄປທີ່: %1").arg(target) : tr("ບັນທຶກ PDF ບໍ່ສຳເລັດ: %1").arg(failed));
}

// Carries out the choice that ask returned.
void output(QWidget *parent, Output how, const Document &doc, Rows &rows, const QString &fileName) {
    if (how == Output::Pdf)
        savePdf(parent, doc, rows, fileName);
    else
        preview(parent, doc, rows);
}

} // namespace reportprint
