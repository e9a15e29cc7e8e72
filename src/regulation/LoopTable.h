// LoopTable: the table of regulation loops that every communication cycle steps, and
// its loops file; it reads each loop's channels through the model, steps the loop and writes
// its output. Any thread: the table and every loop are guarded by the system's model lock,
// which the regulation pass holds from its first loop to its last.
#pragma once

#include "regulation/Regulator.h"

#include "common/FileResult.h"

#include <QString>
#include <functional>
#include <vector>

namespace zelvanor {

class SystemModel;

class LoopTable {
public:
    explicit LoopTable(SystemModel &system);
    LoopTable(const LoopTable &) = delete;
    LoopTable &operator=(const LoopTable &) = delete;

    int LoopCount() const;
    // The table becomes one default loop.
    void New();
    // Appends a default loop; returns its index.
    int Add();
    // Removes one loop, the others keep every field; refuses the last loop and an index
    // outside the table.
    bool Delete(int index);
    // Runs edit / read on the loop at index under the model lock (so they must not take
    // the bus lock); false for an index outside the table. An edit therefore reaches a loop
    // between two passes, never in the middle of its step. Read sees a const loop: showing
    // a loop cannot change it.
    bool Edit(int index, const std::function<void(Regulator &)> &edit);
    bool Read(int index, const std::function<void(const Regulator &)> &read) const;
    // A copy of the loop at index; a default loop for an index outside the table.
    Regulator Copy(int index) const;

    // The regulation pass: every loop's step in table order, each one reading what the loops
    // before it wrote.
    void RunLoops();

    // Replaces the table by the file's loops, only when the whole file is good.
    FileResult LoadLoops(const QString &path);
    FileResult SaveLoops(const QString &path) const;

private:
    // One loop's step: its channels read, the step, its output written (model lock held).
    void stepLoop(Regulator &loop);
    bool valid(int index) const { return index >= 0 && index < static_cast<int>(loops_.size()); }

    SystemModel &system_;
    std::vector<Regulator> loops_; // guarded by the model lock; never empty
};

} // namespace zelvanor
