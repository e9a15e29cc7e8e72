#include "ui/ChannelPicker.h"

#include "system/SystemModel.h"

#include <QHeaderView>
#include <QKeyEvent>

namespace zelvanor {

namespace {

constexpr int kColumnWidth = 120;
constexpr int kRowHeight = 20;
constexpr int kEmptyPowerRow = 21;
// Channel 15 (the I/O pin mode) has no row: rows 14.. stand for channels 16...
constexpr int kFirstRowAfterPinMode = 14;

std::uint16_t powerRowAddress(std::uint16_t base, int row)
{
    return static_cast<std::uint16_t>(base + row + (row < kFirstRowAfterPinMode ? 1 : 2));
}

} // namespace

ChannelPicker::Rows ChannelPicker::BuildRows(const SystemModel &system)
{
    // One view of the model: a table edited meanwhile must not shift the rows.
    auto lock = system.ModelLock();
    const int powerModules = system.PowerModuleCount();
    const int roomUnits = system.RoomUnitCount();
    const int setValues = system.SetValueCount();
    Rows rows;
    rows.names.reserve(kRowsPerPowerModule * powerModules + kRowsPerRoomUnit * roomUnits + setValues);
    for (int i = 0; i < powerModules; ++i) {
        const std::uint16_t base = system.DeviceAddress(i);
        QStringList names;
        system.PowerModuleChannelNames(i, names);
        for (int row = 0; row < kRowsPerPowerModule; ++row) {
            rows.names.push_back(row < kEmptyPowerRow ? names.value(row) : QString());
            rows.addresses.push_back(powerRowAddress(base, row));
        }
    }
    for (int i = 0; i < roomUnits; ++i) {
        const std::uint16_t base = system.DeviceAddress(powerModules + i);
        QStringList names;
        system.RoomUnitChannelNames(i, names);
        for (int row = 0; row < kRowsPerRoomUnit; ++row) {
            rows.names.push_back(names.value(row));
            rows.addresses.push_back(static_cast<std::uint16_t>(base + row + 1));
        }
    }
    for (int i = 0; i < setValues; ++i) {
        const auto address = static_cast<std::uint16_t>(kFirstSetValueAddress + i);
        bool found = false;
        rows.names.push_back(system.ChannelName(address, found));
        rows.addresses.push_back(address);
    }
    return rows;
}

QString ChannelPicker::Describe(const SystemModel &system, std::uint16_t address)
{
    auto lock = system.ModelLock();
    bool found = false;
    const QString channel = system.ChannelName(address, found);
    if (!found)
        return {};
    if (address >= kFirstSetValueAddress)
        return QStringLiteral("Set value %1: %2\nChannel address %3")
            .arg(address - kFirstSetValueAddress)
            .arg(channel)
            .arg(address);
    const auto base = static_cast<std::uint16_t>(address & ~31u);
    QString module;
    const int modules = system.PowerModuleCount() + system.RoomUnitCount();
    for (int i = 0; i < modules; ++i) {
        if (system.DeviceAddress(i) == base) {
            module = system.DeviceName(i);
            break;
        }
    }
    return QStringLiteral("%1: %2\nChannel address %3 (module %4, channel %5)")
        .arg(module, channel)
        .arg(address)
        .arg(address >> 5)
        .arg(address & 31);
}

ChannelPicker::ChannelPicker(const SystemModel &system, QWidget *parent) : QTableWidget(parent), system_(system)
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
    Rows rows = BuildRows(system_);
    if (rows.names.isEmpty())
        return;
    rows_ = std::move(rows);
    setRowCount(static_cast<int>(rows_.names.size()));
    for (int r = 0; r < rows_.names.size(); ++r) {
        auto *item = new QTableWidgetItem(rows_.names[r]);
        item->setToolTip(Describe(system_, rows_.addresses[r]));
        setItem(r, 0, item);
    }
}

void ChannelPicker::Open(std::function<void(std::uint16_t)> target)
{
    show();
    raise();
    setFocus();
    Fill();
    target_ = std::move(target);
}

void ChannelPicker::Choose()
{
    const int row = currentRow();
    const bool anyModule = system_.PowerModuleCount() + system_.RoomUnitCount() > 0;
    if (anyModule && target_ && row >= 0 && row < static_cast<int>(rows_.addresses.size()))
        target_(rows_.addresses[row]);
    target_ = nullptr;
    hide();
    emit chosen();
}

void ChannelPicker::keyReleaseEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        target_ = nullptr;
        hide();
        event->accept();
        return;
    }
    QTableWidget::keyReleaseEvent(event);
}

} // namespace zelvanor
