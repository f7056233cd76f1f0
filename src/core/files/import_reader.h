// Reading tables from files that come from outside: CSV/TSV text and .xlsx workbooks. Both
// readers stream: rows are handed over one at a time and nothing but the row at hand (and a
// workbook's shared strings) is kept, so a large file is never held in memory whole. Every limit
// is checked while reading; a file that breaks one is refused with ImportError and a Lao reason.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <stdexcept>

class ImportError : public std::runtime_error {
public:
    explicit ImportError(const QString &message) : std::runtime_error(message.toStdString()), _message(message) {}
    // What the user is told, in Lao.
    QString message() const { return _message; }

private:
    QString _message;
};

struct ImportCell {
    QString text;         // a number cell's value is its shortest decimal text ("1234.5")
    bool number = false;  // a number cell of a workbook (dates are numbers there too)
    bool noValue = false; // a formula whose result the file does not hold
    bool date1904 = false; // a number cell of a workbook that counts dates from 1904 (older Mac files)
};
using ImportCells = QList<ImportCell>;
// Gets the row's number as a spreadsheet shows it (1 = the first row) and its cells; returns false
// to stop reading.
using RowSink = std::function<bool(qint64 row, const ImportCells &cells)>;

namespace importlimits {
// A cell longer than this cannot be a spreadsheet's cell (and an unclosed quote would otherwise
// swallow the rest of the file).
constexpr int kMaxCell = 32767;
// Columns read from a row; later ones are ignored.
constexpr int kMaxColumns = 256;
// Rows read from a file (a sheet's own limit).
constexpr qint64 kMaxRows = 1048576;
// A workbook part may unpack to at most this many bytes, and to at most kMaxRatio times its
// packed size once past 1 MiB.
constexpr qint64 kMaxPart = qint64(1) << 30;
constexpr qint64 kMaxSharedStrings = qint64(256) << 20;
constexpr qsizetype kMaxSharedCount = qsizetype(4) << 20;
constexpr int kMaxRatio = 1000;
} // namespace importlimits

class CsvReader {
public:
    // Decodes UTF-8 (with or without BOM) or UTF-16 with BOM; anything else is refused naming what
    // it looks like. delimiter 0 = find it from the first lines.
    explicit CsvReader(QString path, QChar delimiter = QChar());
    // The delimiter in use (found or given).
    QChar delimiter() const { return _delimiter; }
    // Reads every record in order; quoted fields may hold delimiters, quotes ("") and line breaks.
    void read(const RowSink &sink, const std::function<void(qint64, qint64)> &progress = {});
    // The delimiter the first lines of text use: tab, semicolon or comma (the default).
    static QChar detectDelimiter(const QString &head);

private:
    QString _path;
    QChar _delimiter;
};

class XlsxReader {
public:
    // Opens the workbook and reads its list of sheets and shared strings. Throws ImportError.
    explicit XlsxReader(const QString &path);
    ~XlsxReader();
    XlsxReader(const XlsxReader &) = delete;
    XlsxReader &operator=(const XlsxReader &) = delete;
    QStringList sheetNames() const;
    // Reads one sheet's rows in order; rows with no cell are not handed over. A formula's cached
    // value is taken; one without a value gives a cell with noValue set. Row numbers must rise
    // (a repeated or falling one refuses the file), and the rows handed over are counted against
    // the row limit whatever their numbers say.
    void readSheet(int index, const RowSink &sink, const std::function<void(qint64, qint64)> &progress = {});

private:
    struct Impl;
    Impl *_d;
};

// "A" for column 0, "AB" for 27.
QString columnLetters(int column);
