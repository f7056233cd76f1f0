// ExcelService: the cash-flow workbook and the report workbook, and the save step they share.
// Stateless. Rows are streamed to the file (constant memory); the file is written beside the
// target under a temporary name and renamed over it only when complete.
#pragma once

#include "kip.h"
#include "models.h"

#include <QString>
#include <functional>
#include <optional>

class AppDb;

// Asks the user where to save: (title, proposed file name, extension filter) → chosen path or none.
using SavePrompt = std::function<std::optional<QString>(const QString &title, const QString &proposedName,
                                                        const QString &filter)>;

// Thrown when a workbook cannot be written; what() names the path and the reason.
class ExportError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class ExcelService {
public:
    // Returns the path written, or none when the save dialog was cancelled. Throws DbError or
    // ExportError on failure; nothing is left at the target then.
    // progress, when given, hears (accounts done, accounts in all) while the rows are written.
    // sheets, when given, receives how many sheets the rows took (see sheetRowLimit).
    static std::optional<QString> exportWorkbook(AppDb &db, const SavePrompt &prompt, int year, const QString &from,
                                                 const QString &to, std::optional<qint64> companyId = std::nullopt,
                                                 const std::function<void(int, int)> &progress = {},
                                                 int *sheets = nullptr);
    // kipRows (kip::reportRows of the lines) add the figures in kip and their totals, and
    // ratesUsed a sheet of the rates they were converted with.
    static std::optional<QString> exportReport(const SavePrompt &prompt, const QList<ReportLine> &lines, int year,
                                               const QString &from, const QString &to,
                                               const QList<kip::Row> &kipRows = {},
                                               const QList<ExchangeRate> &ratesUsed = {});

    // The checks' findings, one row each, with the page's columns.
    static std::optional<QString> exportFindings(const SavePrompt &prompt, const QList<BookFinding> &findings,
                                                 const QString &scope);

    // What the program says after writing a workbook: where, and how many sheets when the rows
    // did not fit in one.
    static QString exportedNotice(const QString &path, int sheets);
    // Rows a sheet takes before the rows go on in a next one (the format's limit, 1,048,576; tests
    // lower it). An account's block is never cut when a whole sheet can hold it.
    static unsigned sheetRowLimit;

    static QString workbookFileName(AppDb &db, const QString &from, const QString &to,
                                    std::optional<qint64> companyId);
    // Appends ".xlsx" unless the path already ends with it (any letter case).
    static QString withXlsxExtension(const QString &path);
    // Cell text as the format can hold it: control characters dropped, cut to 32,767 characters.
    static QString cellText(const QString &text);

    // The fixed texts of the cash-flow workbook (the import reads them back): its sheet's name,
    // the six column headings, and the labels of the opening and account-total rows.
    static QString cashFlowSheet();
    static QStringList cashFlowHeadings();
    static QString openingLabel();
    static QString accountTotalLabel();
    // The column a workbook with transfers adds: "T{transfer} → {other account}" on each leg, and
    // the legs' net on the totals (which then leave them out of income and expense).
    static QString transferHeading();
};
