// The seams to the desktop: file dialogs, opening a file with its default program, today's date.
// Pages reach them through Platform::instance(); tests install a fake with setInstance().
#pragma once

#include <QDate>
#include <QString>
#include <QStringList>
#include <optional>

class QWidget;

class Platform {
public:
    virtual ~Platform() = default;
    // Several files to open; empty list when cancelled. extensions without dots, e.g. {"png", "pdf"}.
    virtual QStringList openFiles(QWidget *parent, const QString &title, const QStringList &extensions) = 0;
    // A path to save to, or none when cancelled. extension empty means any file type. An existing
    // file is only chosen after the user agreed to replace it.
    virtual std::optional<QString> saveFile(QWidget *parent, const QString &title, const QString &proposedName,
                                            const QString &extension) = 0;
    // A folder, or none when cancelled.
    virtual std::optional<QString> pickFolder(QWidget *parent, const QString &title) = 0;
    // Opens a file with the desktop's program for its type, or a folder in the file manager.
    // False when no program took the file (the desktop has none for its type, or it is gone).
    virtual bool openWithDefaultProgram(const QString &path) = 0;
    virtual QDate today() = 0;

    static Platform &instance();
    // Replaces the platform (tests); the previous one is not deleted. nullptr restores the real one.
    static void setInstance(Platform *platform);
};

class DesktopPlatform : public Platform {
public:
    QStringList openFiles(QWidget *parent, const QString &title, const QStringList &extensions) override;
    std::optional<QString> saveFile(QWidget *parent, const QString &title, const QString &proposedName,
                                    const QString &extension) override;
    std::optional<QString> pickFolder(QWidget *parent, const QString &title) override;
    bool openWithDefaultProgram(const QString &path) override;
    QDate today() override;
};

#include "excel_service.h"

// The workbook exporter's save step, through the platform's save dialog. A path inside the
// program's data folder is refused here with a notice (the store refuses it as well).
SavePrompt savePromptFor(QWidget *parent);

// Opens path with the desktop's program for its type; a notice in origin's window names the file
// when nothing opens it.
// shownName is the name the user knows the file by (the stored copy's name when empty).
void openOrSay(QWidget *origin, const QString &path, const QString &shownName = QString());
