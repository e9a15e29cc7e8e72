/*
 * Keeps the table of regulation loops behind the system model's lock and runs it. Each public
 * method takes the lock for its own work, and RunLoops holds it across the whole pass. For each
 * loop, stepLoop reads the channels from the model, hands them to Regulator::Step, then stores the
 * new state and writes the output. The table never drops below one loop. Loading parses the file
 * into a separate vector before locking and swaps it in; saving formats under the lock and writes
 * after releasing it.
 */
#include "regulation/LoopTable.h"

#include "common/NumberText.h"
#include "common/TextFile.h"
#include "system/SystemModel.h"

#include <cstdint>

namespace zelvanor {

namespace {

const QString kLoopsTitle = QStringLiteral("Regulation loops configurations");
constexpr int kFirstBlockLine = 3;
constexpr std::int64_t kMaxLoops = 65535;

} // namespace

LoopTable::LoopTable(SystemModel &system) : system_(system), loops_{Regulator()} {}

int LoopTable::LoopCount() const
{
    auto lock = system_.ModelLock();
    return static_cast<int>(loops_.size());
}

void LoopTable::New()
{
    // Built before the lock is taken. Because fresh is declared before lock, the old table swapped
    // into it is destroyed only after the lock is released.
    std::vector<Regulator> fresh{Regulator()};
    auto lock = system_.ModelLock();
    loops_.swap(fresh);
}

int LoopTable::Add()
{
    auto lock = system_.ModelLock();
    loops_.push_back(Regulator());
    return static_cast<int>(loops_.size()) - 1;
}

bool LoopTable::Delete(int index)
{
    auto lock = system_.ModelLock();
    if (loops_.size() <= 1 || !valid(index))
        return false;
    loops_.erase(loops_.begin() + index);
    return true;
}

bool LoopTable::Edit(int index, const std::function<void(Regulator &)> &edit)
{
    auto lock = system_.ModelLock();
    if (!valid(index))
        return false;
    edit(loops_[index]);
    return true;
}

bool LoopTable::Read(int index, const std::function<void(const Regulator &)> &read) const
{
    auto lock = system_.ModelLock();
    if (!valid(index))
        return false;
    read(loops_[index]);
    return true;
}

Regulator LoopTable::Copy(int index) const
{
    auto lock = system_.ModelLock();
    return valid(index) ? loops_[index] : Regulator();
}

void LoopTable::RunLoops()
{
    // One lock for the whole pass: an edit or a load waits for the pass to end, so no
    // loop is seen half edited and the table is not replaced under the pass.
    auto lock = system_.ModelLock();
    for (std::size_t i = 0; i < loops_.size(); ++i)
        stepLoop(loops_[i]);
}

void LoopTable::stepLoop(Regulator &loop)
{
    Regulator::Inputs in;
    for (int i = 1; i <= Regulator::kBinInputs; ++i) {
        // A disabled binary input is not read, so its slot keeps 0 and its found flag false;
        // active() skips it anyway.
        if (loop.BinInputEnabled(i))
            in.binInput[i - 1] = system_.ChannelValue(loop.BinInputChannel(i), 0, in.binInputFound[i - 1]);
    }
    in.w = system_.ChannelValue(loop.WChannel(), 0, in.wFound);
    in.y = system_.ChannelValue(loop.YChannel(), 0, in.yFound);
    // Every step gets the fixed period, not the measured time since the last pass.
    in.dt = Regulator::kStepPeriod;
    const Regulator::StepResult step = loop.Step(in);
    // Step is const and returns the next state; storing it here is what advances the loop.
    loop.SetState(step.state);
    // Channel 0 and channels the model does not know take no write.
    if (step.output)
        system_.SetChannelValue(loop.UChannel(), *step.output);
}

FileResult LoopTable::LoadLoops(const QString &path)
{
    const TextReadResult file = ReadTextLines(path);
    if (!file.ok)
        return FileResult::Failure(file.message);
    const QStringList &lines = file.lines;
    // The file's second line holds the count; a missing or non-numeric line gives 1. Checking the
    // range before allocation keeps a bad count from sizing the vector.
    const std::int64_t count = IntOr(lines.value(1), 1);
    if (count < 1 || count > kMaxLoops)
        return FileResult::Failure(QStringLiteral("%1, line 2: loop count %2 is not between 1 and %3; "
                                                  "the regulation loops were not changed")
                                       .arg(path)
                                       .arg(count)
                                       .arg(kMaxLoops));
    // The last block's closing empty line is not needed.
    const std::int64_t needed =
        kFirstBlockLine + Regulator::kFileBlockLines * (count - 1) + Regulator::kFileBlockLinesRead;
    if (lines.size() < needed)
        return FileResult::Failure(QStringLiteral("%1: %2 loops need %3 lines, the file has %4; "
                                                  "the regulation loops were not changed")
                                       .arg(path)
                                       .arg(count)
                                       .arg(needed)
                                       .arg(lines.size()));

    std::vector<Regulator> loaded(static_cast<std::size_t>(count), Regulator());
    for (std::size_t k = 0; k < loaded.size(); ++k)
        loaded[k].LoadFrom(lines, kFirstBlockLine + Regulator::kFileBlockLines * static_cast<int>(k));
    auto lock = system_.ModelLock();
    loops_.swap(loaded);
    return FileResult::Success();
}

FileResult LoopTable::SaveLoops(const QString &path) const
{
    QStringList lines;
    {
        auto lock = system_.ModelLock();
        lines.reserve(kFirstBlockLine + Regulator::kFileBlockLines * static_cast<qsizetype>(loops_.size()));
        lines << kLoopsTitle << QString::number(loops_.size()) << QString();
        for (const auto &loop : loops_)
            loop.SaveTo(lines);
    }
    // The lock is already released here, so the file write does not hold up edits or the
    // regulation pass.
    const TextWriteResult written = WriteTextLinesAtomic(path, lines);
    return written.ok ? FileResult::Success() : FileResult::Failure(written.message);
}

} // namespace zelvanor
