// An independent reader of what our workbooks hold: unzips the package with `unzip` and parses
// the XML with QXmlStreamReader. It never uses the writer library.
#pragma once

#include <QList>
#include <QString>

struct XlsxCell {
    int column = 0;         // 0 = A
    QString type;           // "n" number, "text", "blank"
    QString value;          // number as written in the file, or the text
    QString numberFormat;   // format code of the cell's style, empty when none
};

struct XlsxSheet {
    QString name;
    QList<QList<XlsxCell>> rows; // rows in order, from row 1 up to the last row present
    QString error;
    // Text or number of a cell; empty when absent.
    QString at(int row, int column) const;
    const XlsxCell *cell(int row, int column) const;
};

XlsxSheet readFirstSheet(const QString &path);
// The index-th sheet (1 = first); error says "no sheetN.xml" past the last.
XlsxSheet readSheet(const QString &path, int index);
