// BusMonitorPanel: the service window's bus monitor: every frame the master sends and
// every answer it waits for, with time, direction, address, module, meaning and fault;
// filterable by module, pausable, copyable as text. The link's thread reports through the
// model's traffic tap; the records reach this panel queued. GUI thread only.
#pragma once

#include "bus/BusTrafficTap.h"

#include <QGroupBox>

#include <deque>

class QCheckBox;
class QComboBox;
class QPlainTextEdit;
class QPushButton;

namespace zelvanor {

class SystemModel;

class BusMonitorPanel : public QGroupBox {
    Q_OBJECT
public:
    static constexpr std::size_t kKeptRecords = 5000;

    explicit BusMonitorPanel(SystemModel &system, QWidget *parent = nullptr);
    ~BusMonitorPanel() override;

    // Starts and stops listening to the bus (the window listens while it is open).
    void Attach();
    void Detach();

    // The lines shown now, one record each (time, direction, address, module, meaning,
    // fault) (after the filter), as the copy puts them on the clipboard.
    QString Text() const;
    // Module address numbers the filter offers, refreshed from the device table.
    void RefreshModules();
    void SetFilter(int addressNumber); // 0: every module
    void SetPaused(bool paused);
    void Clear();
    void CopyToClipboard();

    QComboBox *FilterBox() const { return filter_; }
    QCheckBox *PauseBox() const { return pause_; }
    QPlainTextEdit *View() const { return view_; }

private:
    // A record with the frame it answers (for an answer: the last frame sent before it).
    struct Entry {
        TrafficRecord record;
        TrafficRecord request;
    };
    void receive(const TrafficRecord &record);
    bool passes(const Entry &entry) const;
    QString describe(const Entry &entry) const;
    void redraw();
    QString requestMeaning(const TrafficRecord &request) const;
    QString answerMeaning(const Entry &entry, QString &fault) const;
    // "5 Kotelna" for a module base that a found device has, else the address number.
    QString moduleOf(std::uint16_t base) const;

    SystemModel &system_;
    std::deque<Entry> entries_;
    TrafficRecord lastSent_;
    int filterNumber_ = 0;
    bool paused_ = false;
    QComboBox *filter_ = nullptr;
    QCheckBox *pause_ = nullptr;
    QPlainTextEdit *view_ = nullptr;
};

} // namespace zelvanor
