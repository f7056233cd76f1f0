/*
 * Reads one sheet of a workbook by running unzip once per package part and parsing the XML as a
 * stream. readSheet loads the shared strings and the style formats first, because cells refer to
 * both by index, and then walks the sheet data to build the rows. While a cell is being read its
 * type field doubles as parser state, and the cell's end tag settles it. Failures end up in the
 * sheet's error field; nothing is thrown.
 */
#include "xlsx_reader.h"

#include <QHash>
#include <QProcess>
#include <QXmlStreamReader>

namespace {
QByteArray entry(const QString &path, const QString &name, QString *error) {
    QProcess p;
    p.start(QStringLiteral("unzip"), {QStringLiteral("-p"), path, name});
    // waitForFinished is also false when unzip cannot be started, so a missing tool is reported
    // like a missing entry.
    if (!p.waitForFinished(60000) || p.exitCode() != 0) {
        *error = QStringLiteral("unzip failed for %1").arg(name);
        return {};
    }
    return p.readAllStandardOutput();
}

int columnOf(const QString &ref) {
    int col = 0;
    for (QChar c : ref) {
        if (!c.isLetter())
            break;
        // Base 26 with A as 1: "AB12" gives 1, then 1 * 26 + 2 = 28, and the return value is the
        // zero-based 27. Capital letters are expected.
        col = col * 26 + (c.unicode() - 'A' + 1);
    }
    return col - 1;
}

int rowOf(const QString &ref) {
    QString digits;
    for (QChar c : ref)
        if (c.isDigit())
            digits += c;
    return digits.toInt();
}
} // namespace

const XlsxCell *XlsxSheet::cell(int row, int column) const {
    // Rows count from 1 and columns from 0, so A1 is cell(1, 0).
    if (row < 1 || row > rows.size())
        return nullptr;
    for (const XlsxCell &c : rows[row - 1])
        if (c.column == column)
            return &c;
    return nullptr;
}

QString XlsxSheet::at(int row, int column) const {
    const XlsxCell *c = cell(row, column);
    // An absent cell and an empty one look the same here; cell() tells them apart.
    return c ? c->value : QString();
}

XlsxSheet readFirstSheet(const QString &path) { return readSheet(path, 1); }

XlsxSheet readSheet(const QString &path, int index) {
    XlsxSheet sheet;
    const QByteArray workbook = entry(path, QStringLiteral("xl/workbook.xml"), &sheet.error);
    const QByteArray styles = entry(path, QStringLiteral("xl/styles.xml"), &sheet.error);
    const QByteArray data = entry(path, QStringLiteral("xl/worksheets/sheet%1.xml").arg(index), &sheet.error);
    const QByteArray shared = entry(path, QStringLiteral("xl/sharedStrings.xml"), &sheet.error);
    // This drops the messages for the workbook and styles parts too: without them the name or the
    // number formats just stay empty. Missing sheet data is caught by the next check.
    sheet.error.clear(); // sharedStrings is optional
    if (data.isEmpty()) {
        sheet.error = QStringLiteral("no sheet%1.xml").arg(index);
        return sheet;
    }
    int seen = 0;
    for (QXmlStreamReader r(workbook); !r.atEnd();)
        if (r.readNext() == QXmlStreamReader::StartElement && r.name() == QLatin1String("sheet") && ++seen == index)
            sheet.name = r.attributes().value(QLatin1String("name")).toString();

    QStringList strings;
    for (QXmlStreamReader r(shared); !r.atEnd();) {
        // One shared string may be split into several formatted runs, each with its own t element.
        // The si element opens the entry and the runs are joined onto it: "Hel" and "lo" give
        // "Hello".
        if (r.readNext() == QXmlStreamReader::StartElement && r.name() == QLatin1String("si"))
            strings << QString();
        else if (r.isStartElement() && r.name() == QLatin1String("t"))
            strings.last() += r.readElementText();
    }

    // Built-in formats are not spelled out in the styles part, so 0 and 4 are seeded here. An id
    // found in neither place gives an empty format.
    QHash<int, QString> formats = {{0, QString()}, {4, QStringLiteral("#,##0.00")}};
    QList<int> xfFormat;
    // Elements named xf also occur under cellStyleXfs, but a cell's s attribute counts only those
    // in cellXfs.
    bool inCellXfs = false;
    for (QXmlStreamReader r(styles); !r.atEnd();) {
        r.readNext();
        if (r.isStartElement() && r.name() == QLatin1String("numFmt"))
            formats.insert(r.attributes().value(QLatin1String("numFmtId")).toInt(),
                           r.attributes().value(QLatin1String("formatCode")).toString());
        else if (r.isStartElement() && r.name() == QLatin1String("cellXfs"))
            inCellXfs = true;
        else if (r.isEndElement() && r.name() == QLatin1String("cellXfs"))
            inCellXfs = false;
        else if (inCellXfs && r.isStartElement() && r.name() == QLatin1String("xf"))
            xfFormat << r.attributes().value(QLatin1String("numFmtId")).toInt();
    }

    QXmlStreamReader r(data);
    XlsxCell current;
    int currentRow = 0;
    while (!r.atEnd()) {
        r.readNext();
        if (r.isStartElement() && r.name() == QLatin1String("row")) {
            currentRow = r.attributes().value(QLatin1String("r")).toInt();
            // Skipped rows are filled with empty lists, so that rows[n - 1] stays row n even if
            // the file goes from row 1 to row 4.
            while (sheet.rows.size() < currentRow)
                sheet.rows.append(QList<XlsxCell>());
        } else if (r.isStartElement() && r.name() == QLatin1String("c")) {
            const auto a = r.attributes();
            current = XlsxCell();
            const QString ref = a.value(QLatin1String("r")).toString();
            current.column = columnOf(ref);
            if (rowOf(ref) != currentRow)
                sheet.error = QStringLiteral("cell %1 outside its row").arg(ref);
            const QString t = a.value(QLatin1String("t")).toString();
            // "blank" is provisional for a number cell: it becomes "n" once a value element turns
            // up.
            current.type = t.isEmpty() || t == QLatin1String("n") ? QStringLiteral("blank") : QStringLiteral("text");
            const int s = a.value(QLatin1String("s")).toInt();
            if (s < xfFormat.size())
                current.numberFormat = formats.value(xfFormat[s]);
            if (t == QLatin1String("s") || t == QLatin1String("inlineStr") || t == QLatin1String("str"))
                current.type = QStringLiteral("text:") + t;
        } else if (r.isStartElement() && r.name() == QLatin1String("v")) {
            const QString v = r.readElementText();
            if (current.type == QLatin1String("blank")) {
                current.type = QStringLiteral("n");
                current.value = v;
            } else if (current.type == QLatin1String("text:s")) {
                current.value = strings.value(v.toInt());
            } else {
                current.value = v;
            }
        } else if (r.isStartElement() && r.name() == QLatin1String("t")) {
            current.value += r.readElementText();
        } else if (r.isStartElement() && r.name() == QLatin1String("f")) {
            // The formula element precedes its value, so the cached result then lands in value
            // while the type stays "formula".
            current.type = QStringLiteral("formula");
        } else if (r.isEndElement() && r.name() == QLatin1String("c")) {
            // Folds "text:s", "text:inlineStr" and "text:str" into the one type callers see.
            if (current.type.startsWith(QLatin1String("text")))
                current.type = QStringLiteral("text");
            sheet.rows[currentRow - 1].append(current);
        }
    }
    if (r.hasError())
        sheet.error = r.errorString();
    return sheet;
}
