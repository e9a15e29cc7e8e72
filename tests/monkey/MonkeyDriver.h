// MonkeyDriver: a random operator. Every tick it does one thing to whatever window is in
// front: a menu item, a click, a key, text (valid, invalid, huge, non-Latin), an answer to a
// message box or a file dialog, or closing a window. Deterministic from its seed as far as
// the program's own timing allows. GUI thread only.
#pragma once

#include <QDir>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <cstdint>
#include <deque>
#include <functional>
#include <random>

class QAction;
class QFileDialog;
class QWidget;

namespace zelvanor::test {

class MonkeyDriver : public QObject {
    Q_OBJECT
public:
    // Files offered to open dialogs come from openPool; save dialogs write into saveDir.
    MonkeyDriver(std::uint32_t seed, QWidget &mainWindow, QStringList openPool, QDir saveDir);

    // Action names (objectName) the monkey never triggers, e.g. the one that quits.
    void SetForbiddenActions(QSet<QString> names) { forbidden_ = std::move(names); }
    // Called every few seconds, between two actions: faults, start and stop from outside.
    void SetSideAction(std::function<void(std::mt19937 &, QStringList &)> sideAction)
    {
        sideAction_ = std::move(sideAction);
    }
    // Told the last actions after every action, for a crash report made without the heap.
    void SetActionObserver(std::function<void(const QStringList &)> observer) { observer_ = std::move(observer); }
    void Start(int intervalMs);
    void Stop();

    std::uint64_t ActionCount() const { return actions_; }
    // The last actions, oldest first: what a failure report prints.
    QStringList LastActions() const;
    // How many actions went to each kind of window, by class name: shows what was reached.
    const QMap<QString, std::uint64_t> &ActionsPerWindow() const { return perWindow_; }

private:
    void scheduleTick();
    void tick();
    void act();
    void actOn(QWidget *window);
    void answerFileDialog(QFileDialog *dialog);
    void triggerMenuItem(QWidget *window);
    void clickSomething(QWidget *window);
    void pressKey(QWidget *window);
    void typeText(QWidget *window);
    QString randomText();
    QWidget *pickChild(QWidget *window, const std::function<bool(QWidget *)> &fits);
    void note(const QString &action);
    int below(int n) { return n <= 1 ? 0 : std::uniform_int_distribution<int>(0, n - 1)(random_); }

    std::mt19937 random_;
    QPointer<QWidget> mainWindow_;
    QStringList openPool_;
    QDir saveDir_;
    QSet<QString> forbidden_;
    std::function<void(std::mt19937 &, QStringList &)> sideAction_;
    std::function<void(const QStringList &)> observer_;
    int intervalMs_ = 40;
    bool running_ = false;
    int depth_ = 0;
    std::uint64_t actions_ = 0;
    std::deque<QString> last_;
    QMap<QString, std::uint64_t> perWindow_;
};

} // namespace zelvanor::test
