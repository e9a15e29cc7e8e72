// cLoopTable: the table of regulation loops that every communication cycle steps, and
// its loops file. Any thread: the table and every loop are guarded by the system's model
// lock, which the regulation pass holds from its first loop to its last.
#pragma once

#include "Regulator.h"

#include "FileResult.h"

#include <QString>
#include <functional>
#include <vector>

namespace zelvanor {

class cSystem;

class cLoopTable {
public:
    explicit cLoopTable(cSystem &system);
    cLoopTable(const cLoopTable &) = delete;
    cLoopTable &operator=(const cLoopTable &) = delete;

    int LoopCount() const;
    // The table becomes one default loop.
    void New();
    // Appends a default loop; returns its index.
    int Add();
    // Removes one loop, the others keep every field; refuses the last loop and an index
    // outside the table.
    bool Delete(int index);
    // Runs edit / read on the loop at index under the model lock (so they must not take
    // the bus lock); false for an index outside the table.
    bool Edit(int index, const std::function<void(cRegulator &)> &edit);
    bool Read(int index, const std::function<void(const cRegulator &)> &read) const;
    // A copy of the loop at index; a default loop for an index outside the table.
    cRegulator Copy(int index) const;

    // The regulation pass: every loop's step in table order.
    void RunLoops();

    // Replaces the table by the file's loops, only when the whole file is good.
    FileResult LoadLoops(const QString &path);
    FileResult SaveLoops(const QString &path) const;

private:
    cRegulator defaultLoop() const { return cRegulator(&system_); }
    bool valid(int index) const { return index >= 0 && index < static_cast<int>(loops_.size()); }

    cSystem &system_;
    std::vector<cRegulator> loops_; // guarded by the model lock; never empty
};

} // namespace zelvanor
