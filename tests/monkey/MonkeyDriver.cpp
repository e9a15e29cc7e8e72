/*
 * Drives the application's windows with random input to shake out crashes and hangs. Start arms a
 * single-shot timer; each tick arms the next one before acting, so ticks keep arriving inside
 * modal loops that an action opens, and depth_ counts that nesting. Each tick deals first with an
 * open popup, then with the active modal widget, and otherwise with a random visible top-level
 * window, where it answers file dialogs and message boxes or picks a menu action, click, key
 * press, typed text or close. Choices come from random_, seeded in the constructor, and each
 * action is logged by note.
 */
#include "MonkeyDriver.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextEdit>

namespace zelvanor::test {

namespace {

// Number of action lines LastActions keeps; older lines drop off the front.
constexpr std::size_t kRemembered = 40;
// Deeper than this, the monkey only answers the box in front, so that nested modal loops
// started by its own actions unwind.
constexpr int kMaxDepth = 3;

// Log name of a widget: class name, then #objectName and the quoted window title when present,
// e.g. QMessageBox#box "Save".
QString describe(const QWidget *w)
{
    if (!w)
        return QStringLiteral("(none)");
    QString name = QString::fromLatin1(w->metaObject()->className());
    if (!w->objectName().isEmpty())
        name += QLatin1Char('#') + w->objectName();
    if (w->isWindow() && !w->windowTitle().isEmpty())
        name += QStringLiteral(" \"%1\"").arg(w->windowTitle());
    return name;
}

// Text for the log, cut to 30 characters with newlines shown as \n; a 45-character text shows its
// first 30, then ... and (45 chars).
QString shown(const QString &text)
{
    QString s = text.left(30);
    s.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    return text.size() > 30 ? QStringLiteral("\"%1...\" (%2 chars)").arg(s).arg(text.size())
                            : QStringLiteral("\"%1\"").arg(s);
}

// QTest types ASCII only; other characters arrive as key events carrying their text, as a
// keyboard layout or an input method delivers them.
void typeInto(QWidget *w, const QString &text)
{
    // A key can delete the widget, e.g. Return closing its dialog; the guard stops typing once it
    // is gone.
    QPointer<QWidget> guard(w);
    for (QChar c : text) {
        if (!guard)
            return;
        if (c.unicode() >= 0x20 && c.unicode() < 0x7f) {
            QTest::keyClick(w, static_cast<char>(c.unicode()));
        } else {
            // Key code 0 with the character as event text, so the widget inserts the text without
            // any key mapping.
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
            QApplication::sendEvent(w, &press);
            // The press may have destroyed the widget, so the release goes only to a widget that
            // still exists.
            if (!guard)
                return;
            QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
            QApplication::sendEvent(w, &release);
        }
    }
}

// Hidden, disabled or zero-sized widgets are never picked as targets.
bool isUsable(const QWidget *w)
{
    return w && w->isVisible() && w->isEnabled() && w->width() > 0 && w->height() > 0;
}

} // namespace

// Only stores its inputs; nothing happens until Start.
MonkeyDriver::MonkeyDriver(std::uint32_t seed, QWidget &mainWindow, QStringList openPool, QDir saveDir)
    : random_(seed), mainWindow_(&mainWindow), openPool_(std::move(openPool)), saveDir_(std::move(saveDir))
{
}

void MonkeyDriver::Start(int intervalMs)
{
    intervalMs_ = intervalMs;
    running_ = true;
    scheduleTick();
}

// Only clears the flag: the timer already armed still fires, and tick then returns without acting
// or re-arming, which ends the chain.
void MonkeyDriver::Stop()
{
    running_ = false;
}

void MonkeyDriver::scheduleTick()
{
    // A fresh timer for every tick: Qt does not fire a timer again while its slot still runs,
    // and an action may open a modal loop that the following ticks must work in.
    QTimer::singleShot(intervalMs_, this, &MonkeyDriver::tick);
}

QStringList MonkeyDriver::LastActions() const
{
    return QStringList(last_.begin(), last_.end());
}

// Numbers actions from 1 over the whole run and tags each with its nesting depth, e.g. "17 [depth
// 2] key Ctrl+S to ...", so the log shows which actions ran inside a modal loop another action
// opened.
void MonkeyDriver::note(const QString &action)
{
    ++actions_;
    last_.push_back(QStringLiteral("%1 [depth %2] %3").arg(actions_).arg(depth_).arg(action));
    if (last_.size() > kRemembered)
        last_.pop_front();
    // The observer gets the whole list after every action, so the latest actions are known even
    // when a later action never returns.
    if (observer_)
        observer_(LastActions());
}

// The next tick is armed before acting: if act opens a modal dialog, its exec blocks here, the
// armed timer fires inside that dialog's loop and tick runs again one level deeper.
void MonkeyDriver::tick()
{
    if (!running_)
        return;
    scheduleTick();
    // A tick inside a modal loop that the previous tick opened is a nested call.
    ++depth_;
    // When below(60) gives 0, the side action also runs with the same generator and reports what
    // it did as lines for the log.
    if (sideAction_ && below(60) == 0) {
        QStringList done;
        sideAction_(random_, done);
        for (const QString &d : done)
            note(QStringLiteral("side: ") + d);
    }
    act();
    --depth_;
}

// A popup holds the input while open, so it comes first; a modal widget blocks every other window,
// so it comes next; only with neither is a top-level window drawn.
void MonkeyDriver::act()
{
    if (QWidget *popup = QApplication::activePopupWidget()) {
        // An open menu or combo list: pick from it or dismiss it.
        if (auto *menu = qobject_cast<QMenu *>(popup); menu && below(2) == 0) {
            QList<QAction *> items;
            for (QAction *a : menu->actions())
                if (a->isEnabled() && !a->isSeparator() && !forbidden_.contains(a->objectName()))
                    items << a;
            if (!items.isEmpty()) {
                QAction *a = items[below(static_cast<int>(items.size()))];
                note(QStringLiteral("popup item %1").arg(shown(a->text())));
                // The popup is closed before the action runs, so an action that opens a modal
                // dialog does not start its loop under an open menu.
                menu->close();
                a->trigger();
                return;
            }
        }
        note(QStringLiteral("Escape on popup %1").arg(describe(popup)));
        QTest::keyClick(popup, Qt::Key_Escape);
        return;
    }
    if (QWidget *modal = QApplication::activeModalWidget()) {
        // A QDialog is rejected so its exec returns; any other modal widget is closed.
        if (depth_ > kMaxDepth) {
            note(QStringLiteral("unwinding: reject %1").arg(describe(modal)));
            if (auto *d = qobject_cast<QDialog *>(modal))
                d->reject();
            else
                modal->close();
            return;
        }
        actOn(modal);
        return;
    }
    QList<QWidget *> windows;
    // Menus and tooltips are top-level widgets as well; they are skipped so that only real windows
    // are drawn.
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->isWindow() && !qobject_cast<QMenu *>(w) && w->windowType() != Qt::ToolTip)
            windows << w;
    // With no window visible, the main window is shown again so later ticks have something to act
    // on.
    if (windows.isEmpty()) {
        if (mainWindow_)
            mainWindow_->show();
        return;
    }
    actOn(windows[below(static_cast<int>(windows.size()))]);
}

void MonkeyDriver::actOn(QWidget *window)
{
    // Counts visits per window class in perWindow_.
    ++perWindow_[QString::fromLatin1(window->metaObject()->className())];
    if (auto *dialog = qobject_cast<QFileDialog *>(window)) {
        answerFileDialog(dialog);
        return;
    }
    // A message box gets any of its buttons, destructive ones included; a box without buttons is
    // closed.
    if (auto *box = qobject_cast<QMessageBox *>(window)) {
        const QList<QAbstractButton *> buttons = box->buttons();
        if (!buttons.isEmpty()) {
            QAbstractButton *b = buttons[below(static_cast<int>(buttons.size()))];
            note(QStringLiteral("answer %1 with %2").arg(shown(box->text()), shown(b->text())));
            b->click();
        } else {
            note(QStringLiteral("close box %1").arg(shown(box->text())));
            box->close();
        }
        return;
    }
    // From below(100): 0–24 trigger a menu item, 25–54 click, 55–74 press a key, 75–95 type text,
    // 96–99 close the window, which the main window is spared.
    const int what = below(100);
    if (what < 25)
        triggerMenuItem(window);
    else if (what < 55)
        clickSomething(window);
    else if (what < 75)
        pressKey(window);
    else if (what < 96)
        typeText(window);
    else if (window != mainWindow_) {
        note(QStringLiteral("close %1").arg(describe(window)));
        window->close();
    }
}

// below(4) == 0 cancels. An open dialog otherwise takes a path from openPool_; a save dialog, or
// an open dialog with an empty pool, gets saved-N in saveDir_ with N from below(6) plus the
// default suffix, e.g. saved-3.zv7 for N 3 and suffix zv7.
void MonkeyDriver::answerFileDialog(QFileDialog *dialog)
{
    if (below(4) == 0) {
        note(QStringLiteral("cancel file dialog %1").arg(shown(dialog->windowTitle())));
        dialog->reject();
        return;
    }
    QString path;
    if (dialog->acceptMode() == QFileDialog::AcceptOpen && !openPool_.isEmpty()) {
        path = openPool_[below(static_cast<int>(openPool_.size()))];
    } else {
        QString suffix = dialog->defaultSuffix();
        path = saveDir_.filePath(
            QStringLiteral("saved-%1%2").arg(below(6)).arg(suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix));
    }
    note(QStringLiteral("file dialog %1 -> %2").arg(shown(dialog->windowTitle()), path));
    dialog->selectFile(path);
    static_cast<QDialog *>(dialog)->accept(); // QFileDialog hides it; it checks the choice
}

void MonkeyDriver::triggerMenuItem(QWidget *window)
{
    // Half the time from the menu bar, so that its few items are not drowned by the many
    // items of context menus.
    QList<QAction *> candidates = window->findChildren<QAction *>();
    // In the menu-bar case, the window's own action list is replaced by the bar's actions and,
    // breadth first, every submenu's actions.
    if (auto *bar = window->findChild<QMenuBar *>(); bar && below(2) == 0) {
        candidates.clear();
        QList<QAction *> open = bar->actions();
        while (!open.isEmpty()) {
            QAction *a = open.takeFirst();
            candidates << a;
            if (a->menu())
                open += a->menu()->actions();
        }
    }
    QList<QAction *> items;
    // Submenu entries are skipped so that only leaf actions fire; actions whose objectName is in
    // forbidden_ are excluded.
    for (QAction *a : candidates)
        if (a->isEnabled() && !a->isSeparator() && !a->menu() && !forbidden_.contains(a->objectName()))
            items << a;
    if (items.isEmpty())
        return;
    QAction *a = items[below(static_cast<int>(items.size()))];
    note(QStringLiteral("menu %1 %2 in %3").arg(a->objectName(), shown(a->text()), describe(window)));
    a->trigger();
}

// Only usable descendants whose own window is this one, so widgets inside a child dialog are left
// out, and that pass fits; nullptr when none does.
QWidget *MonkeyDriver::pickChild(QWidget *window, const std::function<bool(QWidget *)> &fits)
{
    QList<QWidget *> children;
    for (QWidget *w : window->findChildren<QWidget *>())
        if (isUsable(w) && w->window() == window && fits(w))
            children << w;
    return children.isEmpty() ? nullptr : children[below(static_cast<int>(children.size()))];
}

void MonkeyDriver::clickSomething(QWidget *window)
{
    // Buttons, item views, combos, anything that takes focus, and QCustomPlot widgets, which are
    // matched by class name.
    QWidget *w = pickChild(window, [](QWidget *c) {
        return qobject_cast<QAbstractButton *>(c) || qobject_cast<QAbstractItemView *>(c) ||
               qobject_cast<QComboBox *>(c) || c->focusPolicy() != Qt::NoFocus ||
               c->metaObject()->className() == QByteArray("QCustomPlot");
    });
    if (!w)
        return;
    // Item views take mouse input on their viewport, so the click lands there at a random point;
    // right button when below(5) gives 0, and a double click follows when below(3) gave 0 and the
    // viewport survived.
    if (auto *view = qobject_cast<QAbstractItemView *>(w)) {
        QWidget *port = view->viewport();
        const QPoint at(below(port->width()), below(port->height()));
        const bool twice = below(3) == 0;
        note(QStringLiteral("%1 %2 at %3,%4")
                 .arg(twice ? "double-click" : "click", describe(w))
                 .arg(at.x())
                 .arg(at.y()));
        QPointer<QWidget> guard(port);
        QTest::mouseClick(port, below(5) == 0 ? Qt::RightButton : Qt::LeftButton, {}, at);
        if (twice && guard)
            QTest::mouseDClick(port, Qt::LeftButton, {}, at);
        return;
    }
    // The index is set directly, not through the popup; an empty combo falls through to the plain
    // click at the end.
    if (auto *combo = qobject_cast<QComboBox *>(w); combo && combo->count() > 0) {
        const int index = below(combo->count());
        note(QStringLiteral("choose %1 in %2").arg(index).arg(describe(w)));
        combo->setCurrentIndex(index);
        return;
    }
    if (auto *button = qobject_cast<QAbstractButton *>(w)) {
        note(QStringLiteral("click %1 %2").arg(describe(w), shown(button->text())));
        button->click();
        return;
    }
    const QPoint at(below(w->width()), below(w->height()));
    note(QStringLiteral("click %1 at %2,%3").arg(describe(w)).arg(at.x()).arg(at.y()));
    QTest::mouseClick(w, below(5) == 0 ? Qt::RightButton : Qt::LeftButton, {}, at);
}

void MonkeyDriver::pressKey(QWidget *window)
{
    // Function, editing and navigation keys and letters; with Control added, a letter can hit a
    // window's shortcuts.
    static const Qt::Key keys[] = {
        Qt::Key_F1,        Qt::Key_F2,    Qt::Key_F5,     Qt::Key_F8,    Qt::Key_F11,     Qt::Key_F12,
        Qt::Key_Return,    Qt::Key_Enter, Qt::Key_Escape, Qt::Key_Tab,   Qt::Key_Backtab, Qt::Key_Delete,
        Qt::Key_Backspace, Qt::Key_Up,    Qt::Key_Down,   Qt::Key_Left,  Qt::Key_Right,   Qt::Key_PageUp,
        Qt::Key_PageDown,  Qt::Key_Home,  Qt::Key_End,    Qt::Key_Space, Qt::Key_A,       Qt::Key_S,
        Qt::Key_L,         Qt::Key_M,     Qt::Key_R,      Qt::Key_T,     Qt::Key_W,       Qt::Key_G,
        Qt::Key_I,         Qt::Key_D,     Qt::Key_C,      Qt::Key_V,     Qt::Key_X,       Qt::Key_Insert,
    };
    const Qt::Key key = keys[below(static_cast<int>(std::size(keys)))];
    // Control when below(3) gives 0, Alt and Shift each when below(6) gives 0, drawn
    // independently.
    Qt::KeyboardModifiers mods;
    if (below(3) == 0)
        mods |= Qt::ControlModifier;
    if (below(6) == 0)
        mods |= Qt::AltModifier;
    if (below(6) == 0)
        mods |= Qt::ShiftModifier;
    // The key goes to the focused widget when it lies in this window, otherwise to the window
    // itself.
    QWidget *target = QApplication::focusWidget();
    if (!target || target->window() != window)
        target = window;
    note(QStringLiteral("key %1 to %2").arg(QKeySequence(static_cast<int>(mods) | key).toString(), describe(target)));
    QTest::keyClick(target, key, mods);
}

QString MonkeyDriver::randomText()
{
    // No slash or backslash: typed text must never name a path outside the monkey's folder.
    static const char *const samples[] = {
        "21,5",
        "21.5",
        "-0",
        "0",
        "1",
        "13",
        "65535",
        "65536",
        "-1",
        "2047",
        "2001",
        "1e308",
        "-1e308",
        "nan",
        "inf",
        "abc",
        "",
        " ",
        "DEN",
        "NOC",
        "Y",
        "N",
        "y",
        "n",
        "0x0100",
        "3,14,15",
        "..",
        "-",
        "Výstupní voda",
        "žluťoučký kůň úpěl ďábelské ódy",
        "温度传感器",
        "Температура",
        "🔥🌡️",
        "a;b,c\"d",
        "%s%n%x",
        "'; DROP TABLE x; --",
        "\t",
        "12:30",
        "24:61",
        "7:5",
        "99999999999999999999",
    };
    // Case 0: 1000 or more copies of a single digit; case 1: 1 to 40 characters from printable
    // ASCII, accented Latin, Cyrillic or CJK ranges; the other six cases a fixed sample.
    switch (below(8)) {
    case 0:
        return QString(1000 + below(100000), QLatin1Char('9' - below(10)));
    case 1: {
        QString s;
        const int n = 1 + below(40);
        for (int i = 0; i < n; ++i) {
            static const char16_t ranges[][2] = {{0x20, 0x7e}, {0xc0, 0x17f}, {0x400, 0x45f}, {0x4e00, 0x4fff}};
            const auto &r = ranges[below(4)];
            QChar c(static_cast<char16_t>(r[0] + below(r[1] - r[0] + 1)));
            // Slashes drawn from the ASCII range are dropped, so the text can come out shorter
            // than n.
            if (c != QLatin1Char('/') && c != QLatin1Char('\\'))
                s += c;
        }
        return s;
    }
    default:
        return QString::fromUtf8(samples[below(static_cast<int>(std::size(samples)))]);
    }
}

void MonkeyDriver::typeText(QWidget *window)
{
    QWidget *w = pickChild(window, [](QWidget *c) {
        return qobject_cast<QLineEdit *>(c) || qobject_cast<QAbstractSpinBox *>(c) || qobject_cast<QTextEdit *>(c) ||
               qobject_cast<QPlainTextEdit *>(c) || qobject_cast<QAbstractItemView *>(c) ||
               (qobject_cast<QComboBox *>(c) && static_cast<QComboBox *>(c)->isEditable());
    });
    if (!w)
        return;
    const QString text = randomText();
    note(QStringLiteral("type %1 into %2").arg(shown(text), describe(w)));
    QPointer<QWidget> guard(w);
    // Only a line edit gets text over 200 characters whole; every other target receives at most
    // the first 200, typed key by key.
    if (auto *edit = qobject_cast<QLineEdit *>(w); edit && text.size() > 200) {
        // Key by key a huge text takes minutes; pasting it is what an operator would do.
        edit->setText(text);
    } else if (auto *view = qobject_cast<QAbstractItemView *>(w)) {
        // Typing into a view starts editing its current cell.
        if (view->model() && view->model()->rowCount() > 0 && view->model()->columnCount() > 0)
            view->setCurrentIndex(
                view->model()->index(below(view->model()->rowCount()), below(view->model()->columnCount())));
        typeInto(view, text.left(200));
    } else {
        w->setFocus();
        typeInto(w, text.left(200));
    }
    // When the widget survived and below(2) gives 0, Return or Tab follows, sent to whatever holds
    // focus now, since typing may have moved it.
    if (guard && below(2) == 0) {
        QWidget *target = QApplication::focusWidget() ? QApplication::focusWidget() : guard.data();
        QTest::keyClick(target, below(2) == 0 ? Qt::Key_Return : Qt::Key_Tab);
    }
}

} // namespace zelvanor::test
