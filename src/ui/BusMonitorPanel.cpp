/*
 * A group box that lists bus traffic as text, one line per sent frame or answer, optionally
 * narrowed to one module. Attach hooks an observer onto the system's traffic source. The observer
 * queues each record onto this widget's thread, where receive stores it in a bounded list and
 * pairs each answer with the last sent frame. receive then appends the record's line unless it is
 * filtered out or the view is paused. Changing the filter or resuming rebuilds the view from the
 * stored entries. The destructor calls Detach, which removes the observer.
 */
#include "ui/BusMonitorPanel.h"

#include "bus/ModuleProtocol.h"
#include "system/SystemModel.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace zelvanor {

namespace {

// What a module does with a frame to its base + sub-address.
QString subAddressMeaning(SubAddress sub, const std::vector<std::uint16_t> &w)
{
    // Shows a data word as a signed 16-bit number, or as "?" when the frame is too short to have
    // it.
    const auto word = [&w](std::size_t i) {
        return i < w.size() ? QString::number(static_cast<std::int16_t>(w[i])) : QStringLiteral("?");
    };
    const auto bits = [&w] {
        // Shows the low three bits of word 0 in binary, padded to three digits: word 5 gives
        // "101".
        return w.empty() ? QStringLiteral("?") : QString::number(w[0] & 7, 2).rightJustified(3, QLatin1Char('0'));
    };
    switch (sub) {
    case SubAddress::Read:
        return QStringLiteral("read request");
    case SubAddress::Status:
        return QStringLiteral("status request");
    case SubAddress::Switches:
        return QStringLiteral("power switches = %1 (bits 3..1)").arg(bits());
    case SubAddress::Displays:
        return QStringLiteral("display values = %1, %2").arg(word(0), word(1));
    case SubAddress::Servo:
        return QStringLiteral("servo position = %1").arg(word(0));
    case SubAddress::IoValue:
        return QStringLiteral("I/O pin value = %1").arg(word(0));
    case SubAddress::IoMode:
        return QStringLiteral("I/O pin mode = %1").arg(word(0));
    case SubAddress::DigitalOutputs:
        return QStringLiteral("digital outputs = %1 (bits 3..1)").arg(bits());
    case SubAddress::SafetyWrite: {
        QStringList values;
        for (std::size_t i = 0; i < w.size(); ++i)
            values << word(i);
        return QStringLiteral("write safety values %1").arg(values.join(QLatin1Char(' ')));
    }
    case SubAddress::SafetyRead:
        return QStringLiteral("safety values request");
    case SubAddress::ServiceMode:
        return QStringLiteral("enter service mode");
    case SubAddress::Versions:
        return QStringLiteral("software version request");
    }
    // A sub-address outside the listed cases is shown by its number.
    return QStringLiteral("sub-address %1").arg(static_cast<int>(sub));
}

QString bootLoaderMeaning(const std::vector<std::uint16_t> &w)
{
    // Missing words read as 0, so a short frame still gets a description.
    const auto at = [&w](int i) { return i < static_cast<int>(w.size()) ? w[i] : std::uint16_t{0}; };
    const std::uint16_t serial = at(kBootLoaderSerialWord);
    // The kEveryModule serial means a broadcast and is shown as "all".
    const QString target = serial == kEveryModule ? QStringLiteral("all") : QStringLiteral("serial %1").arg(serial);
    const int argument = kBootLoaderFirstArgument;
    switch (static_cast<BootLoaderCommand>(at(kBootLoaderCommandWord))) {
    case BootLoaderCommand::StartApplication:
        return QStringLiteral("boot loader: start application (%1)").arg(target);
    case BootLoaderCommand::BeginProgramming:
        return QStringLiteral("boot loader: begin programming (%1)").arg(target);
    case BootLoaderCommand::ProgramBlock:
        return QStringLiteral("boot loader: programming block %1 (%2, %3 words)")
            .arg(at(argument))
            .arg(target)
            .arg(std::max(static_cast<int>(w.size()) - argument - 1, 0));
    case BootLoaderCommand::AddressWord:
        return QStringLiteral("boot loader: address word %1 (%2)").arg(at(argument + 1)).arg(target);
    case BootLoaderCommand::Match:
        return QStringLiteral("boot loader: match %1 bits of 0x%2")
            .arg(at(argument))
            .arg(at(argument + 1), 4, 16, QLatin1Char('0'));
    case BootLoaderCommand::ResetMatching:
        return QStringLiteral("boot loader: reset matching");
    }
    // A command number outside the enum is shown as its raw value.
    return QStringLiteral("boot loader: command %1").arg(at(kBootLoaderCommandWord));
}

QString faultText(TrafficFault fault)
{
    switch (fault) {
    case TrafficFault::None:
        // No fault gives an empty text, and describe then adds no bracket.
        return {};
    case TrafficFault::NoAnswer:
        return QStringLiteral("no answer");
    case TrafficFault::Incomplete:
        return QStringLiteral("incomplete frame");
    case TrafficFault::BadCrc:
        return QStringLiteral("bad CRC");
    case TrafficFault::ZeroFirstWord:
        return QStringLiteral("refused: word 0 is 0");
    }
    return {};
}

// Frames to these two addresses carry no module base, so their module column shows "-" and
// filtering falls back to the serial word.
bool isBootLoader(std::uint16_t address)
{
    return address == kBootLoaderAddress || address == kServiceModeAddress;
}

} // namespace

BusMonitorPanel::BusMonitorPanel(SystemModel &system, QWidget *parent)
    : QGroupBox(QStringLiteral("Monitor sběrnice"), parent), system_(system)
{
    setObjectName(QStringLiteral("BusMonitorGroupBox"));
    auto *layout = new QVBoxLayout(this);
    auto *controls = new QHBoxLayout;
    controls->addWidget(new QLabel(QStringLiteral("Modul:"), this));
    filter_ = new QComboBox(this);
    filter_->setObjectName(QStringLiteral("MonitorFilterBox"));
    controls->addWidget(filter_);
    pause_ = new QCheckBox(QStringLiteral("Pozastavit"), this);
    pause_->setObjectName(QStringLiteral("MonitorPauseBox"));
    controls->addWidget(pause_);
    auto *copy = new QPushButton(QStringLiteral("Kopírovat"), this);
    copy->setObjectName(QStringLiteral("MonitorCopyButton"));
    controls->addWidget(copy);
    auto *clear = new QPushButton(QStringLiteral("Vymazat"), this);
    clear->setObjectName(QStringLiteral("MonitorClearButton"));
    controls->addWidget(clear);
    controls->addStretch(1);
    layout->addLayout(controls);
    view_ = new QPlainTextEdit(this);
    view_->setObjectName(QStringLiteral("MonitorView"));
    view_->setReadOnly(true);
    view_->setLineWrapMode(QPlainTextEdit::NoWrap);
    // The view keeps as many lines as entries_ keeps records, so the oldest text lines drop out as
    // new ones arrive.
    view_->setMaximumBlockCount(static_cast<int>(kKeptRecords));
    QFont mono(QStringLiteral("Monospace"));
    mono.setStyleHint(QFont::TypeWriter);
    view_->setFont(mono);
    layout->addWidget(view_);
    // The filter box is filled before the signals are connected, so filling it starts no redraw.
    RefreshModules();

    // This handler reacts to activated, which Qt emits only for a choice the user makes, not for
    // setCurrentIndex. The item's data is the address number, with 0 meaning all modules.
    connect(filter_, &QComboBox::activated, this, [this] { SetFilter(filter_->currentData().toInt()); });
    connect(pause_, &QCheckBox::toggled, this, &BusMonitorPanel::SetPaused);
    connect(copy, &QPushButton::clicked, this, &BusMonitorPanel::CopyToClipboard);
    connect(clear, &QPushButton::clicked, this, &BusMonitorPanel::Clear);
}

BusMonitorPanel::~BusMonitorPanel()
{
    // Removing the observer stops the traffic source from queuing calls to this panel after it is
    // gone.
    Detach();
}

void BusMonitorPanel::Attach()
{
    // The link's thread only queues: the record reaches receive() on this thread.
    system_.Traffic().SetObserver([this](const TrafficRecord &record) {
        // Using this as the context runs the lambda on the panel's own thread. The record is
        // captured by value, so it outlives the link thread's copy.
        QMetaObject::invokeMethod(
            this, [this, record] { receive(record); }, Qt::QueuedConnection);
    });
}

void BusMonitorPanel::Detach()
{
    system_.Traffic().SetObserver({});
}

void BusMonitorPanel::receive(const TrafficRecord &record)
{
    Entry entry{record, {}};
    // An answer is paired with the most recent sent frame. An answer that arrives before any sent
    // frame gets a default-built record as its request.
    if (record.direction == TrafficDirection::Sent)
        lastSent_ = record;
    else
        entry.request = lastSent_;
    entries_.push_back(entry);
    // Only the newest kKeptRecords records are kept, and the oldest are dropped first.
    while (entries_.size() > kKeptRecords)
        entries_.pop_front();
    // A paused view keeps recording, so nothing is missing when it goes on.
    if (!paused_ && passes(entry))
        view_->appendPlainText(describe(entry));
}

void BusMonitorPanel::RefreshModules()
{
    // The selection is kept by its address number across the rebuild. If that module is gone,
    // index 0 ("all") is chosen instead.
    const int selected = filter_->currentData().toInt();
    filter_->clear();
    filter_->addItem(QStringLiteral("Všechny moduly"), 0);
    const int found = system_.DeviceCount();
    for (int i = 0; i < found; ++i) {
        const int number = AddressNumberOf(system_.DeviceAddress(i));
        // Devices sharing an address number get a single item, because findData skips numbers
        // already listed.
        if (filter_->findData(number) < 0)
            filter_->addItem(moduleOf(ModuleBase(static_cast<std::uint16_t>(number))), number);
    }
    const int index = filter_->findData(selected);
    filter_->setCurrentIndex(index < 0 ? 0 : index);
    // The filter used by passes is brought into line with whatever the box now shows.
    filterNumber_ = filter_->currentData().toInt();
}

bool BusMonitorPanel::passes(const Entry &entry) const
{
    if (filterNumber_ == 0)
        return true;
    // An answer is filtered by its paired request, because the answer's own record is not used for
    // the module here.
    const TrafficRecord &frame = entry.record.direction == TrafficDirection::Sent ? entry.record : entry.request;
    if (isBootLoader(frame.address)) {
        // A boot-loader frame names its module by serial number.
        const int found = system_.DeviceCount();
        for (int i = 0; i < found; ++i) {
            // A boot-loader frame passes when its serial word equals the serial of a found device
            // whose address number is the filter. A frame too short to hold the serial word never
            // passes.
            if (AddressNumberOf(system_.DeviceAddress(i)) == filterNumber_ &&
                frame.words.size() > kBootLoaderSerialWord &&
                frame.words[kBootLoaderSerialWord] == system_.SerialNumber(i))
                return true;
        }
        return false;
    }
    return AddressNumberOf(frame.address) == filterNumber_;
}

void BusMonitorPanel::SetFilter(int addressNumber)
{
    filterNumber_ = addressNumber;
    const int index = filter_->findData(addressNumber);
    // A number with no item still becomes the filter, but the box keeps its current item.
    if (index >= 0)
        filter_->setCurrentIndex(index);
    redraw();
}

void BusMonitorPanel::SetPaused(bool paused)
{
    // The guard stops the toggled signal, which fires from setChecked when the box changes state,
    // from looping back into a second pass here.
    if (paused_ == paused)
        return;
    paused_ = paused;
    pause_->setChecked(paused);
    // Resuming redraws the view, which shows the records that arrived while it was paused.
    if (!paused)
        redraw();
}

void BusMonitorPanel::Clear()
{
    // lastSent_ is kept, so the next answer still pairs with the frame sent before the clear.
    entries_.clear();
    view_->clear();
}

void BusMonitorPanel::redraw()
{
    QStringList lines;
    for (const Entry &entry : entries_) {
        if (passes(entry))
            lines << describe(entry);
    }
    // setPlainText replaces everything, and the view's block limit still bounds the line count.
    view_->setPlainText(lines.join(QLatin1Char('\n')));
}

QString BusMonitorPanel::Text() const
{
    // The text is what the view shows, so a copy follows the current filter and pause state.
    return view_->toPlainText();
}

void BusMonitorPanel::CopyToClipboard()
{
    QApplication::clipboard()->setText(Text());
}

QString BusMonitorPanel::moduleOf(std::uint16_t base) const
{
    const int number = AddressNumberOf(base);
    const int found = system_.DeviceCount();
    for (int i = 0; i < found; ++i) {
        if (system_.DeviceAddress(i) == base) {
            const QString name = system_.DeviceName(i);
            // A found device with exactly this base gives "number name", for example "12 Kitchen".
            // An empty name or no match gives the number alone.
            return name.isEmpty() ? QString::number(number) : QStringLiteral("%1 %2").arg(number).arg(name);
        }
    }
    return QString::number(number);
}

QString BusMonitorPanel::requestMeaning(const TrafficRecord &request) const
{
    if (request.address == kBootLoaderAddress)
        return bootLoaderMeaning(request.words);
    if (request.address == kServiceModeAddress)
        return QStringLiteral("service mode, all modules");
    // Any other address is decoded by its sub-address together with the frame's words.
    return subAddressMeaning(SubAddressOf(request.address), request.words);
}

QString BusMonitorPanel::answerMeaning(const Entry &entry, QString &fault) const
{
    const TrafficRecord &answer = entry.record;
    fault = faultText(answer.fault);
    if (answer.answerByteOnly)
        return answer.fault == TrafficFault::None ? QStringLiteral("answer byte") : QString();
    if (answer.words.empty())
        return {};
    QStringList words;
    for (std::uint16_t w : answer.words)
        words << QString::number(static_cast<std::int16_t>(w));
    // Only read answers to a module get a length check. Boot-loader and other answers just list
    // their words as signed numbers.
    if (isBootLoader(entry.request.address) || SubAddressOf(entry.request.address) != SubAddress::Read)
        return QStringLiteral("answer: %1").arg(words.join(QLatin1Char(' ')));
    const std::uint16_t base = ModuleBaseOf(entry.request.address);
    int needed = 0;
    const int found = system_.DeviceCount();
    // The first found device at this base sets the expected word count. A serial of kind Other
    // gives 0, which means no check.
    for (int i = 0; i < found && needed == 0; ++i) {
        if (system_.DeviceAddress(i) != base)
            continue;
        const DeviceKind kind = KindOfSerial(system_.SerialNumber(i));
        needed = kind == DeviceKind::PowerModule ? kPowerModuleAnswerWords
                 : kind == DeviceKind::RoomUnit  ? kRoomUnitAnswerWords
                                                 : 0;
    }
    // A short answer is flagged only when the transport reported no fault. For example, 3 words
    // where 8 were expected gives "short answer: 3 of 8 words".
    if (answer.fault == TrafficFault::None && needed > 0 && static_cast<int>(answer.words.size()) < needed)
        fault = QStringLiteral("short answer: %1 of %2 words").arg(answer.words.size()).arg(needed);
    return QStringLiteral("read answer: %1").arg(words.join(QLatin1Char(' ')));
}

QString BusMonitorPanel::describe(const Entry &entry) const
{
    const TrafficRecord &r = entry.record;
    const QString time = r.time.toString(QStringLiteral("HH:mm:ss.zzz"));
    if (r.direction == TrafficDirection::Sent) {
        // The columns are the time, the address padded to 5 characters, the module padded to 14
        // and the meaning, so the lines line up in the monospace view.
        const QString module = isBootLoader(r.address) ? QStringLiteral("-") : moduleOf(ModuleBaseOf(r.address));
        return QStringLiteral("%1  -> %2  %3  %4")
            .arg(time, QString::number(r.address).rightJustified(5), module.leftJustified(14), requestMeaning(r));
    }
    QString fault;
    const QString meaning = answerMeaning(entry, fault);
    const TrafficRecord &q = entry.request;
    // The module column of an answer comes from its request's address, while the address column
    // shows the answer's own address.
    const QString module = isBootLoader(q.address) ? QStringLiteral("-") : moduleOf(ModuleBaseOf(q.address));
    QString line = QStringLiteral("%1  <- %2  %3  %4")
                       .arg(time, QString::number(r.address).rightJustified(5), module.leftJustified(14), meaning);
    if (!fault.isEmpty())
        line += QStringLiteral("  [%1]").arg(fault);
    return line;
}

} // namespace zelvanor
