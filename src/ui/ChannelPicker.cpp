/*
 * Builds the channel list as two parallel arrays, names and channel addresses, from the
 * supervisor's channel catalogue, and shows it as a one-column table that stays hidden until Open.
 * Open shows the table, rebuilds the rows and only then stores the callback. A double click runs
 * Choose, which hands the current row's address to that callback, clears it, hides the table and
 * emits chosen. Esc clears the callback and hides the table without emitting. Each row's tool tip
 * comes from Describe, which asks the supervisor who owns that address.
 */
#include "ui/ChannelPicker.h"

#include "supervisor/Supervisor.h"

#include <QHeaderView>
#include <QKeyEvent>

namespace zelvanor {

namespace {

constexpr int kColumnWidth = 120;
constexpr int kRowHeight = 20;
// Rows 0..20 of a power module take its names; row 21 is the block's empty row.
constexpr int kEmptyPowerRow = 21;
// Channel 15 (the I/O pin mode) has no row: rows 14.. stand for channels 16...
constexpr int kFirstRowAfterPinMode = 14;

// Row r maps to base + r + 1 below row 14 and to base + r + 2 from row 14 on, skipping channel 15.
// For example, row 0 gives base+1, row 13 gives base+14, row 14 gives base+16 and row 21 gives
// base+23.
std::uint16_t powerRowAddress(std::uint16_t base, int row)
{
    return static_cast<std::uint16_t>(base + row + (row < kFirstRowAfterPinMode ? 1 : 2));
}

} // namespace

ChannelPicker::Rows ChannelPicker::BuildRows(const ChannelCatalogue &channels)
{
    Rows rows;
    // Only names is reserved. With 2 power modules, 1 room unit and 3 set values the count is 44 +
    // 8 + 3 = 55.
    rows.names.reserve(kRowsPerPowerModule * static_cast<int>(channels.powerModules.size()) +
                       kRowsPerRoomUnit * static_cast<int>(channels.roomUnits.size()) +
                       static_cast<int>(channels.setValueNames.size()));
    for (const ModuleChannels &module : channels.powerModules) {
        for (int row = 0; row < kRowsPerPowerModule; ++row) {
            // value() yields an empty string when a module has fewer names than the row, so short
            // name lists still give a full block of 22 rows.
            rows.names.push_back(row < kEmptyPowerRow ? module.names.value(row) : QString());
            rows.addresses.push_back(powerRowAddress(module.base, row));
        }
    }
    for (const ModuleChannels &module : channels.roomUnits) {
        for (int row = 0; row < kRowsPerRoomUnit; ++row) {
            rows.names.push_back(module.names.value(row));
            // Room unit rows take base+1 .. base+8 with no gap.
            rows.addresses.push_back(static_cast<std::uint16_t>(module.base + row + 1));
        }
    }
    for (int i = 0; i < channels.setValueNames.size(); ++i) {
        rows.names.push_back(channels.setValueNames[i]);
        // Set values sit on consecutive addresses from kFirstSetValueAddress, in catalogue order.
        rows.addresses.push_back(static_cast<std::uint16_t>(kFirstSetValueAddress + i));
    }
    return rows;
}

QString ChannelPicker::Describe(const ChannelOwner &owner, std::uint16_t address)
{
    if (!owner.found)
        return {};
    if (owner.setValue)
        return QStringLiteral("Set value %1: %2\nChannel address %3")
            .arg(owner.setValueIndex)
            .arg(owner.channelName)
            .arg(address);
    // The address splits into its module number (address >> 5) and its channel within the module
    // (the low 5 bits). For example, address 170 gives module 5, channel 10.
    return QStringLiteral("%1: %2\nChannel address %3 (module %4, channel %5)")
        .arg(owner.moduleName, owner.channelName)
        .arg(address)
        .arg(address >> 5)
        .arg(address & 31);
}

QString ChannelPicker::Describe(const Supervisor &supervisor, std::uint16_t address)
{
    return Describe(supervisor.OwnerOfChannel(address), address);
}

ChannelPicker::ChannelPicker(const Supervisor &supervisor, QWidget *parent)
    : QTableWidget(parent), supervisor_(supervisor)
{
    setObjectName(QStringLiteral("ChannelsStringGrid"));
    setColumnCount(1);
    horizontalHeader()->hide();
    verticalHeader()->hide();
    setColumnWidth(0, kColumnWidth);
    verticalHeader()->setDefaultSectionSize(kRowHeight);
    verticalHeader()->setMinimumSectionSize(kRowHeight);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setToolTip(QStringLiteral("Double click to select"));
    resize(kWidth, kHeight);
    hide();
    connect(this, &QTableWidget::cellDoubleClicked, this, [this](int, int) { Choose(); });
}

void ChannelPicker::Fill()
{
    Rows rows = BuildRows(supervisor_.Channels());
    // An empty catalogue returns before rows_ or the table change, so the earlier rows and items
    // stay shown.
    if (rows.names.isEmpty())
        return;
    rows_ = std::move(rows);
    setRowCount(static_cast<int>(rows_.names.size()));
    for (int r = 0; r < rows_.names.size(); ++r) {
        // The table owns each new item and replaces whatever item was at that cell.
        auto *item = new QTableWidgetItem(rows_.names[r]);
        item->setToolTip(Describe(supervisor_, rows_.addresses[r]));
        setItem(r, 0, item);
    }
}

void ChannelPicker::Open(std::function<void(std::uint16_t)> target)
{
    show();
    raise();
    setFocus();
    // The rows are rebuilt at every opening. The target is stored after that.
    Fill();
    target_ = std::move(target);
}

void ChannelPicker::Choose()
{
    const int row = currentRow();
    // The address goes out only if there is at least one module, a target is set and a row is
    // current; currentRow() is -1 when no row is current.
    const bool anyModule = supervisor_.Channels().HasModules();
    if (anyModule && target_ && row >= 0 && row < static_cast<int>(rows_.addresses.size()))
        target_(rows_.addresses[row]);
    // Clearing the target means a later double click without a new Open writes nothing. chosen is
    // still emitted.
    target_ = nullptr;
    hide();
    emit chosen();
}

void ChannelPicker::keyReleaseEvent(QKeyEvent *event)
{
    // Esc acts on key release. It drops the target and hides the table but, unlike Choose, emits
    // no chosen. Every other key goes to the table's own handling.
    if (event->key() == Qt::Key_Escape) {
        target_ = nullptr;
        hide();
        event->accept();
        return;
    }
    QTableWidget::keyReleaseEvent(event);
}

} // namespace zelvanor
