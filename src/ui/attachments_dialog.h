// The receipts of one stored movement: list with thumbnails, add, view, open outside, delete.
// Every change is stored at once; the dialog answers nothing.
#pragma once

#include <QDialog>
#include <QVariantMap>

class AppDb;
class QListWidget;
class QLabel;

class AttachmentsDialog : public QDialog {
    Q_OBJECT
public:
    AttachmentsDialog(AppDb &db, qint64 txnId, const QString &caption, QWidget *parent = nullptr);
    const QList<QVariantMap> &attachments() const { return _attachments; }
    QListWidget *list() const { return _list; }

    void _add();
    void _view(const QVariantMap &row);
    void _delete(qint64 id);

    // 44 × 44 cover-cropped thumbnail with rounded corners; a null pixmap when unreadable.
    static QPixmap thumbnail(const QString &path);

protected:
    bool eventFilter(QObject *o, QEvent *e) override;

private:
    void _load();
    AppDb &_db;
    qint64 _txnId;
    QList<QVariantMap> _attachments;
    QListWidget *_list;
    QLabel *_empty;
};

// A modal viewer with zoom (10 %–800 %, wheel and buttons) and pan.
class ImageViewer : public QDialog {
    Q_OBJECT
public:
    ImageViewer(const QString &path, const QString &title, QWidget *parent = nullptr);
    bool hasImage() const { return _hasImage; }
    double zoom() const { return _zoom; }
    void zoomBy(double factor);

protected:
    bool eventFilter(QObject *o, QEvent *e) override;

private:
    class QGraphicsView *_view = nullptr;
    double _zoom = 1.0;
    bool _hasImage = false;
};
