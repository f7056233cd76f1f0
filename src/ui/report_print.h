// Printed reports: tables of rows laid out on pages (headings again on every page, a row never cut
// between two pages), each page with its title, company, period, "ໜ້າ n / total" and the date it was
// printed; drawn by one walk for the print preview, the printer and PDF alike. Rows are read twice
// (once to count the pages, once to draw them) and never held whole, so a long journal prints in
// bounded memory.
#pragma once

#include <QList>
#include <QPageLayout>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class QFont;
class QPagedPaintDevice;
class QPainter;
class QTableView;
class QWidget;

namespace reportprint {

// The bundled Lao font (embedded in a PDF as it is drawn), with Latin from its sister font.
QFont font(double points, bool bold = false);

struct Column {
    QString heading;
    double weight = 1; // share of the page's width
    bool number = false; // right-aligned, never wrapped
};

struct Table {
    QString title; // above its headings where it starts; may be empty
    QList<Column> columns;
};

struct Document {
    QString title;  // "ປຶ້ມບັນຊີ: ເງິນສົດ (LAK)"
    QString scope;  // the company, or "ທຸກບໍລິສັດ"
    QString period; // "01/01/2026 – 31/12/2026"
    QList<Table> tables;
    QPageLayout::Orientation orientation = QPageLayout::Landscape;
    QString printedAt; // the date and time in each page's heading; now when empty
};

struct Row {
    int table = 0; // index into Document::tables; tables follow each other in order
    QStringList cells;
    bool bold = false; // totals
};

// The rows of a document, handed in order to visit each time each() is called (twice a print);
// visit answers false to stop. Throws what reading them throws.
class Rows {
public:
    virtual ~Rows() = default;
    virtual void each(const std::function<bool(const Row &)> &visit) = 0;
    // How many rows there are, or about (for progress).
    virtual qint64 count() const = 0;
};

class ListRows : public Rows {
public:
    explicit ListRows(QList<Row> rows) : _rows(std::move(rows)) {}
    void each(const std::function<bool(const Row &)> &visit) override {
        for (const Row &row : _rows)
            if (!visit(row))
                return;
    }
    qint64 count() const override { return _rows.size(); }

private:
    QList<Row> _rows;
};

// Adds what a table view shows as a table of doc: its visible columns (widths in the proportions
// shown, right-aligned ones as figures), its rows as displayed, bold ones as totals.
void addTable(Document &doc, QList<Row> &rows, const QString &title, const QTableView &view);

// (rows done, rows in all) as the pages are laid out and drawn; answers false to stop.
using Progress = std::function<bool(qint64, qint64)>;

// Lays out and draws the document on a paged device the painter is active on; the number of pages,
// or none when progress stopped it.
std::optional<int> paint(QPainter &p, QPagedPaintDevice &device, const Document &doc, Rows &rows,
                         const Progress &progress = {});

// Writes a PDF of A4 pages at path through a temporary file beside it, replaced at the end: draw
// paints the pages and answers false to stop. Empty on success, the reason on failure; *stopped
// is set when draw stopped (nothing is left at path then).
QString writePdfFile(const QString &path, QPageLayout::Orientation orientation, const QString &title,
                     const std::function<bool(QPainter &, QPagedPaintDevice &)> &draw, bool *stopped = nullptr);
// Writes the document as a PDF at path through a temporary file beside it. Empty on success, the
// reason on failure; *stopped is set when progress stopped it (nothing is left at path then).
QString writePdf(const QString &path, const Document &doc, Rows &rows, const Progress &progress = {},
                 bool *stopped = nullptr);

// What the user asked for in the print choice.
enum class Output { Preview, Pdf };
// Asks for the print preview (the confirming button, Enter) or a PDF; extra (a range, an option)
// stands above the buttons. None when cancelled (Esc).
std::optional<Output> ask(QWidget *parent, const QString &title, QWidget *extra = nullptr);
// The document's print preview (from which it is printed), with progress and cancel while it is
// drawn. A document of more rows than the preview holds well goes to the print dialog instead.
void preview(QWidget *parent, const Document &doc, Rows &rows);
// Asks for a PDF file name (proposed: fileName) and writes it with progress and cancel; says where.
void savePdf(QWidget *parent, const Document &doc, Rows &rows, const QString &fileName);
// The preview or the PDF, as chosen.
void output(QWidget *parent, Output how, const Document &doc, Rows &rows, const QString &fileName);
// Rows a preview shows (about 350 pages, each held in memory by the preview); longer documents
// print straight to the printer (or to PDF), page by page.
inline constexpr qint64 kPreviewRows = 10000;

} // namespace reportprint
