// ChannelPicker: the list of every channel of the system model from which the operator
// binds a current-value slot or a graph line (other windows bind their own targets the
// same way). A double click on a row writes its channel address into the target; Esc
// hides the list. GUI thread only.
#pragma once

#include "supervisor/ChannelViews.h"

#include <QStringList>
#include <QTableWidget>

#include <cstdint>
#include <functional>
#include <vector>

namespace zelvanor {

class Supervisor;

class ChannelPicker : public QTableWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 141;
    static constexpr int kHeight = 657;
    static constexpr int kRowsPerPowerModule = 22;
    static constexpr int kRowsPerRoomUnit = 8;

    // The rows in order: 22 per power module (its 21 channel names and an empty row),
    // 8 per room unit, one per set value; addresses[r] is the channel of row r.
    struct Rows {
        QStringList names;
        std::vector<std::uint16_t> addresses;
    };
    static Rows BuildRows(const ChannelCatalogue &channels);

    // "Module name: channel name" and the channel address, for tool tips; empty for an
    // address that names no channel.
    static QString Describe(const ChannelOwner &owner, std::uint16_t address);
    static QString Describe(const Supervisor &supervisor, std::uint16_t address);

    explicit ChannelPicker(const Supervisor &supervisor, QWidget *parent = nullptr);

    // FillChannelPicker: rebuilds the rows from the model; a model with no channel at all
    // leaves the previous rows.
    void Fill();
    // Rebuilds, shows and focuses the picker; a choice goes to target.
    void Open(std::function<void(std::uint16_t)> target);
    // What a double click on the current row does: with at least one module in the model
    // the row's address goes to the target; the picker hides either way.
    void Choose();
    const Rows &CurrentRows() const { return rows_; }

signals:
    // After every choice, whether or not an address was written.
    void chosen();

protected:
    void keyReleaseEvent(QKeyEvent *event) override;

private:
    const Supervisor &supervisor_;
    Rows rows_;
    std::function<void(std::uint16_t)> target_;
};

} // namespace zelvanor
