// The service window's bus operations: status, versions, start of the application,
// service mode, programming, the bus scan and the safety values. Each runs as a job of
// the service session; what it finds comes back to the window queued.
#include "ui/ServiceWindow.h"

#include "ui/BusMonitorPanel.h"
#include "ui/ProgrammingProgressView.h"
#include "ui/SafetyPanel.h"

#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>

#include <memory>

namespace zelvanor {

namespace {

// Label texts shared by several operations; each operation that sets a progress text on the device
// label sets it back to kDone when it ends.
const QString kDone = QStringLiteral("Done");
const QString kCheckingDevice = QStringLiteral("Checking device status");
const QString kCheckingSystem = QStringLiteral("Checking system status");
const QString kStartingApp = QStringLiteral("Starting app");

// Four upper-case hex digits, zero-padded, then the decimal value: 43981 gives "0xABCD  (43981)"
// and 18 gives "0x0012  (18)".
QString serialWords(std::uint16_t serial)
{
    return QStringLiteral("0x%1  (%2)")
        .arg(QStringLiteral("%1").arg(serial, 4, 16, QLatin1Char('0')).toUpper())
        .arg(serial);
}

// Any kind other than PowerModule, DeviceKind::Other included, is worded "room unit".
QString kindWords(DeviceKind kind)
{
    return kind == DeviceKind::PowerModule ? QStringLiteral("power module") : QStringLiteral("room unit");
}

} // namespace

// ---- running jobs -----------------------------------------------------------------------

void ServiceWindow::post(std::function<void()> f)
{
    // The queued call runs f later, on the thread the window lives in. This lets worker code touch
    // widgets only by posting, and calls posted from the worker arrive in the order they were
    // posted.
    QMetaObject::invokeMethod(this, std::move(f), Qt::QueuedConnection);
}

void ServiceWindow::setBusy(bool busy, Interrupt interrupt)
{
    busy_ = busy;
    // Set only while busy with a NotInterruptible job; every setBusy(false) clears it, because the
    // default argument is EndsWithWindow.
    uninterruptible_ = busy && interrupt == Interrupt::NotInterruptible;
    menuBar_->setEnabled(!busy);
    addressGrid_->setEnabled(!busy);
    // The button shows only for cancellable jobs. It is enabled again on every call because
    // CancelClick greys it out after one press.
    cancelButton_->setVisible(busy && interrupt == Interrupt::Cancellable);
    cancelButton_->setEnabled(true);
    // A job that counts no steps (a scan, a status sweep) shows the bar as busy; programming
    // gives it its blocks as it reports them.
    if (busy) {
        // A range of 0..0 makes the bar show an indefinite busy indicator.
        progressBar_->setRange(0, 0);
    } else if (progressBar_->maximum() == 0) {
        progressBar_->setRange(0, 100);
        progressBar_->setValue(0);
    }
    if (busy) {
        namesGrid_->setEnabled(false);
        safety_->setEnabled(false);
        pathsGroup_->setEnabled(false);
    } else {
        // Leaving busy hands the enabled state of the names grid, safety panel and image paths
        // back to applyMode, instead of enabling them blindly.
        applyMode();
    }
}

void ServiceWindow::runOnBus(ServiceSession::Job job, std::function<void()> done, Interrupt interrupt)
{
    // The window goes busy before the job is queued, so the menus are already disabled when a
    // second click could arrive.
    setBusy(true, interrupt);
    // The job gets the worker's Context. Everything it posts is queued ahead of the final post
    // below, so row updates always appear before done runs.
    session_.Post([this, job = std::move(job), done = std::move(done)](ServiceSession::Context &bus) {
        job(bus);
        post([this, done] {
            // Busy is cleared before done runs. This is what lets a done callback start another
            // runOnBus, as sendSafetyOfNext does.
            setBusy(false);
            // Callers may pass an empty done ({}) when the job's own posts are all the feedback
            // needed.
            if (done)
                done();
        });
    });
}

void ServiceWindow::CancelClick()
{
    // The session only gets a request; the running job notices it through Cancelled, Pause or the
    // cancel flag. The button stays grey until setBusy re-enables it, so it is not pressed twice.
    session_.Cancel();
    cancelButton_->setEnabled(false);
}

bool ServiceWindow::checkSelectedDevice(int &index)
{
    // Only indices 0 to DeviceCount()-1 pass; anything else shows the warning box and leaves the
    // caller to return.
    index = SelectedIndex();
    // An unassigned entry or an empty row has no serial number to send.
    if (index >= 0 && index < system_.DeviceCount())
        return true;
    ask(QMessageBox::Warning, QStringLiteral("Select device"));
    return false;
}

void ServiceWindow::showStatus(int row, int status, bool withBox)
{
    // The status code indexes this table directly: 0, 1 and 2 map to these texts in order.
    static const QString kTexts[] = {QStringLiteral("Not respond"), QStringLiteral("Boot loader"),
                                     QStringLiteral("Application")};
    // Any other code leaves the cell as it was and shows no box. A job that stopped at its pause
    // leaves its initial -1 here.
    if (status < 0 || status > 2)
        return;
    // Column 2 holds the status, and device index i sits on grid row i + kHeaderRows.
    setCell(row, 2, kTexts[status]);
    if (withBox)
        ask(status == 0 ? QMessageBox::Warning : QMessageBox::Information, kTexts[status]);
}

void ServiceWindow::sweepStatus(ServiceSession::Context &bus, bool &cancelled)
{
    // The count is read once on the worker, so devices added while the sweep runs are not visited.
    const int found = bus.system.DeviceCount();
    for (int i = 0; i < found; ++i) {
        // Cancellation is checked before each query. For example, with five devices and a cancel
        // during the third query, that third result is still shown and the loop stops before the
        // fourth.
        if (bus.Cancelled()) {
            cancelled = true;
            return;
        }
        const int status = bus.system.CheckStatus(i);
        // Each result is posted on its own, so rows fill in while the sweep goes on.
        post([this, i, status] { showStatus(i + kHeaderRows, status, false); });
    }
}

// ---- status, versions, start, service mode -------------------------------------------------

void ServiceWindow::Checkstatus1Click()
{
    int index = -1;
    if (!checkSelectedDevice(index))
        return;
    deviceLabel_->setText(kCheckingDevice);
    // The job and done lambdas are separate copies, so the result travels in a shared int. The
    // worker writes it before done is posted, and the GUI thread reads it only in done.
    auto status = std::make_shared<int>(0);
    runOnBus([index, status](ServiceSession::Context &bus) { *status = bus.system.CheckStatus(index); },
             [this, index, status] {
                 showStatus(index + kHeaderRows, *status, true);
                 deviceLabel_->setText(kDone);
             });
}

void ServiceWindow::Checkstatus2Click()
{
    deviceLabel_->setText(kCheckingSystem);
    // sweepStatus sets this when it sees a cancel; done then picks the cancelled text over kDone.
    auto cancelled = std::make_shared<bool>(false);
    runOnBus(
        [this, cancelled](ServiceSession::Context &bus) { sweepStatus(bus, *cancelled); },
        [this, cancelled] { deviceLabel_->setText(*cancelled ? QStringLiteral("Status check cancelled") : kDone); },
        Interrupt::Cancellable);
}

void ServiceWindow::GetSWversion1Click()
{
    const int index = SelectedIndex();
    // first receives the boot loader version and second the application version.
    auto texts = std::make_shared<std::pair<QString, QString>>();
    auto answered = std::make_shared<bool>(false);
    runOnBus(
        [index, texts, answered](ServiceSession::Context &bus) {
            *answered = bus.system.ReadSoftwareVersion(index, texts->first, texts->second);
        },
        [this, index, texts, answered] {
            // When the read fails, both version cells keep their old text.
            if (!*answered)
                return;
            // Column 4 gets the application version and column 5 the boot loader version.
            setCell(index + kHeaderRows, 4, texts->second);
            setCell(index + kHeaderRows, 5, texts->first);
        });
}

void ServiceWindow::GetSWversion2Click()
{
    runOnBus(
        [this](ServiceSession::Context &bus) {
            const int found = bus.system.DeviceCount();
            // The loop stops at a cancel, and each device that answers has its cells posted right
            // away. There is no done step, so the device label is not changed.
            for (int i = 0; i < found && !bus.Cancelled(); ++i) {
                QString bootLoader, application;
                if (bus.system.ReadSoftwareVersion(i, bootLoader, application))
                    post([this, i, bootLoader, application] {
                        setCell(i + kHeaderRows, 4, application);
                        setCell(i + kHeaderRows, 5, bootLoader);
                    });
            }
        },
        {}, Interrupt::Cancellable);
}

void ServiceWindow::Runapplication1Click()
{
    int index = -1;
    if (!checkSelectedDevice(index))
        return;
    deviceLabel_->setText(kStartingApp);
    // Starts at -1, so if the pause after the start returns false, showStatus draws nothing while
    // the label still ends at kDone.
    auto status = std::make_shared<int>(-1);
    runOnBus(
        [this, index, status](ServiceSession::Context &bus) {
            bus.system.RunApplication(index);
            // The wait gives the module time to start its application before its status is read.
            if (!bus.Pause(bus.pacing.applicationStartWait))
                return;
            // The label change is posted from inside the job, so it shows between the start
            // command and the status query.
            post([this] { deviceLabel_->setText(kCheckingDevice); });
            *status = bus.system.CheckStatus(index);
        },
        [this, index, status] {
            showStatus(index + kHeaderRows, *status, true);
            deviceLabel_->setText(kDone);
        });
}

void ServiceWindow::Runapplication2Click()
{
    deviceLabel_->setText(kStartingApp);
    auto cancelled = std::make_shared<bool>(false);
    runOnBus(
        [this, cancelled](ServiceSession::Context &bus) {
            // Here the label switches to the system check before the wait; Enterservismode2Click
            // switches it only after its wait.
            bus.system.RunApplicationAll();
            post([this] { deviceLabel_->setText(kCheckingSystem); });
            // A false pause counts as a cancel, so the label reports the status check as
            // cancelled.
            if (!bus.Pause(bus.pacing.applicationStartWait)) {
                *cancelled = true;
                return;
            }
            sweepStatus(bus, *cancelled);
        },
        [this, cancelled] { deviceLabel_->setText(*cancelled ? QStringLiteral("Status check cancelled") : kDone); },
        Interrupt::Cancellable);
}

void ServiceWindow::Enterservismode1Click()
{
    int index = -1;
    if (!checkSelectedDevice(index))
        return;
    // Unlike the start operations, no label is set before the job, so the label changes only once
    // the wait is over.
    auto status = std::make_shared<int>(-1);
    runOnBus(
        [this, index, status](ServiceSession::Context &bus) {
            bus.system.EnterServiceMode(index);
            if (!bus.Pause(bus.pacing.serviceModeWait))
                return;
            post([this] { deviceLabel_->setText(kCheckingDevice); });
            *status = bus.system.CheckStatus(index);
        },
        [this, index, status] {
            showStatus(index + kHeaderRows, *status, true);
            deviceLabel_->setText(kDone);
        });
}

void ServiceWindow::Enterservismode2Click()
{
    auto cancelled = std::make_shared<bool>(false);
    runOnBus(
        [this, cancelled](ServiceSession::Context &bus) {
            bus.system.EnterServiceModeAll();
            if (!bus.Pause(bus.pacing.serviceModeWait)) {
                *cancelled = true;
                return;
            }
            post([this] { deviceLabel_->setText(kCheckingSystem); });
            sweepStatus(bus, *cancelled);
        },
        [this, cancelled] { deviceLabel_->setText(*cancelled ? QStringLiteral("Status check cancelled") : kDone); },
        Interrupt::Cancellable);
}

// ---- programming -------------------------------------------------------------------------

bool ServiceWindow::checkImage(DeviceKind kind, const QString &path)
{
    QFile file(path);
    // An empty path or a file that cannot be opened gets the error box; the label briefly shows
    // the error and ends at kDone.
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly)) {
        deviceLabel_->setText(QStringLiteral("File open error"));
        ask(QMessageBox::Critical, QStringLiteral("File open error"));
        deviceLabel_->setText(kDone);
        return false;
    }
    const qint64 capacity = SystemModel::ProgrammingImageCapacity(kind);
    // The test is strictly greater: with a capacity of 1000, an image of exactly 1000 bytes passes
    // and one of 1001 is refused.
    if (file.size() > capacity) {
        ask(QMessageBox::Critical,
            QStringLiteral("The image \"%1\" has %2 bytes; a %3 takes at most %4 bytes.\nNothing was sent.")
                .arg(QFileInfo(path).fileName())
                .arg(file.size())
                .arg(kindWords(kind))
                .arg(capacity));
        return false;
    }
    return true;
}

void ServiceWindow::programmingProgress(const ProgrammingProgress &progress)
{
    // The view's label and maximum are applied only when given. A report with maximum 0 keeps the
    // previous maximum, and the position is set on every report.
    const ProgrammingProgressView view = DescribeProgrammingProgress(progress);
    if (!view.label.isEmpty())
        deviceLabel_->setText(view.label);
    if (view.maximum > 0)
        progressBar_->setMaximum(view.maximum);
    progressBar_->setValue(view.position);
    if (!view.errorBox.isEmpty())
        ask(QMessageBox::Critical, view.errorBox);
}

void ServiceWindow::Programselected1Click()
{
    // Table edits are applied first, so the serial number read below comes from the edited table;
    // a refused edit stops the operation.
    if (!ApplyTableEdits())
        return;
    int index = -1;
    if (!checkSelectedDevice(index))
        return;
    const std::uint16_t serial = system_.SerialNumber(index);
    const DeviceKind kind = KindOfSerial(serial);
    // The image check and the confirmation apply only to power modules and room units.
    if (kind != DeviceKind::Other) {
        const QString image = kind == DeviceKind::PowerModule ? powerModuleImage_ : roomUnitImage_;
        if (!checkImage(kind, image))
            return;
        const QString question = QStringLiteral("Program the %1 serial number %2, address %3,\nwith the image %4?")
                                     .arg(kindWords(kind), serialWords(serial))
                                     .arg(AddressNumberOf(system_.DeviceAddress(index)))
                                     .arg(image);
        if (ask(QMessageBox::Question, question, QMessageBox::Ok | QMessageBox::Cancel) != QMessageBox::Ok)
            return;
    }
    // The paths are copied on this thread, so the worker never reads members the GUI may change.
    const QString power = powerModuleImage_, room = roomUnitImage_;
    runOnBus(
        [this, index, power, room](ServiceSession::Context &bus) {
            bus.system.EnterServiceMode(index);
            // The pause result is ignored here: programming goes on, and NotInterruptible keeps
            // the cancel button hidden throughout.
            bus.Pause(bus.pacing.serviceModeWait);
            // The worker calls the progress function; each report is posted to update the label
            // and bar.
            bus.system.ProgramDevice(index, power, room, [this](const ProgrammingProgress &p) {
                post([this, p] { programmingProgress(p); });
            });
            bus.Pause(bus.pacing.afterProgrammingWait);
        },
        {}, Interrupt::NotInterruptible);
}

void ServiceWindow::Programall1Click()
{
    // Kinds are collected from the model on this thread. For example, two power modules and no
    // room units means only the power module image is checked, and the question lists one line.
    const int found = system_.DeviceCount();
    bool power = false, room = false;
    for (int i = 0; i < found; ++i) {
        const DeviceKind kind = KindOfSerial(system_.SerialNumber(i));
        power = power || kind == DeviceKind::PowerModule;
        room = room || kind == DeviceKind::RoomUnit;
    }
    if ((power && !checkImage(DeviceKind::PowerModule, powerModuleImage_)) ||
        (room && !checkImage(DeviceKind::RoomUnit, roomUnitImage_)))
        return;
    QStringList images;
    if (power)
        images << QStringLiteral("power modules: %1").arg(powerModuleImage_);
    if (room)
        images << QStringLiteral("room units: %1").arg(roomUnitImage_);
    // The confirmation is asked only when at least one device needs an image, while the count in
    // the question includes every device found.
    if (!images.isEmpty() &&
        ask(QMessageBox::Question,
            QStringLiteral("Program all %1 modules found with the images\n%2?").arg(found).arg(images.join('\n')),
            QMessageBox::Ok | QMessageBox::Cancel) != QMessageBox::Ok)
        return;
    const QString powerImage = powerModuleImage_, roomImage = roomUnitImage_;
    runOnBus(
        [this, powerImage, roomImage](ServiceSession::Context &bus) {
            bus.system.EnterServiceModeAll();
            bus.Pause(bus.pacing.serviceModeWait);
            bool cancelled = false;
            // The sweep shows each module's status before programming; its cancelled result is not
            // used.
            sweepStatus(bus, cancelled);
            // The count is read again on the worker, and each device index is programmed in turn
            // with both paths.
            const int count = bus.system.DeviceCount();
            for (int i = 0; i < count; ++i)
                bus.system.ProgramDevice(i, powerImage, roomImage, [this](const ProgrammingProgress &p) {
                    post([this, p] { programmingProgress(p); });
                });
            bus.Pause(bus.pacing.afterProgrammingWait);
        },
        {}, Interrupt::NotInterruptible);
}

// ---- the bus scan --------------------------------------------------------------------------

void ServiceWindow::ScanbusClick()
{
    // The scan replaces the table, so the user confirms before anything is cleared.
    if (ask(QMessageBox::Warning, QStringLiteral("All unsaved data will be lost!\nAre you sure to continue?"),
            QMessageBox::Ok | QMessageBox::Cancel) != QMessageBox::Ok)
        return;
    deviceLabel_->setText(QStringLiteral("Scanning bus"));
    // The grids are cleared at once, so results posted during the sweep land on an empty table.
    ClearTables();
    // The flag stays false unless ScanBus returns true, so a cancel in the pause or the sweep
    // gives the "as it was" text.
    auto scanned = std::make_shared<bool>(false);
    runOnBus(
        [this, scanned](ServiceSession::Context &bus) {
            bus.system.EnterServiceModeAll();
            if (!bus.Pause(bus.pacing.serviceModeWait))
                return;
            bool cancelled = false;
            sweepStatus(bus, cancelled);
            if (cancelled)
                return;
            *scanned = bus.system.ScanBus(
                [this](const ScanProgress &p) {
                    post([this, p] {
                        deviceLabel_->setText(
                            QStringLiteral("Scanning bus: %1 queries, %2 found").arg(p.queries).arg(p.found));
                    });
                },
                bus.CancelFlag());
        },
        [this, scanned] {
            // Tables are rebuilt from the model in both outcomes.
            RefreshTables();
            deviceLabel_->setText(*scanned ? kDone : QStringLiteral("Scan cancelled: the device table is as it was"));
        },
        Interrupt::Cancellable);
}

// ---- safety values -----------------------------------------------------------------------

void ServiceWindow::showSafetyResult(int powerIndex, bool ok)
{
    // The box names the module by its address number from the model and uses the warning icon for
    // success and failure alike.
    const int number = AddressNumberOf(system_.DeviceAddress(powerIndex));
    ask(QMessageBox::Warning, ok ? QStringLiteral("Safety vaules  at addres: %1 succesfully set").arg(number)
                                 : QStringLiteral("Safety vaules set failed at addres: %1").arg(number));
}

void ServiceWindow::SetSafetyValues1Click()
{
    const int index = SelectedIndex();
    // Only indices below PowerModuleCount are accepted.
    if (index < 0 || index >= system_.PowerModuleCount()) {
        ask(QMessageBox::Warning, QStringLiteral("Select device"));
        return;
    }
    // The panel's values are stored on this thread before the job sends them.
    storeSafetyControls();
    auto ok = std::make_shared<bool>(false);
    runOnBus([index, ok](ServiceSession::Context &bus) { *ok = bus.system.SendSafetyValues(index); },
             [this, index, ok] { showSafetyResult(index, *ok); });
}

void ServiceWindow::SetSafetyValues2Click()
{
    deviceLabel_->setText(QStringLiteral("Setting output safety values"));
    // The chain starts at index 0; sendSafetyOfNext moves on from each done.
    sendSafetyOfNext(0);
}

// One module at a time, each with its box, in device-index order.
void ServiceWindow::sendSafetyOfNext(int powerIndex)
{
    // With no power modules, the label reads Done at once. With three, indices 0, 1 and 2 each run
    // a job and show a box, and index 3 ends the chain.
    if (powerIndex >= system_.PowerModuleCount()) {
        deviceLabel_->setText(kDone);
        return;
    }
    auto ok = std::make_shared<bool>(false);
    runOnBus([powerIndex, ok](ServiceSession::Context &bus) { *ok = bus.system.SendSafetyValues(powerIndex); },
             [this, powerIndex, ok] {
                 showSafetyResult(powerIndex, *ok);
                 // The next job starts from done, after setBusy(false), so each module's send
                 // waits for the previous one's box.
                 sendSafetyOfNext(powerIndex + 1);
             });
}

void ServiceWindow::GetSafetyValues1Click()
{
    const int index = SelectedIndex();
    if (index < 0 || index >= system_.PowerModuleCount()) {
        ask(QMessageBox::Warning, QStringLiteral("Select device"));
        return;
    }
    // The fetched values reach the grids only through RefreshTables in done.
    runOnBus([index](ServiceSession::Context &bus) { bus.system.FetchSafetyValues(index); },
             [this] { RefreshTables(); });
}

void ServiceWindow::GetSafetyValues2Click()
{
    runOnBus(
        [](ServiceSession::Context &bus) {
            const int count = bus.system.PowerModuleCount();
            // The loop checks Cancelled, though this job runs with the default EndsWithWindow and
            // shows no cancel button.
            for (int i = 0; i < count && !bus.Cancelled(); ++i)
                bus.system.FetchSafetyValues(i);
        },
        [this] { RefreshTables(); });
}

} // namespace zelvanor
