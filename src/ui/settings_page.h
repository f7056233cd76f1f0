// Settings: password, years, whole-year export, backup, clearing a year. Each card reads AppState
// when drawn and when pressed.
#pragma once

#include <QDateTime>
#include <QWidget>

class AppState;
class QLabel;
class QPushButton;
class QVBoxLayout;
class QComboBox;
class QSpinBox;

class SettingsPage : public QWidget {
    Q_OBJECT
public:
    explicit SettingsPage(AppState &state, QWidget *parent = nullptr);

    void _change();
    void _newYear();
    void _exportYear();
    void _backup();
    void _restore();
    // Checks the file, shows what it holds beside the current book, asks, takes a safety copy,
    // restores.
    void _restoreFrom(const QString &path);
    void _loadSafetyCopies();
    void _saveSetting(const QString &key, const QString &value);
    void _pickAutoFolder();
    void _clear();
    void _recarryAll();
    void _removeYear();
    void _rates();
    // "ຖານຂໍ້ມູນ": the file here or a server, for the next start.
    void _chooseBook();
    void _drawBook();
    static QString backupName(const QDateTime &now);

protected:
    void showEvent(QShowEvent *e) override;

private:
    void _redraw();
    AppState &_state;
    QLabel *_passwordText;
    QPushButton *_passwordButton;
    QLabel *_yearText;
    QPushButton *_recarryButton;
    QPushButton *_removeYearButton;
    QLabel *_excelText;
    QLabel *_bookText = nullptr;
    QLabel *_ratesText;
    QLabel *_clearText;
    QLabel *_lastBackupText = nullptr;
    QVBoxLayout *_safetyList = nullptr;
    QComboBox *_autoEvery = nullptr;
    QPushButton *_autoFolder = nullptr;
    QSpinBox *_autoKeep = nullptr;
    QSpinBox *_safetyMax = nullptr;
    QSpinBox *_binDays = nullptr;
    QLabel *_autoStatus = nullptr;
    bool _drawing = false; // values set by _redraw are not saved back
};
