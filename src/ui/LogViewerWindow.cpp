/*
 * Runs the logged-data viewer window: three stacked graph panels, a hidden channel picker, a strip
 * of span, step and refresh controls, and the File and Settings menus. Each handler changes the
 * LogView member and then calls Redraw, which has the view draw and hands each panel its graph.
 * Select on a panel opens the picker and remembers the target line; a double click writes the
 * chosen row into that line. The view takes up the file on activation and lets it go on
 * deactivation, so reads in between go through Refresh first. Message boxes and file dialogs go
 * through function members that can be replaced.
 */
#include "ui/LogViewerWindow.h"

#include "supervisor/Supervisor.h"
#include "system/LogCsvExport.h"
#include "ui/LogGraphPanel.h"

#include <QActionGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QMenuBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <qcustomplot.h>

namespace zelvanor {

namespace {

const QString kCaption = QStringLiteral("Zelvanor Logged Data INTERPRETER");
const QString kWindowSection = QStringLiteral("InterpretForm");
const QString kLogFilter =
    QStringLiteral("Logged data file ( *.zv4 )|*.zv4|Text file ( *.txt)|*.txt|All files ( *.* )|*.*");
const QString kCsvFilter = QStringLiteral("CSV file ( *.csv )|*.csv|All files ( *.* )|*.*");

constexpr int kClientWidth = 1022;
constexpr int kClientHeight = 702;
// The settings strip starts below the three panels, each kHeight tall.
constexpr int kPanelTop = 3 * LogGraphPanel::kHeight;
constexpr int kPickerWidth = 141;
constexpr int kPickerHeight = 633;
constexpr int kPickerHomeX = 760;

// Turns a filter of description|pattern pairs into Qt name filters, dropping an odd part left at
// the end. Example: "CSV file ( *.csv )|*.csv" gives "CSV file ( *.csv ) (*.csv)", and a "*.*"
// pattern becomes "*".
QStringList NameFilters(const QString &filter)
{
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList out;
    for (int i = 0; i + 1 < parts.size(); i += 2)
        out << QStringLiteral("%1 (%2)").arg(parts[i], parts[i + 1] == QLatin1String("*.*") ? "*" : parts[i + 1]);
    return out;
}

// The picker: Esc hides it.
class ChannelRowsTable : public QTableWidget {
public:
    using QTableWidget::QTableWidget;

protected:
    void keyReleaseEvent(QKeyEvent *event) override
    {
        // Hides on release of Esc, then lets the table handle the key as usual.
        if (event->key() == Qt::Key_Escape)
            hide();
        QTableWidget::keyReleaseEvent(event);
    }
};

} // namespace

LogViewerWindow::LogViewerWindow(Supervisor &supervisor, QWidget *parent)
    : QMainWindow(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                              Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      supervisor_(supervisor)
{
    setObjectName(QStringLiteral("InterpretForm"));
    setWindowTitle(kCaption);
    // Default message and file-dialog functions; SetMessageFunction and SetFileDialogFunction
    // replace them.
    message_ = [this](QMessageBox::Icon icon, const QString &text, QMessageBox::StandardButtons buttons) {
        QMessageBox box(icon, QStringLiteral("Zelvanor"), text, buttons, this);
        return static_cast<QMessageBox::StandardButton>(box.exec());
    };
    fileDialog_ = [this](FileDialogKind kind, const QString &filter, const QString &suffix) {
        QFileDialog dialog(this);
        dialog.setDirectory(supervisor_.ProgramDir());
        dialog.setNameFilters(NameFilters(filter));
        dialog.setDefaultSuffix(suffix);
        dialog.setAcceptMode(kind == FileDialogKind::Save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
        dialog.setFileMode(kind == FileDialogKind::Save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
        // A cancelled dialog, or one with no file chosen, gives an empty path, which every caller
        // here treats as no choice.
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return QString();
        return dialog.selectedFiles().constFirst();
    };

    auto *central = new QWidget(this);
    central->setFixedSize(kClientWidth, kClientHeight);
    setCentralWidget(central);
    for (int g = 0; g < kGraphs; ++g) {
        auto *panel = new LogGraphPanel(g + 1, central);
        // Panels stack down from the top, kHeight apart, and each lambda captures g so that its
        // signal names its graph.
        panel->move(0, g * LogGraphPanel::kHeight);
        connect(panel, &LogGraphPanel::selectRequested, this, [this, g](int line) { SelectClick(g, line); });
        connect(panel, &LogGraphPanel::enabledToggled, this,
                [this, g](int line, bool on) { EnabledClick(g, line, on); });
        connect(panel, &LogGraphPanel::pointClicked, this,
                [this, g](int line, int index) { SeriesClick(g, line, index); });
        connect(panel, &LogGraphPanel::chartPressed, this, [this](int x) {
            // Moves the picker one picker width to the right of the press, kept inside the client
            // area. Example: x 100 gives 241, while x 900 gives min(1041, 881) = 881. Its y stays
            // as it was.
            const int left = std::min(x + kPickerWidth, kClientWidth - kPickerWidth);
            picker_->move(left, picker_->y());
        });
        graphs_[g] = panel;
    }
    // One column, filled by fillChannelPicker. Created after the panels, it stacks above them.
    picker_ = new ChannelRowsTable(0, 1, central);
    picker_->setObjectName(QStringLiteral("ChannelsStringGrid"));
    picker_->setToolTip(QStringLiteral("Double click to select"));
    picker_->setGeometry(kPickerHomeX, 8, kPickerWidth, kPickerHeight);
    picker_->horizontalHeader()->hide();
    picker_->horizontalHeader()->setStretchLastSection(true);
    picker_->verticalHeader()->hide();
    picker_->verticalHeader()->setDefaultSectionSize(18);
    // No editing: a double click only chooses a row.
    picker_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    picker_->setSelectionBehavior(QAbstractItemView::SelectRows);
    picker_->setSelectionMode(QAbstractItemView::SingleSelection);
    picker_->hide();
    connect(picker_, &QTableWidget::cellDoubleClicked, this, &LogViewerWindow::ChannelsDblClick);
    buildSettingsPanel(central);
    buildMenus();
    // The window takes the fixed size of its central widget plus the menu bar.
    layout()->setSizeConstraint(QLayout::SetFixedSize);

    // One minute between ticks; the timer runs only while Auto Refresh is ticked.
    refreshTimer_.setInterval(60000);
    connect(&refreshTimer_, &QTimer::timeout, this, &LogViewerWindow::RefreshTimerTimer);
    // Panels start at lineWidth_, the same width the Settings menu ticks at first.
    for (LogGraphPanel *panel : graphs_)
        panel->SetLineWidth(lineWidth_);
    const WindowPlacement placement = supervisor_.SavedWindowPlacement(kWindowSection);
    move(placement.x, placement.y);
    // 2 is the maximized state that closeEvent writes.
    if (placement.windowState == 2)
        setWindowState(Qt::WindowMaximized);
}

LogViewerWindow::~LogViewerWindow() = default;

void LogViewerWindow::SetMessageFunction(MessageFunction function)
{
    message_ = std::move(function);
}

void LogViewerWindow::SetFileDialogFunction(FileDialogFunction function)
{
    fileDialog_ = std::move(function);
}

QMessageBox::StandardButton LogViewerWindow::ask(QMessageBox::Icon icon, const QString &text,
                                                 QMessageBox::StandardButtons buttons)
{
    // Every box of the window goes through message_, so a replaced function sees all of them.
    return message_(icon, text, buttons);
}

QAction *LogViewerWindow::MenuAction(const QString &name) const
{
    // Finds a menu action by object name, such as "Width3"; null when no child has that name.
    return findChild<QAction *>(name);
}

// ---- construction -------------------------------------------------------------------

void LogViewerWindow::buildMenus()
{
    QMenuBar *bar = menuBar();
    QMenu *file = bar->addMenu(QStringLiteral("Soubor"));
    QAction *load = file->addAction(QStringLiteral("Načíst"));
    load->setObjectName(QStringLiteral("Load1"));
    load->setShortcut(QKeySequence(QStringLiteral("Ctrl+L")));
    connect(load, &QAction::triggered, this, &LogViewerWindow::Load1Click);
    QAction *exportCsv = file->addAction(QStringLiteral("Exportovat CSV"));
    exportCsv->setObjectName(QStringLiteral("ExportCsv1"));
    connect(exportCsv, &QAction::triggered, this, &LogViewerWindow::ExportCsv1Click);
    QAction *exit = file->addAction(QStringLiteral("&Exit"));
    exit->setObjectName(QStringLiteral("Exit1"));
    exit->setShortcut(QKeySequence(QStringLiteral("Ctrl+E")));
    connect(exit, &QAction::triggered, this, &QWidget::close);

    QMenu *settings = bar->addMenu(QStringLiteral("Nastavení"));
    QMenu *widths = settings->addMenu(QStringLiteral("Tloušťka křivek"));
    widthGroup_ = new QActionGroup(this);
    widthGroup_->setExclusive(true);
    // Five exclusive width items; the one equal to lineWidth_ starts checked.
    for (int w = 1; w <= 5; ++w) {
        QAction *item = widths->addAction(QStringLiteral("Tloušťka %1").arg(w));
        item->setObjectName(QStringLiteral("Width%1").arg(w));
        item->setCheckable(true);
        item->setChecked(w == lineWidth_);
        widthGroup_->addAction(item);
        connect(item, &QAction::triggered, this, [this, w] { WidthClick(w); });
    }
}

void LogViewerWindow::buildSettingsPanel(QWidget *central)
{
    auto *panel = new QFrame(central);
    panel->setObjectName(QStringLiteral("SettingsPanel"));
    panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
    panel->setGeometry(0, kPanelTop, kClientWidth, kClientHeight - kPanelTop);
    // The offset that centres the 25-pixel controls vertically in the strip.
    const int y = (panel->height() - 25) / 2;
    dayButton_ = new QRadioButton(QStringLiteral("Day"), panel);
    dayButton_->setObjectName(QStringLiteral("DayRadioButton"));
    dayButton_->setGeometry(12, y, 60, 25);
    dayButton_->setChecked(true);
    weekButton_ = new QRadioButton(QStringLiteral("Week"), panel);
    weekButton_->setObjectName(QStringLiteral("WeekRadioButton"));
    weekButton_->setGeometry(74, y, 70, 25);
    connect(dayButton_, &QRadioButton::clicked, this, &LogViewerWindow::DayRadioButtonClick);
    connect(weekButton_, &QRadioButton::clicked, this, &LogViewerWindow::WeekRadioButtonClick);

    struct StepButton {
        const char *name;
        const char *caption;
        LogView::Step step;
    };
    const StepButton steps[] = {{"WeekDec", "<<", LogView::Step::WeekBack},
                                {"DayDec", "<", LogView::Step::DayBack},
                                {"DayInc", ">", LogView::Step::DayForward},
                                {"WeekInc", ">>", LogView::Step::WeekForward}};
    // The step buttons sit 44 pixels apart, at 150, 194, 238 and 282.
    int x = 150;
    for (const StepButton &s : steps) {
        auto *button = new QPushButton(QLatin1String(s.caption), panel);
        button->setObjectName(QLatin1String(s.name));
        button->setGeometry(x, y, 40, 25);
        connect(button, &QPushButton::clicked, this, [this, step = s.step] { StepClick(step); });
        x += 44;
    }

    auto *filePanel = new QFrame(panel);
    filePanel->setObjectName(QStringLiteral("DataFilePanel"));
    filePanel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    filePanel->setGeometry(340, 6, 470, panel->height() - 12);
    auto *caption = new QLabel(QStringLiteral("Data File:"), filePanel);
    caption->setGeometry(6, 4, 70, 17);
    dataFileLabel_ = new QLabel(filePanel);
    dataFileLabel_->setObjectName(QStringLiteral("DataFileLabel"));
    dataFileLabel_->setGeometry(76, 4, 388, 17);
    dataFileLabel_->setTextFormat(Qt::PlainText);
    skippedLabel_ = new QLabel(filePanel);
    skippedLabel_->setObjectName(QStringLiteral("SkippedLabel"));
    skippedLabel_->setGeometry(6, 22, 458, 17);
    skippedLabel_->setTextFormat(Qt::PlainText);

    autoRefresh_ = new QCheckBox(QStringLiteral("Auto Refresh"), panel);
    autoRefresh_->setObjectName(QStringLiteral("AutoRefreshCheckBox"));
    autoRefresh_->setGeometry(826, y, 100, 25);
    connect(autoRefresh_, &QCheckBox::clicked, this, &LogViewerWindow::AutoRefreshCheckBoxClick);
    auto *refresh = new QPushButton(QStringLiteral("Refresh"), panel);
    refresh->setObjectName(QStringLiteral("RefreshButton"));
    refresh->setGeometry(930, y, 80, 25);
    connect(refresh, &QPushButton::clicked, this, &LogViewerWindow::RefreshButtonClick);
}

// ---- activation and closing -----------------------------------------------------------

void LogViewerWindow::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
    // Only activation changes matter here: gaining activation rereads the file, losing it lets the
    // file go.
    if (event->type() != QEvent::ActivationChange)
        return;
    if (isActiveWindow())
        FormActivate();
    else
        FormDeactivate();
}

void LogViewerWindow::FormActivate()
{
    // The file may have grown (or been replaced) since the window was last active.
    if (const FileResult read = view_.Refresh(); !read)
        ask(QMessageBox::Critical, read.message);
    showFileState();
}

void LogViewerWindow::FormDeactivate()
{
    // After this, Redraw or a refresh reads the file again before using it.
    view_.Release();
}

void LogViewerWindow::closeEvent(QCloseEvent *event)
{
    WindowPlacement placement;
    placement.x = x();
    placement.y = y();
    placement.width = width();
    placement.height = height();
    // 2 maximized, 1 minimized, 0 normal; the constructor reads this value back.
    placement.windowState = isMaximized() ? 2 : isMinimized() ? 1 : 0;
    // A failed save is reported, but the window still closes.
    if (const SettingsResult written = supervisor_.SaveWindowPlacement(kWindowSection, placement); !written.ok)
        ask(QMessageBox::Critical, written.message);
    event->accept(); // the window hides and keeps its file, lines and view
}

void LogViewerWindow::showFileState()
{
    dataFileLabel_->setText(QDir::toNativeSeparators(view_.FilePath()));
    dataFileLabel_->setToolTip(dataFileLabel_->text());
    const qsizetype skipped = view_.Reader().SkippedRecordCount();
    // Empty when no record was skipped.
    skippedLabel_->setText(skipped == 0 ? QString()
                                        : QStringLiteral("%1 record(s) skipped: not of the header's shape or "
                                                         "without a date")
                                              .arg(skipped));
}

// ---- file -------------------------------------------------------------------------------

void LogViewerWindow::Load1Click()
{
    const QString path = fileDialog_(FileDialogKind::Open, kLogFilter, QStringLiteral("zv4"));
    if (!path.isEmpty())
        LoadFile(path);
}

void LogViewerWindow::LoadFile(const QString &path)
{
    // The picker is hidden and the target forgotten first, so a double click after loading changes
    // no line until Select is chosen again.
    picker_->hide();
    target_ = nullptr;
    const FileResult loaded = view_.Load(path);
    // Every line's marks go off, and the Enabled ticks are copied from the view as it stands after
    // Load, before the redraw.
    for (LogGraphPanel *panel : graphs_)
        panel->HideMarks();
    syncEnabledMarks();
    showFileState();
    Redraw();
    // A failed load is reported after the redraw, so the window behind the box already shows what
    // the view now holds.
    if (!loaded)
        ask(QMessageBox::Critical, loaded.message);
}

void LogViewerWindow::ExportCsv1Click()
{
    // Without an enabled line there is nothing to export, so neither the question nor the dialog
    // is shown.
    if (view_.EnabledRows().empty()) {
        ask(QMessageBox::Information, QStringLiteral("No line is enabled: choose the lines to export with Select."));
        return;
    }
    const auto answer = ask(QMessageBox::Question,
                            QStringLiteral("Export only the records in view?\nYes: the records shown; No: the whole "
                                           "file."),
                            QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    // Cancel, or closing the box, ends here.
    if (answer != QMessageBox::Yes && answer != QMessageBox::No)
        return;
    const QString path = fileDialog_(FileDialogKind::Save, kCsvFilter, QStringLiteral("csv"));
    if (path.isEmpty())
        return;
    // Yes exports the records in view, No the whole file.
    ExportCsv(path, answer == QMessageBox::Yes ? ExportRange::CurrentView : ExportRange::WholeFile);
}

bool LogViewerWindow::ExportCsv(const QString &path, ExportRange range)
{
    // Rereads the file first so the export includes records written since the last look; a failed
    // read stops the export.
    if (const FileResult read = view_.Refresh(); !read) {
        ask(QMessageBox::Critical, read.message);
        return false;
    }
    LogCsvSelection selection;
    selection.rows = view_.EnabledRows();
    // For the whole file, first and count keep the values LogCsvSelection starts with.
    if (range == ExportRange::CurrentView) {
        selection.first = view_.Offset();
        selection.count = view_.RecordsPerView();
    }
    QProgressDialog progress(QStringLiteral("Exporting %1").arg(QDir::toNativeSeparators(path)),
                             QStringLiteral("Cancel"), 0, 1000, this);
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(500);
    const LogCsvResult result = ExportLogCsv(view_.Reader(), selection, path, [&](qsizetype done, qsizetype total) {
        // Example: 250 of 1000 records done shows 250, and a total of 0 shows full. Returning
        // false asks the export to stop.
        progress.setValue(total == 0 ? 1000 : static_cast<int>(done * 1000 / total));
        return !progress.wasCanceled();
    });
    progress.reset();
    // Refresh took the file up; when the window is not active it lets go of it again, as a
    // deactivation would.
    if (!isActiveWindow())
        view_.Release();
    // A cancel by the operator is no error, so it shows no box.
    if (!result.ok && !result.cancelled)
        ask(QMessageBox::Critical, result.message);
    return result.ok;
}

// ---- lines and the picker ---------------------------------------------------------------

void LogViewerWindow::fillChannelPicker()
{
    // Before any file was read the picker keeps what it had (nothing at first).
    if (!view_.IsLoaded())
        return;
    // One picker row per channel; its row number is what a line stores.
    const QStringList rows = view_.ChannelRows();
    picker_->setRowCount(static_cast<int>(rows.size()));
    for (int h = 0; h < rows.size(); ++h)
        picker_->setItem(h, 0, new QTableWidgetItem(rows[h]));
}

void LogViewerWindow::SelectClick(int graph, int line)
{
    // Raised above the panels and focused, so Esc can hide it at once.
    picker_->show();
    picker_->raise();
    picker_->setFocus();
    fillChannelPicker();
    // Selecting a line enables it, and the Enabled ticks are updated to match.
    view_.LineAt(graph, line).enabled = true;
    syncEnabledMarks();
    // The target stays set until a new load or the next Select changes it.
    target_ = &view_.LineAt(graph, line);
}

void LogViewerWindow::ChannelsDblClick()
{
    // With no current row the line keeps its row; either way the picker hides and the graphs
    // redraw.
    if (target_ && picker_->currentRow() >= 0)
        target_->row = picker_->currentRow();
    picker_->hide();
    Redraw();
}

void LogViewerWindow::EnabledClick(int graph, int line, bool enabled)
{
    // The panel already shows the new tick; only the view and the graphs need to follow it.
    view_.LineAt(graph, line).enabled = enabled;
    Redraw();
}

void LogViewerWindow::syncEnabledMarks()
{
    for (int g = 0; g < kGraphs; ++g) {
        std::array<bool, kLines> enabled{};
        for (int j = 0; j < kLines; ++j)
            enabled[static_cast<std::size_t>(j)] = view_.LineAt(g, j).enabled;
        graphs_[g]->SetEnabledMarks(enabled);
    }
}

void LogViewerWindow::SeriesClick(int graph, int line, int index)
{
    // The clicked line's channel row and the point's index in view pick the record whose texts are
    // shown.
    graphs_[graph]->ShowRecord(view_.ShowRecord(view_.LineAt(graph, line).row, index));
}

// ---- view -------------------------------------------------------------------------------

void LogViewerWindow::WidthClick(int width)
{
    // Also ticks the matching item, so the exclusive group shows the width even when WidthClick
    // runs without a menu click.
    if (QAction *item = MenuAction(QStringLiteral("Width%1").arg(width)))
        item->setChecked(true);
    lineWidth_ = width;
    for (LogGraphPanel *panel : graphs_)
        panel->SetLineWidth(width);
}

void LogViewerWindow::DayRadioButtonClick()
{
    // Checked here as well, so a direct call leaves the radio buttons matching the span.
    dayButton_->setChecked(true);
    view_.SetSpan(LogView::Span::Day);
    Redraw();
}

void LogViewerWindow::WeekRadioButtonClick()
{
    weekButton_->setChecked(true);
    view_.SetSpan(LogView::Span::Week);
    Redraw();
}

void LogViewerWindow::StepClick(LogView::Step step)
{
    view_.StepView(step);
    Redraw();
}

void LogViewerWindow::RefreshButtonClick()
{
    // Unlike the timer, a manual refresh reports a failed read.
    if (const FileResult read = view_.Refresh(); !read)
        ask(QMessageBox::Critical, read.message);
    showFileState();
    Redraw();
}

void LogViewerWindow::RefreshTimerTimer()
{
    // While another window is active the file is let go between ticks; the tick takes it
    // up on its own. A failure waits for the operator's next look, no box every minute.
    view_.Refresh();
    showFileState();
    Redraw();
    if (!isActiveWindow())
        view_.Release();
}

void LogViewerWindow::AutoRefreshCheckBoxClick()
{
    // The timer follows the check box; stopping it drops any pending tick.
    if (autoRefresh_->isChecked())
        refreshTimer_.start();
    else
        refreshTimer_.stop();
}

void LogViewerWindow::Redraw()
{
    // A redraw while the file is let go (no activation in between) reads it again first.
    if (!view_.IsMapped() && view_.IsLoaded())
        view_.Refresh();
    // Draw returns one graph per panel, in panel order.
    const auto drawn = view_.Draw();
    for (int g = 0; g < kGraphs; ++g)
        graphs_[g]->Draw(drawn[static_cast<std::size_t>(g)], view_.RecordsPerView());
}

} // namespace zelvanor
