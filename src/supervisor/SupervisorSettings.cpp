// The supervisor's operations on the settings the options and fault report windows keep:
// default files, start-up flags, the serial port and its mapping, window places, the mail account.
#include "supervisor/Supervisor.h"

#include "bus/PortConfig.h"

#include <algorithm>

namespace zelvanor {

namespace {

// Section and key names used in the settings store.
const QString kOptions = QStringLiteral("Options");
const QString kPorts = QStringLiteral("Ports");
const QString kTransmitterSwitch = QStringLiteral("TransmitterSwitch");

// Clamps the index to 0..8 and adds one, so the name is always COM1..COM9. For example, -3 gives
// COM1, 4 gives COM5 and 20 gives COM9.
QString PortName(int index)
{
    return QStringLiteral("COM%1").arg(std::clamp(index, 0, 8) + 1);
}

// Flags are stored as the texts "1" and "0".
QString FlagText(bool flag)
{
    return flag ? QStringLiteral("1") : QStringLiteral("0");
}

} // namespace

QString Supervisor::DefaultFilePath(DefaultFile file) const
{
    // An empty string is returned when the key is not stored.
    return settings_.ReadString(kOptions, SettingsKeyOf(file), QString());
}

SettingsResult Supervisor::SetDefaultFile(DefaultFile file, const QString &path)
{
    // The display bindings are the supervisor's own: it takes the file at once.
    if (file == DefaultFile::DisplaySettings)
        displaySettingsFile_ = path;
    // displaySettingsFile_ has already changed even if this write fails. defaultFileChanged is
    // emitted only after a successful write.
    SettingsResult written = settings_.WriteString(kOptions, SettingsKeyOf(file), path);
    if (written.ok)
        emit defaultFileChanged(file, path);
    return written;
}

FileResult Supervisor::ChooseDefaultFile(DefaultFile file, const QString &path)
{
    // For the log file, SelectLogFile must succeed first. If it fails, its result is returned and
    // the setting is not written.
    if (file == DefaultFile::Log) {
        if (FileResult taken = SelectLogFile(path); !taken.ok)
            return taken;
    }
    if (const SettingsResult written = SetDefaultFile(file, path); !written.ok)
        return FileResult::Failure(written.message);
    return FileResult::Success();
}

SettingsResult Supervisor::StoreFlags(const StartupFlags &flags)
{
    // The run control takes them whether or not they reach the file: the operator set them.
    SetFlags(flags.autoLoad, flags.autoStart, flags.logEnable, flags.logFileIncrement);
    // All four keys go through one WriteValues call, and its result is returned.
    return settings_.WriteValues(
        {{SettingsEdit::Kind::Set, kOptions, QStringLiteral("AutoLoad"), FlagText(flags.autoLoad)},
         {SettingsEdit::Kind::Set, kOptions, QStringLiteral("AutoStart"), FlagText(flags.autoStart)},
         {SettingsEdit::Kind::Set, kOptions, QStringLiteral("LogEnable"), FlagText(flags.logEnable)},
         {SettingsEdit::Kind::Set, kOptions, QStringLiteral("LogFileIncrement"), FlagText(flags.logFileIncrement)}});
}

SettingsResult Supervisor::ChoosePort(int index)
{
    // The index is clamped to 0..8 before use, so a request of 12 selects and stores 8, that is
    // COM9.
    index = std::clamp(index, 0, 8);
    system_.SelectPort(index);
    if (running_) {
        // The cycle owns the port; the choice is used when it next opens one.
        portTryPending_ = true;
    } else {
        // Not running: the port is tried at once, before the choice is written to the settings.
        tryPort();
    }
    return settings_.WriteInteger(kOptions, QStringLiteral("COM"), index);
}

QString Supervisor::PortDevice(int index) const
{
    // The mapped device is looked up under the COMn name that PortName derives from the index.
    return PortConfigFromSettings(settings_, PortName(index)).devicePath;
}

SettingsResult Supervisor::MapPort(int index, const QString &devicePath)
{
    const QString path = devicePath.trimmed();
    // A blank or whitespace-only path removes the mapping key instead of storing an empty value.
    if (path.isEmpty())
        return settings_.RemoveKey(kPorts, PortName(index));
    return settings_.WriteString(kPorts, PortName(index), path);
}

TransmitterSwitch Supervisor::PortTransmitterSwitch() const
{
    // Reads as RTS when nothing is stored.
    return ParseTransmitterSwitch(settings_.ReadString(kPorts, kTransmitterSwitch, QStringLiteral("RTS")));
}

SettingsResult Supervisor::SetPortTransmitterSwitch(TransmitterSwitch choice)
{
    // Any choice other than None is stored as "RTS".
    return settings_.WriteString(kPorts, kTransmitterSwitch,
                                 choice == TransmitterSwitch::None ? QStringLiteral("None") : QStringLiteral("RTS"));
}

Supervisor::FaultReportSettings Supervisor::CurrentFaultReportSettings() const
{
    FaultReportSettings settings;
    settings.host = faultReport_->Host();
    settings.destination = faultReport_->Destination();
    settings.subject = faultReport_->Subject();
    settings.sampleLimitText = faultReport_->SampleLimitText();
    settings.timeoutReport = faultReport_->TimeoutReport();
    settings.check = faultReport_->CheckFlag();
    return settings;
}

void Supervisor::SetFaultReportSettings(const FaultReportSettings &settings)
{
    faultReport_->SetHost(settings.host);
    faultReport_->SetDestination(settings.destination);
    faultReport_->SetSubject(settings.subject);
    faultReport_->SetSampleLimitText(settings.sampleLimitText);
    faultReport_->SetTimeoutReport(settings.timeoutReport);
    faultReport_->SetCheck(settings.check);
}

void Supervisor::SendTestMail()
{
    faultReport_->SendTest();
}

void Supervisor::ResetFault()
{
    faultReport_->ResetFault();
}

FileResult Supervisor::ReadFaultReportSettings(const QString &path)
{
    return faultReport_->ReadSettingsFile(path);
}

FileResult Supervisor::SaveFaultReportSettings(const QString &path) const
{
    // The system model is passed to the writer together with the path.
    return faultReport_->WriteSettingsFile(path, system_);
}

MailAccount Supervisor::MailAccountSettings() const
{
    return MailSettings(settings_.Path()).Read();
}

SettingsResult Supervisor::StoreMailAccount(MailAccount account, bool keepPassword)
{
    MailSettings mail(settings_.Path());
    // With keepPassword set, the password already stored replaces the one in account. Account is a
    // by-value copy, so the caller's object is not changed.
    if (keepPassword)
        account.password = mail.Read().password;
    SettingsResult stored = mail.Store(account);
    // What is stored is what is sent with; a partly stored account is read back as it is.
    faultReport_->SetMailAccount(stored.ok ? account : mail.Read());
    return stored;
}

} // namespace zelvanor
