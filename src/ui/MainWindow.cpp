/*
 * Builds the fixed-size operator window around the Supervisor: menus that start, stop and
 * configure it, a status bar fed by its signals, five graph panels, and a column of current-value
 * slots. The constructor creates the child windows and wires everything. The first show defers
 * FormActivate, which runs the supervisor's start-up only once and then fills the windows from
 * what it loaded. Closing shuts the supervisor down and stores the window placement. Message
 * boxes, file dialogs and the clock go through replaceable functions, and the child windows
 * receive the same dialog functions.
 */
#include "ui/MainWindow.h"

#include "common/NumberText.h"
#include "supervisor/Supervisor.h"
#include "ui/ChannelPicker.h"
#include "ui/FaultReportWindow.h"
#include "ui/GraphPanel.h"
#include "ui/LogViewerWindow.h"
#include "ui/OperatorTexts.h"
#include "ui/OptionsWindow.h"
#include "ui/PasswordWindow.h"
#include "ui/RegulationWindow.h"
#include "ui/RoomTemperaturesWindow.h"
#include "ui/ServiceWindow.h"
#include "ui/SetValuesWindow.h"

#include <QActionGroup>
#include <QCloseEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenuBar>
#include <QStatusBar>
#include <QTimer>

#include <vector>

namespace zelvanor {

namespace {

const QString kCaption = QStringLiteral("Zelvanor VIEW (verze 1.5)");
const QString kWindowSection = QStringLiteral("MainForm");
// Each filter is a "|"-separated sequence of description and pattern pairs, handed to the file
// dialog function.
const QString kLogFilter =
    QStringLiteral("Logged data file ( *.zv4 )|*.zv4|Text file ( *.txt)|*.txt|All files ( *.* )|*.*");
const QString kDisplayFilter =
    QStringLiteral("Display settings file ( *.zv5 )|*.zv5|Text file ( *.txt)|*.txt|All files ( *.* )|*.*");

// The central widget gets this height minus the status bar.
constexpr int kClientWidth = 1016;
constexpr int kClientHeight = 705;
constexpr int kStatusBarHeight = 22;
constexpr int kHistoryGroupWidth = 857;
// One default width per status panel, in panel order; a panel widens when its longest text needs
// more.
constexpr std::array<int, MainWindow::kPanels> kPanelWidths = {40, 70, 420, 130, 130, 150, 50, 50};
constexpr std::array<int, MainWindow::kGraphs> kChartTops = {10, 145, 280, 415, 550};
// Each label top minus its chart top gives the offset passed to the GraphPanel: 6, 7, 8, 9 and 10
// pixels.
constexpr std::array<int, MainWindow::kGraphs> kLabelTops = {16, 152, 288, 424, 560};
constexpr int kPickerHomeX = 664;
constexpr int kPickerTop = 16;
constexpr int kValuesGroupX = 864;
// Vertical distance between successive value slots.
constexpr int kSlotPitch = 48;

QString formatValue(double v)
{
    return FormatReal(v, DefaultDecimalSeparator());
}

} // namespace

// The clock defaults to the current time; SetClock can replace it, and ShowPointTime counts back
// from it.
MainWindow::MainWindow(Supervisor &supervisor, QWidget *parent)
    : QMainWindow(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint), supervisor_(supervisor),
      clock_([] { return QDateTime::currentDateTime(); })
{
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(kCaption);
    // The window's own dialogs are the default message and file functions until a setter replaces
    // them.
    const OperatorDialogs real = OperatorDialogs::ForWindow(this, supervisor_.ProgramDir());
    message_ = real.message;
    fileDialog_ = real.file;

    // Made before the menus that open them; they live as long as this window.
    options_ = new OptionsWindow(supervisor_, this);
    password_ = new PasswordWindow(supervisor_, this);
    faultReport_ = new FaultReportWindow(supervisor_, this);

    // The central widget has a fixed size, and the groups inside are placed by absolute geometry,
    // not layouts.
    auto *central = new QWidget(this);
    central->setFixedSize(kClientWidth, kClientHeight - kStatusBarHeight);
    setCentralWidget(central);
    buildHistoryGroup(central);
    buildValuesGroup(central);
    // The menu lambdas read regulation_, setValues_ and temperatures_ only when triggered, so
    // those windows may be created after the menus.
    buildMenus();
    buildStatusBar();
    serviceWindow_ = new ServiceWindow(supervisor_, this);
    // The system starts again once the service window has closed, when it ran before.
    connect(serviceWindow_, &QDialog::finished, this, [this] {
        if (supervisor_.WasRunning())
            Start1Click();
    });
    // Created once with the main window and kept until the program ends; closing only hides it.
    logViewer_ = new LogViewerWindow(supervisor_, this);
    // A fixed window: the size the contents need, in logical pixels (scaled on high-DPI screens).
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    // Fills the status panels from the current status, then keeps them current through the
    // supervisor's signals.
    connectSupervisor();
    // Created once, in the order of the program's windows; they live as long as this one.
    regulation_ = new RegulationWindow(supervisor_, this);
    setValues_ = new SetValuesWindow(supervisor_, this);
    temperatures_ = new RoomTemperaturesWindow(supervisor_, this);
    // Now that temperatures_ exists, this passes the dialogs to the three windows that were just
    // created.
    SetMessageFunction(message_);
}

MainWindow::~MainWindow() = default;

void MainWindow::SetMessageFunction(MessageFunction function)
{
    message_ = std::move(function);
    // The other windows are made after the main window's own functions.
    if (!temperatures_)
        return;
    // Each window is given dialogs() again, so a replaced message function reaches them too.
    regulation_->SetDialogs(dialogs());
    setValues_->SetDialogs(dialogs());
    temperatures_->SetDialogs(dialogs());
}

void MainWindow::SetFileDialogFunction(FileDialogFunction function)
{
    fileDialog_ = std::move(function);
    // Keeps the message function as it is and only sends dialogs() to the child windows again.
    SetMessageFunction(message_);
}

void MainWindow::SetClock(std::function<QDateTime()> clock)
{
    clock_ = std::move(clock);
}

// ---- construction -------------------------------------------------------------------

QAction *MainWindow::addItem(QMenu *menu, const char *name, const QString &caption, const QKeySequence &shortcut)
{
    // The object name lets MenuAction find the item later by name.
    QAction *action = menu->addAction(caption);
    action->setObjectName(QLatin1String(name));
    action->setShortcut(shortcut);
    return action;
}

// The "unavailable" property keeps SetAccessLocked from enabling the item again when access is
// unlocked.
void MainWindow::markUnavailable(QAction *action, const QString &window)
{
    action->setEnabled(false);
    action->setProperty("unavailable", true);
    action->setToolTip(QStringLiteral("The %1 window is not available in this build").arg(window));
}

void MainWindow::buildMenus()
{
    QMenuBar *bar = menuBar();
    bar->setObjectName(QStringLiteral("MainMenu1"));
    // Tooltips are switched on for every top-level menu, so the unavailable hint on an item can be
    // shown.
    auto menu = [bar](const QString &caption) {
        QMenu *m = bar->addMenu(caption);
        m->setToolTipsVisible(true);
        return m;
    };

    QMenu *file = menu(QStringLiteral("Soubor"));
    connect(addItem(file, "Loadsettings1", QStringLiteral("Načíst nastavení"), QKeySequence(QStringLiteral("Ctrl+L"))),
            &QAction::triggered, this, &MainWindow::Loadsettings1Click);
    connect(addItem(file, "Savesettings1", QStringLiteral("Uložit nastavení"), QKeySequence(QStringLiteral("Ctrl+S"))),
            &QAction::triggered, this, &MainWindow::Savesettings1Click);
    connect(
        addItem(file, "Useasdefault1", QStringLiteral("Nastavit jako výchozí"), QKeySequence(QStringLiteral("Ctrl+D"))),
        &QAction::triggered, this, &MainWindow::Useasdefault1Click);
    file->addSeparator();
    connect(addItem(file, "Start1", QStringLiteral("Start"), QKeySequence(Qt::Key_F11)), &QAction::triggered, this,
            &MainWindow::Start1Click);
    connect(addItem(file, "Stop1", QStringLiteral("Stop"), QKeySequence(Qt::Key_F12)), &QAction::triggered, this,
            &MainWindow::Stop1Click);
    connect(addItem(file, "DeleteData1", QStringLiteral("Smazat historii zobrazovaných dat"), QKeySequence(Qt::Key_F8)),
            &QAction::triggered, this, &MainWindow::DeleteData1Click);
    file->addSeparator();
    connect(addItem(file, "Exit1", QStringLiteral("Ukončit")), &QAction::triggered, this, &MainWindow::Exit1Click);

    QMenu *servis = menu(QStringLiteral("Servis"));
    connect(addItem(servis, "ServisModeView", QStringLiteral("Náhled"), QKeySequence(QStringLiteral("Ctrl+M"))),
            &QAction::triggered, this, [this] { ServisModeClick(true); });
    // lockedItems_ holds the four edit items (service, regulation, options, fault report);
    // SetAccessLocked enables and disables them together.
    lockedItems_[0] =
        addItem(servis, "ServisModeEdit", QStringLiteral("Editace"), QKeySequence(QStringLiteral("Ctrl+Alt+M")));
    connect(lockedItems_[0], &QAction::triggered, this, [this] { ServisModeClick(false); });

    QMenu *regulace = menu(QStringLiteral("Regulace"));
    connect(addItem(regulace, "RegulationView", QStringLiteral("Náhled"), QKeySequence(QStringLiteral("Ctrl+R"))),
            &QAction::triggered, this, [this] {
                regulation_->SetViewOnly(true);
                openWindow(regulation_);
            });
    lockedItems_[1] =
        addItem(regulace, "RegulationEdit", QStringLiteral("Editace"), QKeySequence(QStringLiteral("Ctrl+Alt+R")));
    connect(lockedItems_[1], &QAction::triggered, this, [this] {
        regulation_->SetViewOnly(false);
        openWindow(regulation_);
    });

    QMenu *teploty = menu(QStringLiteral("Teploty"));
    connect(addItem(teploty, "RoomUnitsetValues",
                    QStringLiteral("Uživatelsky nastavitelné teploty v místnostech - bytové jednotky"),
                    QKeySequence(QStringLiteral("Ctrl+T"))),
            &QAction::triggered, this, [this] { openWindow(temperatures_); });
    connect(addItem(teploty, "ConstantSetValues", QStringLiteral("Konstantní nastavené hodnoty a propojovací proměnné"),
                    QKeySequence(QStringLiteral("Ctrl+W"))),
            &QAction::triggered, this, [this] { openWindow(setValues_); });

    QMenu *logging = menu(QStringLiteral("Logování"));
    connect(addItem(logging, "Newlogfile1", QStringLiteral("Nový logovací soubor"),
                    QKeySequence(QStringLiteral("Ctrl+Alt+G"))),
            &QAction::triggered, this, &MainWindow::Newlogfile1Click);
    connect(addItem(logging, "Loadlogfile1", QStringLiteral("Načíst logovací soubor"),
                    QKeySequence(QStringLiteral("Ctrl+G"))),
            &QAction::triggered, this, &MainWindow::Loadlogfile1Click);
    connect(addItem(logging, "Interpretloggeddata1", QStringLiteral("Interpret uložených dat"),
                    QKeySequence(QStringLiteral("Ctrl+I"))),
            &QAction::triggered, this, &MainWindow::Interpretloggeddata1Click);

    QMenu *settings = menu(QStringLiteral("Nastavení"));
    QMenu *widths = settings->addMenu(QStringLiteral("Tloušťka křivek"));
    widths->setObjectName(QStringLiteral("GraphLineWidth1"));
    // Exclusive, so checking one width unchecks the others; the starting check follows lineWidth_.
    widthGroup_ = new QActionGroup(this);
    widthGroup_->setExclusive(true);
    for (int w = 1; w <= 5; ++w) {
        QAction *item = widths->addAction(QStringLiteral("Tloušťka %1").arg(w));
        item->setObjectName(QStringLiteral("Width%1").arg(w));
        item->setCheckable(true);
        item->setChecked(w == lineWidth_);
        widthGroup_->addAction(item);
        // Each item captures its own width from 1 to 5.
        connect(item, &QAction::triggered, this, [this, w] { WidthClick(w); });
    }
    connect(addItem(settings, "OptionsView", QStringLiteral("Nastavení náhled")), &QAction::triggered, this, [this] {
        options_->SetViewMode(true);
        openWindow(options_);
    });
    lockedItems_[2] = addItem(settings, "OptionsEdit", QStringLiteral("Nastavení editace"));
    connect(lockedItems_[2], &QAction::triggered, this, [this] {
        options_->SetViewMode(false);
        openWindow(options_);
    });

    QMenu *upozorneni = menu(QStringLiteral("Upozornění"));
    connect(addItem(upozorneni, "FaultReportView", QStringLiteral("Náhled")), &QAction::triggered, this, [this] {
        faultReport_->SetViewMode(true);
        openWindow(faultReport_);
    });
    lockedItems_[3] = addItem(upozorneni, "FaultReportEdit", QStringLiteral("Editace"));
    connect(lockedItems_[3], &QAction::triggered, this, [this] {
        faultReport_->SetViewMode(false);
        openWindow(faultReport_);
    });

    QAction *admin = bar->addAction(QStringLiteral("Administrátor"));
    admin->setObjectName(QStringLiteral("Adminmode"));
    admin->setShortcut(QKeySequence(QStringLiteral("Ctrl+A")));
    // Modal, without blocking: the main window's timers and signals go on meanwhile.
    connect(admin, &QAction::triggered, password_, &QDialog::open);
    // The shortcuts of the menu bar's own item work only when the window knows it.
    addAction(admin);
}

// show() alone would not bring a window that is already open to the front; raise and
// activateWindow do.
void MainWindow::openWindow(QWidget *window)
{
    window->show();
    window->raise();
    window->activateWindow();
}

void MainWindow::buildStatusBar()
{
    QStatusBar *bar = statusBar();
    bar->setObjectName(QStringLiteral("StatusBar"));
    bar->setSizeGripEnabled(false);
    bar->setFixedHeight(kStatusBarHeight);
    QFont font = bar->font();
    // The font is capped at 8 points but never enlarged.
    font.setPointSizeF(std::min(font.pointSizeF(), 8.0));
    bar->setFont(font);
    // The longest text each panel shows: a panel is never narrower than that in this font,
    // and the log file panel gives up what the others need beyond their usual widths.
    const std::array<QString, kPanels> longest = {QStringLiteral("COM9"),
                                                  QStringLiteral("9600 baud/s"),
                                                  QString(),
                                                  QStringLiteral("Uptime: 999999"),
                                                  QStringLiteral("Succes connect: 999999"),
                                                  QStringLiteral("Started: 28.12.2026 23:59"),
                                                  QStringLiteral("Running"),
                                                  QStringLiteral("W")};
    const QFontMetrics metrics(font);
    auto *row = new QWidget(bar);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // A fixed panel is as wide as its default or its longest text plus 8 pixels, whichever is
    // larger; the log file panel has no fixed width and takes the remaining space through stretch
    // 1.
    for (int i = 0; i < kPanels; ++i) {
        auto *label = new QLabel(row);
        label->setObjectName(QStringLiteral("Panel%1").arg(i));
        label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        label->setTextFormat(Qt::PlainText);
        const bool logFile = i == static_cast<int>(StatusPanel::LogFile);
        if (!logFile)
            label->setFixedWidth(std::max(kPanelWidths[i], metrics.horizontalAdvance(longest[i]) + 8));
        layout->addWidget(label, logFile ? 1 : 0);
        panels_[i] = label;
    }
    bar->addWidget(row, 1);
    // Only a building that publishes over MQTT shows how that goes.
    if (supervisor_.Publisher().Enabled()) {
        mqttPanel_ = new QLabel(bar);
        mqttPanel_->setObjectName(QStringLiteral("MqttPanel"));
        mqttPanel_->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        mqttPanel_->setTextFormat(Qt::PlainText);
        showMqtt(supervisor_.Publisher().Status());
        bar->addPermanentWidget(mqttPanel_);
        connect(&supervisor_.Publisher(), &MqttPublisher::statusChanged, this, &MainWindow::showMqtt);
    }
}

void MainWindow::showMqtt(const MqttStatus &status)
{
    // The panel keeps to a word; the whole text is one hover away.
    static const char *const kWords[] = {"off", "refused", "connecting", "connected", "waiting"};
    // The state indexes kWords by its numeric value, so the word order follows the state
    // enumeration.
    QString text = QStringLiteral("MQTT: ") + QLatin1String(kWords[static_cast<int>(status.state)]);
    // With dropped = 3 the panel reads, for example, "MQTT: connected (3 dropped)".
    if (status.dropped > 0)
        text += QStringLiteral(" (%1 dropped)").arg(status.dropped);
    mqttPanel_->setText(text);
    mqttPanel_->setToolTip(MqttStatusText(status));
}

void MainWindow::buildHistoryGroup(QWidget *central)
{
    historyGroup_ = new QGroupBox(QStringLiteral("Historie hodnot"), central);
    historyGroup_->setGeometry(0, 0, kHistoryGroupWidth, kClientHeight - kStatusBarHeight);
    DisplaySettings &display = supervisor_.Display();
    for (int g = 0; g < kGraphs; ++g) {
        // Each panel gets its graph number from 1, the label offset, and the graph's entry in the
        // shared display settings.
        auto *panel = new GraphPanel(g + 1, kLabelTops[g] - kChartTops[g], display.graphs[g], historyGroup_);
        panel->move(0, kChartTops[g]);
        connect(panel, &GraphPanel::selectRequested, this, [this, g](int line) { SelectClick(g, line); });
        connect(panel, &GraphPanel::pointClicked, this,
                [this, g](int line, int position) { onPointClicked(g, line, position); });
        // picker_ is created after the panels, but the lambda reads it only when the chart is
        // pressed.
        connect(panel, &GraphPanel::chartPressed, this, [this](int x) {
            // The picker opens beside the click; it stays inside the group.
            const int left = std::min(x + ChannelPicker::kWidth, historyGroup_->width() - ChannelPicker::kWidth);
            picker_->move(left, picker_->y());
        });
        graphs_[g] = panel;
    }
    picker_ = new ChannelPicker(supervisor_, historyGroup_);
    picker_->move(kPickerHomeX, kPickerTop);
    // Any choice made in the picker refreshes the value slots.
    connect(picker_, &ChannelPicker::chosen, this, &MainWindow::ShowSlotValues);
}

void MainWindow::buildValuesGroup(QWidget *central)
{
    valuesGroup_ = new QGroupBox(QStringLiteral("Aktuální hodnoty"), central);
    valuesGroup_->setGeometry(kValuesGroupX, 0, 145, 641);
    for (int n = 0; n < kSlots; ++n) {
        auto *label = new QLabel(QStringLiteral("Value%1").arg(n + 1), valuesGroup_);
        label->setObjectName(QStringLiteral("ValueLabel%1").arg(n + 1));
        // Slot n's label sits at 16 + 48n and its field 16 pixels lower, so slot 2 uses 112 and
        // 128.
        label->setGeometry(8, 16 + kSlotPitch * n, 129, 15);
        auto *field = new QLineEdit(valuesGroup_);
        field->setObjectName(QStringLiteral("Value%1").arg(n + 1));
        field->setGeometry(8, 32 + kSlotPitch * n, 121, 21);
        field->setFocusPolicy(Qt::ClickFocus); // skipped by the tab key
        field->setToolTip(QStringLiteral("Double click to select a channel"));
        // The window filters the field's events so that a double-click opens the channel picker
        // for that slot.
        field->installEventFilter(this);
        valueLabels_[n] = label;
        valueFields_[n] = field;
    }
}

void MainWindow::connectSupervisor()
{
    // Shows the current status once; the connections below keep the panels up to date after that.
    const SupervisorStatus &status = supervisor_.Status();
    showPort();
    showLogFile();
    showCounters();
    showPanel(StatusPanel::Started, StartedText(status.started));
    showPanel(StatusPanel::RunState, RunStateText(status.runState));
    showPanel(StatusPanel::CycleStep, CycleStepText(status.cycleStep));
    connect(&supervisor_, &Supervisor::portChanged, this, &MainWindow::showPort);
    connect(&supervisor_, &Supervisor::logFileChanged, this, &MainWindow::showLogFile);
    connect(&supervisor_, &Supervisor::countersChanged, this, &MainWindow::showCounters);
    connect(&supervisor_, &Supervisor::runStateChanged, this,
            [this](RunState state) { showPanel(StatusPanel::RunState, RunStateText(state)); });
    connect(&supervisor_, &Supervisor::cycleStepChanged, this,
            [this](CycleStep step) { showPanel(StatusPanel::CycleStep, CycleStepText(step)); });
    connect(&supervisor_, &Supervisor::warning, this, [this](const QString &text) { ask(QMessageBox::Warning, text); });
    connect(&supervisor_, &Supervisor::information, this,
            [this](const QString &text) { ask(QMessageBox::Information, text); });
    connect(&supervisor_, &Supervisor::redrawGraphs, this, &MainWindow::RedrawGraphs);
    connect(&supervisor_, &Supervisor::valuesRefreshed, this, &MainWindow::RefreshCurrentValues);
    // Edit items follow the access lock whenever it changes.
    connect(&supervisor_.Access(), &AccessControl::lockedChanged, this, &MainWindow::SetAccessLocked);
}

void MainWindow::showPanel(StatusPanel panel, const QString &text)
{
    PanelLabel(panel)->setText(text);
}

void MainWindow::showPort()
{
    const PortStatus &port = supervisor_.Status().port;
    showPanel(StatusPanel::Port, PortNameText(port));
    showPanel(StatusPanel::BaudRate, BaudRateText(port));
    PanelLabel(StatusPanel::BaudRate)->setToolTip(PortProblemText(port));
}

void MainWindow::showCounters()
{
    const CycleCounters &counters = supervisor_.Status().counters;
    showPanel(StatusPanel::Uptime, UptimeText(counters));
    showPanel(StatusPanel::Connects, ConnectsText(counters));
}

void MainWindow::showLogFile()
{
    const QString text = LogFileText(supervisor_.Status().logFile);
    showPanel(StatusPanel::LogFile, text);
    PanelLabel(StatusPanel::LogFile)->setToolTip(text);
}

QAction *MainWindow::MenuAction(const QString &name) const
{
    // The menu bar only: the windows this one owns have items of their own.
    return menuBar()->findChild<QAction *>(name);
}

// ---- start-up and closing ---------------------------------------------------------------

void MainWindow::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // Deferring with a zero timer lets the show finish before start-up work runs.
    if (firstActivation_)
        QTimer::singleShot(0, this, &MainWindow::FormActivate);
}

void MainWindow::FormActivate()
{
    // The guard stops a second queued call, for example when the window is shown again before the
    // timer fires.
    if (!firstActivation_)
        return;
    firstActivation_ = false;
    SetAccessLocked(supervisor_.Access().Locked());
    const WindowPlacement placement = supervisor_.SavedWindowPlacement(kWindowSection);
    move(placement.x, placement.y);
    // The placement code 2 means maximized, the same encoding closeEvent writes.
    if (placement.windowState == 2)
        setWindowState(Qt::WindowMaximized);
    // Loads the default files, shows the port, loads the display settings and, with
    // AutoStart, starts the system after the modules' start.
    supervisor_.StartUp();
    // The start-up loaded the default files per AutoLoad; the windows show what it loaded.
    setValues_->AutoLoadSetValues();
    regulation_->AutoLoadLoops();
    temperatures_->AutoLoadTemperatures();
    // The start-up may have loaded new display settings, so the panels' enabled marks and the
    // slots are brought into step.
    for (GraphPanel *graph : graphs_)
        graph->SyncEnabledMarks();
    ShowSlotValues();
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    // The program ends with this window: the open ones keep their places for the next run, the
    // options window hands on its flags as it closes.
    for (QWidget *window :
         {static_cast<QWidget *>(options_), static_cast<QWidget *>(faultReport_), static_cast<QWidget *>(regulation_),
          static_cast<QWidget *>(setValues_), static_cast<QWidget *>(temperatures_)})
        if (window->isVisible())
            window->close();
    // The child windows are closed first, then the supervisor shuts down, and only after that is
    // the placement written.
    supervisor_.ShutDown();
    WindowPlacement placement;
    placement.x = x();
    placement.y = y();
    placement.width = width();
    placement.height = height();
    // Encoded as 2 for maximized, 1 for minimized and 0 for normal.
    placement.windowState = isMaximized() ? 2 : isMinimized() ? 1 : 0;
    // A failed save is shown to the operator, but the close still goes ahead.
    if (const SettingsResult written = supervisor_.SaveWindowPlacement(kWindowSection, placement); !written.ok)
        ask(QMessageBox::Critical, written.message);
    event->accept();
}

void MainWindow::SetAccessLocked(bool locked)
{
    accessLocked_ = locked;
    // An item is enabled only when access is unlocked and it was never marked unavailable.
    for (QAction *item : lockedItems_)
        item->setEnabled(!locked && !item->property("unavailable").toBool());
}

// ---- operator boxes and dialogs ----------------------------------------------------------

QMessageBox::StandardButton MainWindow::ask(QMessageBox::Icon icon, const QString &text,
                                            QMessageBox::StandardButtons buttons)
{
    // Every box goes through message_, so a replaced function sees all operator questions and
    // warnings.
    return message_(icon, text, buttons);
}

QString MainWindow::askFile(FileDialogKind kind, const QString &filter, const QString &suffix)
{
    return fileDialog_(kind, filter, suffix);
}

void MainWindow::reportFailure(const FileResult &result)
{
    // Only a failure is reported; success shows nothing.
    if (!result.ok)
        ask(QMessageBox::Critical, result.message);
}

// ---- run control and log files -------------------------------------------------------------

void MainWindow::Start1Click()
{
    // A start without a log file is refused with the supervisor's warning.
    supervisor_.Start();
}

void MainWindow::Stop1Click()
{
    supervisor_.Stop();
}

void MainWindow::ServisModeClick(bool viewMode)
{
    // Stopping comes first; if a cycle is still running, the service window is not opened, and the
    // operator is asked to wait and try again.
    Stop1Click();
    if (supervisor_.CycleInProgress()) {
        ask(QMessageBox::Information, QStringLiteral("System is stopping now, wait for complete !"));
        return;
    }
    serviceWindow_->Open(viewMode);
}

void MainWindow::Exit1Click()
{
    // The stop runs before close(), which leads to closeEvent and the supervisor's shutdown.
    Stop1Click();
    close();
}

void MainWindow::DeleteData1Click()
{
    const auto answer = ask(QMessageBox::Warning, QStringLiteral("All data will be lost!\nAre you sure to continue?"),
                            QMessageBox::Yes | QMessageBox::No);
    // History is cleared only on Yes; No or a dismissed box keeps it.
    if (answer == QMessageBox::Yes)
        supervisor_.ClearHistory();
}

// The supervisor tells every log-file failure through its warning signal.
FileResult MainWindow::SelectLogFile(const QString &path)
{
    return supervisor_.SelectLogFile(path);
}

FileResult MainWindow::StartNewLogFile(const QString &path)
{
    return supervisor_.StartNewLogFile(path);
}

void MainWindow::Newlogfile1Click()
{
    const QString path = askFile(FileDialogKind::Save, kLogFilter, QStringLiteral("zv4"));
    // An empty path means the dialog was cancelled.
    if (path.isEmpty())
        return;
    // Anything the choice reports in its message is shown as critical; an empty message shows
    // nothing.
    if (const auto chosen = supervisor_.ChooseLogFile(path, Supervisor::LogFileChoice::New); !chosen.message.isEmpty())
        ask(QMessageBox::Critical, chosen.message);
}

void MainWindow::Interpretloggeddata1Click()
{
    // The log viewer is only hidden when it closes, so this shows the same instance with its state
    // intact.
    logViewer_->show();
    logViewer_->raise();
    logViewer_->activateWindow();
}

void MainWindow::Loadlogfile1Click()
{
    const QString path = askFile(FileDialogKind::Open, kLogFilter, QStringLiteral("zv4"));
    if (path.isEmpty())
        return;
    if (const auto chosen = supervisor_.ChooseLogFile(path, Supervisor::LogFileChoice::Existing);
        !chosen.message.isEmpty())
        ask(QMessageBox::Critical, chosen.message);
}

// ---- display settings -----------------------------------------------------------------

void MainWindow::SetDisplaySettingsPath(const QString &path)
{
    supervisor_.SetDisplaySettingsFile(path);
}

QString MainWindow::DisplaySettingsPath() const
{
    return supervisor_.DisplaySettingsFile();
}

FileResult MainWindow::LoadDisplaySettings()
{
    FileResult result = supervisor_.LoadDisplaySettings();
    reportFailure(result);
    for (GraphPanel *graph : graphs_)
        graph->SyncEnabledMarks();
    ShowSlotValues();
    return result;
}

FileResult MainWindow::SaveDisplaySettings()
{
    FileResult result = supervisor_.SaveDisplaySettings();
    reportFailure(result);
    return result;
}

void MainWindow::Loadsettings1Click()
{
    const QString path = askFile(FileDialogKind::Open, kDisplayFilter, QStringLiteral("zv5"));
    if (path.isEmpty())
        return;
    // The path is set before loading, so the load reads the chosen file; LoadDisplaySettings then
    // refreshes the graph marks and the slots.
    SetDisplaySettingsPath(path);
    LoadDisplaySettings();
}

void MainWindow::Savesettings1Click()
{
    const QString path = askFile(FileDialogKind::Save, kDisplayFilter, QStringLiteral("zv5"));
    if (path.isEmpty())
        return;
    SetDisplaySettingsPath(path);
    // The chosen path becomes the display settings file, and the save writes to it.
    SaveDisplaySettings();
}

void MainWindow::Useasdefault1Click()
{
    const QString path = askFile(FileDialogKind::Save, kDisplayFilter, QStringLiteral("zv5"));
    if (path.isEmpty())
        return;
    // A failure to record the default is shown; SaveDisplaySettings then writes the settings and
    // reports its own failure.
    if (const SettingsResult r = supervisor_.SetDefaultDisplaySettingsFile(path); !r.ok)
        ask(QMessageBox::Critical, r.message);
    SaveDisplaySettings();
}

// ---- current values and the channel picker -------------------------------------------------

bool MainWindow::eventFilter(QObject *watched, QEvent *event)
{
    // Returning true consumes the double-click, so the line edit does not also handle it; other
    // events and widgets pass through.
    if (event->type() == QEvent::MouseButtonDblClick) {
        for (int n = 0; n < kSlots; ++n) {
            if (watched == valueFields_[n]) {
                ValueDblClick(n);
                return true;
            }
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::FillChannelPicker()
{
    picker_->Fill();
}

void MainWindow::ValueDblClick(int slot)
{
    // Puts the picker back at its home position, which a chart press may have moved.
    picker_->move(kPickerHomeX, kPickerTop);
    // The callback writes the chosen address into this slot; the picker's chosen signal then
    // refreshes the slots.
    picker_->Open([this, slot](std::uint16_t address) { supervisor_.Display().slotAddresses[slot] = address; });
}

void MainWindow::SelectClick(int graph, int line)
{
    // The picker stays where the chart press placed it; the choice becomes the address of this
    // graph line.
    picker_->Open(
        [this, graph, line](std::uint16_t address) { supervisor_.Display().graphs[graph][line].address = address; });
}

void MainWindow::ShowSlotValues()
{
    const DisplaySettings &display = supervisor_.Display();
    for (int n = 0; n < kSlots; ++n) {
        const std::uint16_t address = display.slotAddresses[n];
        // Address 0 marks an empty slot, and its label and field keep whatever they showed before.
        if (address == 0)
            continue;
        const ChannelReading reading = supervisor_.ReadChannel(address);
        valueLabels_[n]->setText(reading.name);
        valueFields_[n]->setText(formatValue(reading.value));
        const QString description = ChannelPicker::Describe(supervisor_, address);
        valueLabels_[n]->setToolTip(description);
        valueFields_[n]->setToolTip(description);
    }
}

void MainWindow::RefreshCurrentValues()
{
    const DisplaySettings &display = supervisor_.Display();
    // Zero addresses stay in the list, so reading n still belongs to slot n.
    std::vector<std::uint16_t> addresses(display.slotAddresses.begin(), display.slotAddresses.end());
    const std::vector<ChannelReading> readings = supervisor_.CurrentValues(addresses);
    for (int n = 0; n < kSlots; ++n) {
        // Only the values are refreshed here; names and tooltips are set by ShowSlotValues.
        if (addresses[n] != 0)
            valueFields_[n]->setText(formatValue(readings[n].value));
    }
}

// ---- graphs -------------------------------------------------------------------------------

void MainWindow::RedrawGraphs()
{
    const DisplaySettings &display = supervisor_.Display();
    constexpr int kLines = GraphPanel::kLines;
    // Line j of graph g is channel g * kLines + j of the snapshot; 0 for a line not drawn.
    std::vector<std::uint16_t> addresses(static_cast<std::size_t>(kGraphs * kLines), 0);
    for (int g = 0; g < kGraphs; ++g) {
        for (int j = 0; j < kLines; ++j) {
            const DisplaySettings::GraphLine &line = display.graphs[g][j];
            if (line.enabled)
                addresses[static_cast<std::size_t>(g) * kLines + static_cast<std::size_t>(j)] = line.address;
        }
    }
    // snapshot_ is a member reused on each redraw; taken holds the number of samples copied for
    // each channel.
    supervisor_.CopyHistories(addresses, snapshot_);
    for (int g = 0; g < kGraphs; ++g) {
        std::array<GraphPanel::LineSamples, kLines> samples{};
        for (int j = 0; j < kLines; ++j) {
            const auto channel = static_cast<std::size_t>(g) * kLines + static_cast<std::size_t>(j);
            const int taken = snapshot_.taken[channel];
            // A channel with no samples keeps the empty default LineSamples and its old tooltip.
            if (taken == 0)
                continue;
            samples[j] = GraphPanel::LineSamples(snapshot_.Channel(channel), static_cast<std::size_t>(taken));
            graphs_[g]->SetLineToolTip(j, ChannelPicker::Describe(supervisor_, addresses[channel]));
        }
        graphs_[g]->Draw(samples);
    }
}

void MainWindow::SetLineWidth(int width)
{
    lineWidth_ = width;
    // Stores the width, so a later rebuild of the width menu checks the right item, and passes it
    // to every panel.
    for (GraphPanel *graph : graphs_)
        graph->SetLineWidth(width);
}

void MainWindow::WidthClick(int width)
{
    // Checks the matching menu item, so a call that does not come from the menu still keeps the
    // menu in step.
    if (QAction *item = MenuAction(QStringLiteral("Width%1").arg(width)))
        item->setChecked(true);
    SetLineWidth(width);
}

void MainWindow::ShowPointTime(int position, int graph)
{
    // position counts minutes back from the clock: position 90 at 14:05 gives 12:35.
    const QDateTime t = clock_().addSecs(-60LL * position);
    graphs_[graph]->TimeEdit()->setText(
        QStringLiteral("%1:%2").arg(t.time().hour()).arg(t.time().minute(), 2, 10, QLatin1Char('0')));
    graphs_[graph]->DateEdit()->setText(
        QStringLiteral("%1.%2.%3").arg(t.date().day()).arg(t.date().month()).arg(t.date().year()));
}

void MainWindow::onPointClicked(int graph, int line, int position)
{
    const std::uint16_t address = supervisor_.Display().graphs[graph][line].address;
    // Reads the value stored at that history position for the line's address, and shows it with
    // the channel name and the point's time.
    const ChannelReading reading = supervisor_.ReadChannel(address, position);
    GraphPanel *panel = graphs_[graph];
    panel->ShowPoint(formatValue(reading.value), QString(), QString(), reading.name);
    ShowPointTime(position, graph);
}

} // namespace zelvanor
