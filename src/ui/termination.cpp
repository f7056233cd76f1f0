#include "termination.h"

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QWidget>
#include <atomic>

namespace {
std::atomic<bool> g_requested = false;
}

void termination::request() {
    g_requested = true;
    // Each modal dialog answers "no" (a progress window: its work sees the request and stops).
    QList<QPointer<QWidget>> seen;
    while (QWidget *w = QApplication::activeModalWidget()) {
        if (seen.contains(w))
            break;
        seen << w;
        if (auto *d = qobject_cast<QDialog *>(w))
            d->reject();
        else
            w->close();
    }
    QCoreApplication::quit();
}

bool termination::requested() { return g_requested; }
