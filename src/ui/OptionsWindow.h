// OptionsWindow: the "Zelvanor OPTIONS" window: the default files, the serial port and what
// each port name maps to, the start-up options and the change of the password. Every change
// goes to the supervisor at once; the start-up flags when the window closes. GUI thread only.
#pragma once

#include "supervisor/DefaultFile.h"
#include "ui/OperatorDialogs.h"

#include <QMainWindow>

#include <array>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace zelvanor {

class Supervisor;

class OptionsWindow : public QMainWindow {
    Q_OBJECT
public:
    static constexpr int kPorts = 9;

    explicit OptionsWindow(Supervisor &supervisor, QWidget *parent = nullptr);

    void SetDialogs(OperatorDialogs dialogs) { dialogs_ = std::move(dialogs); }
    // Set by the main window before it shows this one: true for "Nastavení náhled".
    void SetViewMode(bool view);
    bool ViewMode() const { return viewMode_; }

    // Shows the path and makes it the default file (the setters other windows' files reach).
    void SetDefaultFile(DefaultFile file, const QString &path);
    // "..." of a row: the dialog, then the file's owner takes it, then it becomes the default.
    void BrowseClick(DefaultFile file);
    // A port of "Serial Port" chosen (0 = "COM 1").
    void SerialPortRadioGroupClick(int index);
    // The device typed or picked for a port name.
    void MapPort(int index, const QString &devicePath);
    void NewPasswordButtonClick();

    // The controls, for tests.
    QLineEdit *PathEdit(DefaultFile file) const;
    QRadioButton *PortButton(int index) const { return portButtons_[index]; }
    QComboBox *PortDevice(int index) const { return portDevices_[index]; }
    QComboBox *TransmitterSwitchBox() const { return transmitterSwitch_; }
    QLabel *PortNote() const { return portNote_; }
    QCheckBox *AutoLoadCheckBox() const { return autoLoad_; }
    QCheckBox *AutoStartCheckBox() const { return autoStart_; }
    QCheckBox *LogEnableCheckBox() const { return logEnable_; }
    QCheckBox *LogFileAutoIncrementCheckBox() const { return logFileIncrement_; }
    QLineEdit *OldPasswordEdit() const { return oldPassword_; }
    QLineEdit *NewPasswordEdit1() const { return newPassword1_; }
    QLineEdit *NewPasswordEdit2() const { return newPassword2_; }
    QCheckBox *ShowPasswordCheckBox() const { return showPassword_; }
    QGroupBox *ConfigFileGroupBox() const { return configFiles_; }
    QGroupBox *SerialPortRadioGroup() const { return serialPorts_; }
    QGroupBox *MiscOptionsGroupBox() const { return misc_; }
    QGroupBox *PasswordGroupBox() const { return passwordGroup_; }

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    QGroupBox *buildFileGroup();
    QGroupBox *buildPortGroup();
    QGroupBox *buildPasswordGroup();
    QGroupBox *buildMiscGroup();
    void activate();
    void fillPortDevices();
    void autoLoadClicked(bool checked);
    void showPasswordClicked(bool checked);
    void tell(QMessageBox::Icon icon, const QString &text);

    Supervisor &supervisor_;
    OperatorDialogs dialogs_;
    bool viewMode_ = true;
    std::array<QLineEdit *, 7> pathEdits_{};
    std::array<QRadioButton *, kPorts> portButtons_{};
    std::array<QComboBox *, kPorts> portDevices_{};
    QButtonGroup *portGroup_ = nullptr;
    QComboBox *transmitterSwitch_ = nullptr;
    QLabel *portNote_ = nullptr;
    QCheckBox *autoLoad_ = nullptr;
    QCheckBox *autoStart_ = nullptr;
    QCheckBox *logEnable_ = nullptr;
    QCheckBox *logFileIncrement_ = nullptr;
    QLineEdit *oldPassword_ = nullptr;
    QLineEdit *newPassword1_ = nullptr;
    QLineEdit *newPassword2_ = nullptr;
    QCheckBox *showPassword_ = nullptr;
    QGroupBox *configFiles_ = nullptr;
    QGroupBox *serialPorts_ = nullptr;
    QGroupBox *misc_ = nullptr;
    QGroupBox *passwordGroup_ = nullptr;
};

} // namespace zelvanor
