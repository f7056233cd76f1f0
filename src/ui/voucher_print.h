// Printed vouchers: a receipt, payment or transfer voucher per movement, on A4 portrait (or two
// A5 vouchers to an A4 sheet), drawn once for the print preview, the printer and PDF alike.
#pragma once

#include "models.h"

#include <QStringList>

class AppDb;
class QPagedPaintDevice;
class QPainter;
class QRectF;
class QWidget;

namespace voucherprint {
// The signature boxes' captions the settings hold for a kind of voucher (the defaults when none).
QStringList signatures(AppDb &db, Voucher::Kind kind);
// Draws one voucher into box (device pixels of the painter's device).
void paint(QPainter &p, const QRectF &box, const Voucher &v, const QStringList &signatures);
// Draws every voucher, a page each or two to a page, on a paged device (a printer, a PDF writer).
void paintAll(QPainter &p, QPagedPaintDevice &device, AppDb &db, const QList<Voucher> &vouchers, bool twoPerPage);
// Writes the vouchers as a PDF at path (through a temporary file beside it); the reason on failure.
QString writePdf(AppDb &db, const QString &path, const QList<Voucher> &vouchers, bool twoPerPage);
// The print preview of the vouchers, from which they are printed or saved.
void preview(QWidget *parent, AppDb &db, const QList<Voucher> &vouchers, bool twoPerPage = false);
} // namespace voucherprint
