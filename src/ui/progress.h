// A progress dialog for long exports and backups: it appears only when the work takes a while.
#pragma once

#include <QApplication>
#include <QProgressDialog>
#include "termination.h"
#include <functional>
#include <memory>

// A wait cursor for the length of a blocking store command (deleting a large company, clearing a year).
struct BusyCursor {
    BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { QApplication::restoreOverrideCursor(); }
    BusyCursor(const BusyCursor &) = delete;
    BusyCursor &operator=(const BusyCursor &) = delete;
};

// The dialog is made at the first progress report, not before: the work asks for its path first,
// and a window-modal progress box over the save dialog would take its clicks and keys.
class WorkProgress {
public:
    // cancellable: the dialog has a cancel button; the work asks cancelled() between its steps.
    WorkProgress(QWidget *parent, const QString &text, bool cancellable = false)
        : _parent(parent), _text(text), _cancellable(cancellable) {}
    ~WorkProgress() {
        if (_dialog)
            _dialog->close();
    }
    // (done, total) → the bar; keeps the window painted while the work runs on this thread.
    std::function<void(qint64, qint64)> bytes() {
        return [this](qint64 done, qint64 total) { report(done, total); };
    }
    std::function<void(int, int)> callback() {
        return [this](int done, int total) { report(done, total); };
    }
    std::function<bool()> cancelled() {
        return [this] { return termination::requested() || (_dialog && _dialog->wasCanceled()); };
    }
    void report(qint64 done, qint64 total) {
        {
            if (!_dialog) {
                _dialog = std::make_unique<QProgressDialog>(
                    _text, _cancellable ? QCoreApplication::translate("WorkProgress", "ຍົກເລີກ") : QString(), 0, 100,
                    _parent);
                _dialog->setWindowModality(Qt::WindowModal);
                _dialog->setMinimumDuration(400);
                _dialog->setAutoClose(false);
                _dialog->setValue(0);
            }
            _dialog->setValue(total > 0 ? int(qMin<qint64>(99, done * 100 / total)) : 0);
        }
    }

private:
    QWidget *_parent;
    QString _text;
    bool _cancellable = false;
    std::unique_ptr<QProgressDialog> _dialog;
};
