/*
 * Runs the windowed application, starting the demonstration building first when asked; a
 * demonstration failure is shown in a message box and returns 1.
 */
#include "app/Gui.h"

#include "app/Demo.h"
#include "supervisor/Supervisor.h"
#include "ui/MainWindow.h"

#include <QApplication>
#include <QMessageBox>

#include <memory>

namespace zelvanor {

int RunGui(const GuiOptions &options)
{
    std::unique_ptr<DemoBuilding> demo;
    if (options.demo) {
        demo = std::make_unique<DemoBuilding>();
        FileResult ready = demo->Start();
        // The configuration is written only after Start, because it names the server's port.
        if (ready.ok)
            ready = demo->WriteConfiguration(options.programDir);
        if (!ready.ok) {
            QMessageBox::critical(nullptr, QStringLiteral("Zelvanor"), ready.message);
            return 1;
        }
    }

    SupervisorOptions supervisorOptions;
    supervisorOptions.programDir = options.programDir;
    supervisorOptions.samplePeriod = options.samplePeriod;
    Supervisor supervisor(supervisorOptions);
    MainWindow window(supervisor);
    window.show();
    const int code = QApplication::exec();
    // The supervisor shuts down after the event loop ends and before it is destroyed.
    supervisor.ShutDown();
    return code;
}

} // namespace zelvanor
