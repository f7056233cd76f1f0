/*
 * Lays vouchers out with QPainter in device pixels, scaling millimetres by the device's resolution
 * so that one routine serves both PDF and preview. writePdf and preview each supply a paged device
 * and a list of vouchers to paintAll, which gives each voucher a box and calls paint with the
 * captions for its kind. Inside paint a running y moves down the box as each piece of text reports
 * the height it took, so the order of the calls is the order on paper. Nothing is remembered
 * between calls.
 */
#include "voucher_print.h"

#include "db.h"
#include "format.h"
#include "lao_words.h"
#include "report_print.h"

#include <QCoreApplication>
#include <QFontMetricsF>
#include <cmath>
#include <QPageLayout>
#include <QPainter>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QTextOption>

namespace {
// Free functions have no class to supply a translation context, so the fixed one here must match
// the context in the translation files.
QString tr(const char *s) {
    return QCoreApplication::translate("VoucherPrint", s);
}

QFont printFont(double points, bool bold = false) {
    return reportprint::font(points, bold);
}

QString money(double amount, const QString &currency) {
    return QStringLiteral("%1 %2").arg(fmtMoneyFull(amount), currency);
}

// Draws text wrapped inside r and never outside it, returning the height it took.
double wrapped(QPainter &p, const QRectF &r, const QString &text, Qt::Alignment align = Qt::AlignLeft | Qt::AlignTop) {
    QTextOption option(align);
    // Lao is written without spaces between words, so a run with no word boundary must be allowed
    // to break anywhere or it would overrun the width.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    // Measured with the painter's current font, so callers set the font before calling.
    const QRectF used = p.boundingRect(r, text, option);
    p.save();
    p.setClipRect(r, Qt::IntersectClip);
    p.drawText(r, text, option);
    p.restore();
    // Text taller than r is clipped and counts only as r's height, which keeps the caller's y in
    // step with what is visible.
    return qMin(used.height(), r.height());
}
} // namespace

namespace voucherprint {

QStringList signatures(AppDb &db, Voucher::Kind kind) {
    // "ຜູ້ສະເໜີ|ຜູ້ອະນຸມັດ|{}|ບັນຊີ": "{}" stands for who paid or received, by the voucher's kind.
    QStringList out = defaultSignatures(kind);
    try {
        if (const std::optional<QString> held = db.getConfig(QStringLiteral("voucher_signatures"))) {
            // Empty captions are dropped: "A||B" gives two boxes, and a setting of separators
            // alone gives none, which leaves the defaults in place.
            QStringList set = held->split(QLatin1Char('|'), Qt::SkipEmptyParts);
            for (QString &s : set)
                if (s.trimmed() == QLatin1String("{}"))
                    s = defaultSignatures(kind).value(2);
            if (!set.isEmpty())
                out = set;
        }
    } catch (const std::exception &) {
        // the defaults
    }
    return out;
}

void paint(QPainter &p, const QRectF &box, const Voucher &v, const QStringList &signatures) {
    p.save();
    // Pixels per millimetre: at 1200 dots per inch this is about 47.2. The painter must already be
    // active on its device.
    const double mm = p.device()->logicalDpiX() / 25.4;
    const QRectF area = box.adjusted(12 * mm, 10 * mm, -12 * mm, -10 * mm);
    p.setPen(QPen(Qt::black, 0.3 * mm));
    double y = area.top();

    // The company at the left, the number and the date at the right.
    p.setFont(printFont(11, true));
    const QString company = v.companyCode.isEmpty() ? v.companyName : QStringLiteral("%1 (%2)").arg(v.companyName, v.companyCode);
    const double half = area.width() * 0.6;
    const double companyHeight = wrapped(p, QRectF(area.left(), y, half, 20 * mm), company);
    p.setFont(printFont(10));
    const QString numberAndDate = tr("ເລກທີ: %1\nວັນທີ: %2").arg(v.number.isEmpty() ? QStringLiteral("—") : v.number, fmtShownDate(v.date));
    const double rightHeight =
        wrapped(p, QRectF(area.left() + half, y, area.width() - half, 20 * mm), numberAndDate, Qt::AlignRight | Qt::AlignTop);
    // The taller of the two columns decides where the title starts, so a company name that wraps
    // pushes everything below it down.
    y += qMax(companyHeight, rightHeight) + 4 * mm;

    p.setFont(printFont(18, true));
    y += wrapped(p, QRectF(area.left(), y, area.width(), 14 * mm), voucherTitle(v.kind), Qt::AlignHCenter | Qt::AlignTop);
    y += 5 * mm;

    // Label and value lines; values wrap inside their column.
    const double labelWidth = 38 * mm;
    auto line = [&](const QString &label, const QString &value, bool bold = false, double maxHeight = 0) {
        // A capped box holds whole lines only: a line is never cut through by its bottom.
        const double spacing = QFontMetricsF(printFont(11, bold), p.device()).lineSpacing();
        const double room = maxHeight > 0 ? qMax(spacing, std::floor(maxHeight / spacing) * spacing) : area.bottom() - y;
        p.setFont(printFont(10));
        wrapped(p, QRectF(area.left(), y, labelWidth, room), label);
        p.setFont(printFont(11, bold));
        const double h = wrapped(p, QRectF(area.left() + labelWidth, y, area.width() - labelWidth, room), value);
        // A short value still takes a 6 mm row plus the 2.5 mm gap, so one-line rows are evenly
        // spaced.
        y += qMax(h, 6 * mm) + 2.5 * mm;
    };
    if (v.kind == Voucher::TransferVoucher) {
        line(tr("ຈາກບັນຊີ:"), QStringLiteral("%1 (%2)").arg(v.accountName, v.currency));
        line(tr("ເຂົ້າບັນຊີ:"), (v.otherCompanyName.isEmpty() ? QString() : v.otherCompanyName + QStringLiteral(" · ")) +
                                   QStringLiteral("%1 (%2)").arg(v.otherAccountName, v.otherCurrency));
    } else {
        line(tr("ບັນຊີ:"), QStringLiteral("%1 (%2)").arg(v.accountName, v.currency));
    }
    // A long description wraps inside its box and stops at its bottom, never over the amounts.
    line(tr("ລາຍລະອຽດ:"), v.description, false, 28 * mm);
    const Currency &cur = currencyOf(v.currency);
    // A transfer within one currency prints a single amount; only differing currencies need both
    // the sum out and the sum in.
    if (v.kind == Voucher::TransferVoucher && v.otherCurrency != v.currency) {
        line(tr("ຈຳນວນເງິນອອກ:"), money(v.amount, v.currency), true);
        line(tr("ເປັນຕົວໜັງສື:"), laowords::amount(v.amount, v.currency));
        line(tr("ຈຳນວນເງິນເຂົ້າ:"), money(v.otherAmount, v.otherCurrency), true);
        line(tr("ເປັນຕົວໜັງສື:"), laowords::amount(v.otherAmount, v.otherCurrency));
    } else {
        line(tr("ຈຳນວນເງິນ:"), QStringLiteral("%1 %2").arg(fmtMoneyFull(v.amount), cur.code), true);
        line(tr("ເປັນຕົວໜັງສື:"), laowords::amount(v.amount, v.currency));
    }
    line(tr("ໃບບິນຄັດຕິດ:"), tr("%1 ໃບ").arg(v.receipts));

    // The signature boxes along the bottom: caption, room to sign, a line for the name and date.
    const int n = qMax(1, int(signatures.size()));
    const double boxHeight = 30 * mm;
    // The boxes normally start 30 mm above the bottom, but give way to long text by getting
    // shorter. On the upper half of an A4 sheet the area ends at 138.5 mm: text ending at 110 mm
    // moves the top from 108.5 to 114 mm, leaving 24.5 mm.
    const double top = qMax(y + 4 * mm, area.bottom() - boxHeight);
    const double w = area.width() / n;
    for (int i = 0; i < n; ++i) {
        const QRectF cell(area.left() + i * w, top, w, area.bottom() - top);
        p.drawRect(cell);
        p.setFont(printFont(10, true));
        p.drawText(cell.adjusted(1 * mm, 1.5 * mm, -1 * mm, 0), Qt::AlignHCenter | Qt::AlignTop, signatures.value(i));
        p.setFont(printFont(8));
        p.drawText(cell.adjusted(2 * mm, 0, -2 * mm, -2 * mm), Qt::AlignHCenter | Qt::AlignBottom,
                   tr("ວັນທີ ....../....../........"));
    }
    p.restore();
}

void paintAll(QPainter &p, QPagedPaintDevice &device, AppDb &db, const QList<Voucher> &vouchers, bool twoPerPage) {
    const QRectF page(QPointF(0, 0), QSizeF(device.width(), device.height()));
    for (int i = 0; i < vouchers.size(); ++i) {
        const bool second = twoPerPage && i % 2 == 1;
        // The painter starts on a fresh page, so none is added for the first voucher. Five
        // vouchers at two per page add pages before the third and fifth, three in all.
        if (i > 0 && !second)
            device.newPage();
        QRectF box = page;
        if (twoPerPage) {
            box.setHeight(page.height() / 2);
            if (second) {
                box.moveTop(page.height() / 2);
                // Where the sheet is cut in two.
                p.save();
                // Width 0 is a cosmetic pen, one pixel wide at any resolution.
                p.setPen(QPen(Qt::gray, 0, Qt::DashLine));
                p.drawLine(QPointF(page.left(), box.top()), QPointF(page.right(), box.top()));
                p.restore();
            }
        }
        // Captions are looked up per voucher because a list may mix kinds.
        paint(p, box, vouchers[i], signatures(db, vouchers[i].kind));
    }
}

QString writePdf(AppDb &db, const QString &path, const QList<Voucher> &vouchers, bool twoPerPage) {
    const QString title = vouchers.size() == 1 ? voucherTitle(vouchers.first().kind) + QLatin1Char(' ') + vouchers.first().number
                                               : tr("ໃບສຳຄັນ");
    return reportprint::writePdfFile(path, QPageLayout::Portrait, title, [&](QPainter &p, QPagedPaintDevice &device) {
        paintAll(p, device, db, vouchers, twoPerPage);
        return true;
    });
}

void preview(QWidget *parent, AppDb &db, const QList<Voucher> &vouchers, bool twoPerPage) {
    QPrinter printer(QPrinter::HighResolution);
    // No printer margins: paint keeps its own distance from the box edges, and halving the page
    // then halves the sheet itself.
    printer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0)));
    QPrintPreviewDialog dialog(&printer, parent);
    dialog.setWindowTitle(tr("ພິມໃບສຳຄັນ"));
    // The dialog can ask for the pages again, for instance after a page setup change, so each
    // request draws the whole list afresh. Capturing by reference holds because exec blocks until
    // the dialog closes.
    QObject::connect(&dialog, &QPrintPreviewDialog::paintRequested, &dialog, [&](QPrinter *target) {
        QPainter p;
        if (p.begin(target)) {
            paintAll(p, *target, db, vouchers, twoPerPage);
            p.end();
        }
    });
    dialog.resize(1000, 800);
    dialog.exec();
}

} // namespace voucherprint
