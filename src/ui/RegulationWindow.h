// RegulationWindow: the window "Zelvanor REGULATION" over the supervisor's loop table: the
// loop list, the loop's block diagram with its parameters, the loop's live values, and the
// loops file. The loops run in every cycle whether the window is shown or not; the window
// only shows and edits them. GUI thread only.
#pragma once

#include "ui/OperatorDialogs.h"

#include <QMainWindow>

class QAction;
class QMenu;
class QTableWidget;

namespace zelvanor {

class LoopEditor;
class LoopLiveView;
class Supervisor;

class RegulationWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit RegulationWindow(Supervisor &supervisor, QWidget *parent = nullptr);

    void SetDialogs(OperatorDialogs dialogs) { dialogs_ = std::move(dialogs); }

    // "Náhled" (true) or "Editace" (false); takes effect at once and at every activation.
    void SetViewOnly(bool viewOnly);
    bool ViewOnly() const { return viewOnly_; }
    // The supervisor's start-up loaded the default loops file (AutoLoad); this shows it.
    void AutoLoadLoops();
    void SetDefaultLoopsFile(const QString &path) { defaultLoopsFile_ = path; }
    QString DefaultLoopsFile() const { return defaultLoopsFile_; }

    // Menu commands.
    void NewLoops();
    void OpenLoops();
    SaveOutcome SaveLoops();
    void SetAsDefault();
    void AddLoop();
    void DeleteLoop();
    // A click on a row of the loop list.
    void SelectLoop(int row);
    // After every cycle: the shown loop's output, error, terms and trend.
    void RefreshLiveValues();

    QTableWidget *LoopList() const { return list_; }
    LoopEditor *Editor() const { return editor_; }
    LoopLiveView *Live() const { return live_; }
    // A menu or context-menu item by its name ("NewLoops", "DeleteLoopPopup", ...).
    QAction *MenuAction(const QString &name) const;

protected:
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void buildMenus();
    QAction *addItem(QMenu *menu, const char *name, const QString &caption, const QKeySequence &shortcut);
    // The list's rows from the table; keeps the selected row when it is still a loop.
    void refreshList(int select);
    void nameEdited(int row);
    void applyViewOnly();
    void reportFailure(const QString &message);

    Supervisor &supervisor_;
    OperatorDialogs dialogs_;
    bool viewOnly_ = true;
    QString defaultLoopsFile_;
    QString lastSaved_; // the file SaveLoops wrote last
    QTableWidget *list_ = nullptr;
    LoopEditor *editor_ = nullptr;
    LoopLiveView *live_ = nullptr;
    QMenu *loopMenu_ = nullptr;
    QList<QAction *> editItems_; // disabled in view mode
};

} // namespace zelvanor
