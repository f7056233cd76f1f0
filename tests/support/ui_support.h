// Helpers for widget tests: a fake platform and a driver for modal dialogs.
#pragma once

#include "platform.h"
#include "dialogs.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProgressDialog>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <deque>
#include <functional>

class FakePlatform : public Platform {
public:
    QDate fakeToday{2024, 5, 15};
    QStringList nextOpenFiles;                  // answered once, then empty (cancel)
    std::optional<QString> nextSavePath;        // answered once, then none (cancel)
    QString lastTitle, lastProposedName, lastExtension;
    QStringList opened;                         // paths handed to the default program
    int openDialogs = 0, saveDialogs = 0;

    FakePlatform() { Platform::setInstance(this); }
    ~FakePlatform() override { Platform::setInstance(nullptr); }
    QStringList openFiles(QWidget *, const QString &title, const QStringList &) override {
        ++openDialogs;
        lastTitle = title;
        return std::exchange(nextOpenFiles, {});
    }
    // A real save dialog runs its own event loop while the user looks for a folder: with a wait,
    // the fake does too, and notes whether a progress window showed up over it meanwhile.
    int saveWaitMs = 0;
    bool progressDuringSave = false;
    std::optional<QString> saveFile(QWidget *, const QString &title, const QString &proposedName,
                                    const QString &extension) override {
        ++saveDialogs;
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < saveWaitMs) {
            QApplication::processEvents(QEventLoop::AllEvents, 20);
            for (QWidget *w : QApplication::topLevelWidgets())
                if (qobject_cast<QProgressDialog *>(w) && w->isVisible())
                    progressDuringSave = true;
        }
        lastTitle = title;
        lastProposedName = proposedName;
        lastExtension = extension;
        return std::exchange(nextSavePath, std::nullopt);
    }
    std::optional<QString> nextFolder;          // answered once, then none (cancel)
    std::optional<QString> pickFolder(QWidget *, const QString &title) override {
        lastTitle = title;
        return std::exchange(nextFolder, std::nullopt);
    }
    bool canOpen = true;                        // false: the desktop has no program for the file
    bool openWithDefaultProgram(const QString &path) override {
        opened << path;
        return canOpen;
    }
    QDate today() override { return fakeToday; }
};

// Answers the modal dialogs that open next, in order: each handler gets the dialog and must close it.
class DialogDriver : public QObject {
public:
    using Handler = std::function<void(QDialog *)>;
    DialogDriver() {
        connect(&_timer, &QTimer::timeout, this, &DialogDriver::poll);
        _timer.start(5);
    }
    DialogDriver &then(Handler h) {
        _handlers.push_back(std::move(h));
        return *this;
    }
    bool done() const { return _handlers.empty(); }
    int handled = 0;

private:
    void poll() {
        auto *d = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (!d || d == _last || _handlers.empty() || !d->isVisible())
            return;
        _last = d;
        Handler h = std::move(_handlers.front());
        _handlers.pop_front();
        ++handled;
        // Run outside this timer's slot, so that a dialog opened by the handler is answered too.
        QTimer::singleShot(0, d, [h = std::move(h), d] { h(d); });
    }
    QTimer _timer;
    std::deque<Handler> _handlers;
    QPointer<QDialog> _last;
};

inline void pressConfirm(QDialog *d) {
    if (auto *f = qobject_cast<FormDialog *>(d))
        return f->confirmButton()->click();
    const auto buttons = d->findChildren<QPushButton *>(QString(), Qt::FindChildrenRecursively);
    QPushButton *confirm = nullptr;
    for (QPushButton *b : buttons) {
        const QString role = b->property("role").toString();
        if (role == QLatin1String("filled") || role == QLatin1String("danger"))
            confirm = b;
    }
    QVERIFY(confirm);
    confirm->click();
}

// After a confirm that must not close: the dialog is still open, says why, and is then cancelled.
inline void expectKeptOpen(QDialog *d, const QString &reason) {
    QVERIFY(d->isVisible());
    QCOMPARE(static_cast<FormDialog *>(d)->errorText(), reason);
    d->reject();
}

inline QString labelText(QWidget *w, const char *name) {
    auto *l = w->findChild<QLabel *>(QLatin1String(name));
    return l ? l->text() : QStringLiteral("<no %1>").arg(QLatin1String(name));
}

inline void setField(QWidget *w, const char *name, const QString &text) {
    auto *f = w->findChild<QLineEdit *>(QLatin1String(name));
    QVERIFY2(f, name);
    f->setText(text);
}
