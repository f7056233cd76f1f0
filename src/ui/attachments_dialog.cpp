/*
 * Lists the receipts of one movement and lets the user add, open and delete them, with a zooming
 * viewer for pictures. Each change goes to the database first and then through _load, which
 * rereads the rows and rebuilds the list, so the position of a list row is also its index in
 * _attachments. Clicks and the Enter key rely on that match. Pictures open in the modal viewer
 * here, while other kinds are handed to an outside program.
 */
#include "attachments_dialog.h"

#include "db.h"
#include "dialogs.h"
#include "notice.h"
#include "platform.h"
#include "theme.h"
#include "txn_dialog.h"

#include <QFrame>
#include <QGraphicsPixmapItem>
#include <QGraphicsView>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QKeyEvent>
#include <QListWidget>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QToolButton>
#include <QWheelEvent>

namespace {
// A row whose kind is anything but "image" is shown and opened as a PDF.
bool isImage(const QVariantMap &row) { return row.value(QStringLiteral("kind")).toString() == QLatin1String("image"); }
}

AttachmentsDialog::AttachmentsDialog(AppDb &db, qint64 txnId, const QString &caption, QWidget *parent)
    : QDialog(parent), _db(db), _txnId(txnId) {
    setObjectName(QStringLiteral("attachmentsDialog"));
    setWindowTitle(tr("ໃບບິນ / ເອກະສານແນບ"));
    setModal(true);
    resize(500, 500);
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(20, 16, 20, 14);
    col->addWidget(theme::label(tr("ໃບບິນ / ເອກະສານແນບ"), 3, true));
    auto *cap = theme::label(QString(), -1, false, theme::grey);
    cap->setObjectName(QStringLiteral("caption"));
    cap->setWordWrap(true);
    // Two text lines plus 4 pixels of slack. The cut below allows 440 * 2 - 40 = 840 pixels of
    // text, the 40 making up for space lost where a word wraps.
    cap->setMaximumHeight(cap->fontMetrics().lineSpacing() * 2 + 4);
    // At most two lines: cut what does not fit with an ellipsis.
    cap->setText(cap->fontMetrics().elidedText(caption, Qt::ElideRight, 440 * 2 - 40));
    cap->setToolTip(caption);
    col->addWidget(cap);
    auto *add = theme::button(tr("ເພີ່ມໃບບິນ (ຮູບ/PDF)"), theme::Role::Filled, QStringLiteral("upload"));
    add->setObjectName(QStringLiteral("add"));
    col->addWidget(add);
    col->addWidget(theme::divider());
    _empty = theme::label(tr("ຍັງບໍ່ມີເອກະສານແນບ"), 0, false, theme::grey);
    _empty->setObjectName(QStringLiteral("empty"));
    _empty->setAlignment(Qt::AlignCenter);
    col->addWidget(_empty, 1);
    _list = new QListWidget;
    _list->setObjectName(QStringLiteral("list"));
    _list->setIconSize(QSize(44, 44));
    _list->setSpacing(2);
    // The width is what the 500 pixel dialog leaves between its two side margins of 20.
    _list->setFixedSize(460, 300);
    col->addWidget(_list, 1);
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    auto *close = theme::button(tr("ປິດ"), theme::Role::Text);
    close->setObjectName(QStringLiteral("close"));
    row->addWidget(close);
    col->addLayout(row);

    connect(add, &QPushButton::clicked, this, &AttachmentsDialog::_add);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    connect(_list, &QListWidget::itemClicked, this, [this](QListWidgetItem *item) {
        const int i = _list->row(item);
        // The row number indexes _attachments directly, which holds because _load adds one item
        // per entry in the same order.
        if (i >= 0 && i < _attachments.size())
            _view(_attachments[i]);
    });
    // Enter opens the highlighted receipt (and does not close the dialog).
    _list->setToolTip(tr("Enter ຫຼື ຄລິກ: ເປີດໃບບິນ"));
    _list->installEventFilter(this);
    _load();
}

QPixmap AttachmentsDialog::thumbnail(const QString &path) {
    QImageReader reader(path);
    reader.setAutoTransform(true);
    // The size is read from the header before any rotation is applied. That does no harm here,
    // because the target is square and only the shorter side sets the scale. Formats that cannot
    // tell their size give an invalid one and are decoded whole.
    const QSize full = reader.size();
    // Palette and one-bit images scaled while decoding come out as a black-and-white dither.
    const QImage::Format stored = reader.imageFormat();
    const bool paletted = stored == QImage::Format_Indexed8 || stored == QImage::Format_Mono ||
                          stored == QImage::Format_MonoLSB;
    if (!paletted && full.isValid() && full.width() > 0 && full.height() > 0) {
        // Decode only as much as the thumbnail needs.
        const double scale = 44.0 / qMin(full.width(), full.height());
        // Only shrinking happens in the decoder. A 4000 x 3000 photo has scale 44 / 3000, so it is
        // decoded at 59 x 44; the shorter side never falls below 44, which the crop needs. Smaller
        // pictures are enlarged after reading instead.
        if (scale < 1)
            reader.setScaledSize(QSize(qMax(44, int(full.width() * scale + 0.5)), qMax(44, int(full.height() * scale + 0.5))));
    }
    QImage img = reader.read();
    if (img.isNull())
        return {};
    if (paletted)
        img = img.convertToFormat(QImage::Format_ARGB32);
    // Expanding makes the shorter side 44 and lets the longer one stick out, so the square is
    // filled without distortion.
    const QImage cover = img.scaled(44, 44, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    QPixmap out(44, 44);
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(0, 0, 44, 44), 6, 6);
    p.setClipPath(clip);
    // Takes the middle of the longer side: a 59 x 44 cover is cut from x = (59 - 44) / 2 = 7,
    // leaving nearly equal strips off both ends.
    p.drawImage(QPoint(0, 0), cover, QRect((cover.width() - 44) / 2, (cover.height() - 44) / 2, 44, 44));
    return out;
}

// Rebuilds the whole list from the database. When the query throws, the assignment never happens,
// so the previous rows stay in _attachments and are drawn again; on the first load that means the
// empty message.
void AttachmentsDialog::_load() {
    try {
        _attachments = _db.attachmentsOf(_txnId);
    } catch (const std::exception &e) {
        notice::error(parentWidget() ? parentWidget() : this, tr("ໂຫຼດໃບບິນ"), e);
    }
    _list->clear();
    for (const QVariantMap &row : _attachments) {
        auto *item = new QListWidgetItem;
        // The item does not measure the widget placed on it, so the height is given by hand: a 44
        // pixel thumbnail and two margins of 4 need 52.
        item->setSizeHint(QSize(440, 54));
        _list->addItem(item);
        auto *w = new QWidget;
        auto *h = new QHBoxLayout(w);
        h->setContentsMargins(6, 4, 6, 4);
        auto *thumb = new QLabel;
        thumb->setObjectName(QStringLiteral("thumbnail"));
        thumb->setFixedSize(44, 44);
        if (isImage(row)) {
            const QPixmap pm = thumbnail(row.value(QStringLiteral("file_path")).toString());
            thumb->setPixmap(pm.isNull() ? theme::icon(QStringLiteral("image"), theme::grey).pixmap(36, 36) : pm);
            // Records on the label whether the generic icon replaced a picture that could not be
            // read.
            thumb->setProperty("fallback", pm.isNull());
        } else {
            thumb->setPixmap(theme::icon(QStringLiteral("picture_as_pdf"), theme::danger).pixmap(36, 36));
        }
        thumb->setAlignment(Qt::AlignCenter);
        h->addWidget(thumb);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(0);
        auto *title = new QLabel;
        const QString name = row.value(QStringLiteral("file_name")).toString();
        title->setText(title->fontMetrics().elidedText(name, Qt::ElideRight, 300));
        title->setToolTip(name);
        texts->addWidget(title);
        texts->addWidget(theme::label(isImage(row) ? tr("ຮູບ") : tr("PDF"), -1, false, theme::grey));
        h->addLayout(texts, 1);
        auto *del = theme::iconButton(QStringLiteral("delete"), theme::danger, tr("ລຶບ"));
        del->setObjectName(QStringLiteral("delete"));
        // The button captures the stored id, not the row number, so it names the same attachment
        // whatever its place in the list.
        const qint64 id = row.value(QStringLiteral("id")).toLongLong();
        connect(del, &QToolButton::clicked, this, [this, id] { _delete(id); });
        h->addWidget(del);
        _list->setItemWidget(item, w);
    }
    _empty->setVisible(_attachments.isEmpty());
    _list->setVisible(!_attachments.isEmpty());
}

void AttachmentsDialog::_add() {
    const QStringList chosen =
        Platform::instance().openFiles(this, tr("ເລືອກໃບບິນ (ຮູບ ຫຼື PDF)"), AppDb::receiptExtensions());
    // Nothing chosen means nothing changed, so the list needs no reload.
    if (chosen.isEmpty())
        return;
    QStringList refused;
    for (const QString &path : chosen) {
        if (!AppDb::isReceiptFile(path)) { // a typed name passes the picker's filter
            refused << QFileInfo(path).fileName();
            continue;
        }
        // Each file has its own try block: one failure is reported and the remaining files are
        // still added. Files stored before it stay stored.
        try {
            _db.addAttachment(_txnId, path);
        } catch (const std::exception &e) {
            notice::error(parentWidget() ? parentWidget() : this, tr("ເພີ່ມໃບບິນ"), e);
        }
    }
    // Refused names are collected during the loop so that one message covers them all.
    if (!refused.isEmpty())
        notice::show(parentWidget() ? parentWidget() : this,
                     tr("ຮັບແຕ່ຮູບ ຫຼື PDF (jpg, jpeg, png, gif, bmp, webp, pdf): %1").arg(refused.join(QStringLiteral(", "))));
    _load();
}

void AttachmentsDialog::_view(const QVariantMap &row) {
    const QString path = row.value(QStringLiteral("file_path")).toString();
    if (!isImage(row)) {
        openOrSay(parentWidget() ? parentWidget() : this, path, row.value(QStringLiteral("file_name")).toString());
        return;
    }
    const QString name = row.value(QStringLiteral("file_name")).toString();
    // The viewer lives on the stack; exec blocks until it is closed, so it outlives its own use
    // and needs no deletion.
    ImageViewer viewer(path, name.isEmpty() ? tr("ຮູບ") : name, this);
    viewer.exec();
}

void AttachmentsDialog::_delete(qint64 id) {
    if (!confirm(this, tr("ລຶບເອກະສານ"), tr("ຢືນຢັນລຶບໄຟລ໌ນີ້ບໍ?"), tr("ລຶບ"), true))
        return;
    // A failed deletion is reported and the list is still reloaded below, so it shows what the
    // database really holds.
    try {
        _db.deleteAttachment(id);
    } catch (const std::exception &e) {
        notice::error(parentWidget() ? parentWidget() : this, tr("ລຶບໃບບິນ"), e);
    }
    _load();
}

// Builds the toolbar first and then either a graphics view or a message, depending on whether the
// file decodes. _view stays null in the second case, and both zoomBy and the event filter test for
// that.
ImageViewer::ImageViewer(const QString &path, const QString &title, QWidget *parent) : QDialog(parent) {
    setObjectName(QStringLiteral("imageViewer"));
    setWindowTitle(title);
    setModal(true);
    resize(900, 680);
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    auto *bar = new QWidget;
    bar->setAutoFillBackground(true);
    auto *h = new QHBoxLayout(bar);
    h->setContentsMargins(14, 6, 8, 6);
    auto *heading = theme::label(title, 2, true);
    heading->setObjectName(QStringLiteral("title"));
    h->addWidget(heading, 1);
    auto *out = theme::iconButton(QStringLiteral("zoom_out"), theme::seed, tr("ຍໍ້"));
    auto *in = theme::iconButton(QStringLiteral("zoom_in"), theme::seed, tr("ຂະຫຍາຍ"));
    auto *external = theme::iconButton(QStringLiteral("open_in_new"), theme::seed, tr("ເປີດດ້ວຍໂປຣແກຣມພາຍນອກ"));
    external->setObjectName(QStringLiteral("external"));
    auto *close = theme::iconButton(QStringLiteral("close"), theme::grey, tr("ປິດ"));
    close->setObjectName(QStringLiteral("close"));
    for (QToolButton *b : {out, in, external, close})
        h->addWidget(b);
    col->addWidget(bar);

    QImageReader reader(path);
    reader.setAutoTransform(true);
    const QImage img = reader.read();
    _hasImage = !img.isNull();
    if (_hasImage) {
        // A graphics view does not own its scene, so the dialog is made the parent to have it
        // freed on closing.
        auto *scene = new QGraphicsScene(this);
        scene->addPixmap(QPixmap::fromImage(img))->setTransformationMode(Qt::SmoothTransformation);
        _view = new QGraphicsView(scene);
        _view->setDragMode(QGraphicsView::ScrollHandDrag);
        // Zooming keeps the picture point under the cursor in place, so the wheel can close in on
        // a detail.
        _view->setTransformationAnchor(QGraphicsView::AnchorUnderMouse);
        _view->setRenderHint(QPainter::SmoothPixmapTransform);
        // Wheel events of a scrolling view arrive at its viewport, so a filter on the view itself
        // would miss them.
        _view->viewport()->installEventFilter(this);
        col->addWidget(_view, 1);
    } else {
        auto *msg = new QLabel(tr("ບໍ່ສາມາດສະແດງຮູບໄດ້"));
        msg->setObjectName(QStringLiteral("unreadable"));
        msg->setAlignment(Qt::AlignCenter);
        msg->setContentsMargins(40, 40, 40, 40);
        col->addWidget(msg, 1);
        // Zooming has nothing to act on, but the external button stays enabled: another program
        // may still be able to show the file.
        out->setEnabled(false);
        in->setEnabled(false);
    }
    // 1.25 and 0.8 are reciprocal, so one step in and one step out return to the starting zoom
    // unless a limit was hit.
    connect(in, &QToolButton::clicked, this, [this] { zoomBy(1.25); });
    connect(out, &QToolButton::clicked, this, [this] { zoomBy(0.8); });
    connect(external, &QToolButton::clicked, this, [this, path] { openOrSay(this, path); });
    connect(close, &QToolButton::clicked, this, &QDialog::reject);
}

void ImageViewer::zoomBy(double factor) {
    if (!_view)
        return;
    // The view multiplies its current transform, so it gets the ratio of new to old zoom and not
    // the raw factor. At zoom 7.0 a factor of 1.25 would give 8.75; it is held at 8.0 and the view
    // is scaled by 8 / 7. Passing the raw factor would let the picture drift away from _zoom at
    // the limits.
    const double next = qBound(0.1, _zoom * factor, 8.0);
    _view->scale(next / _zoom, next / _zoom);
    _zoom = next;
}

bool ImageViewer::eventFilter(QObject *o, QEvent *e) {
    if (_view && o == _view->viewport() && e->type() == QEvent::Wheel) {
        const auto *w = static_cast<QWheelEvent *>(e);
        zoomBy(w->angleDelta().y() > 0 ? 1.15 : 1 / 1.15);
        // Consuming the event stops the view from scrolling as well as zooming.
        return true;
    }
    return QDialog::eventFilter(o, e);
}

bool AttachmentsDialog::eventFilter(QObject *o, QEvent *e) {
    if (o == _list && e->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(e)->key();
        // currentRow is -1 when no row is highlighted; the key then takes its normal course.
        const int i = _list->currentRow();
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && i >= 0 && i < _attachments.size()) {
            _view(_attachments[i]);
            return true;
        }
    }
    return QDialog::eventFilter(o, e);
}
