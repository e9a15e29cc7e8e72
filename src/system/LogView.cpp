/*
 * Keeps the log file, the graph line bindings, the view span and the first record in view, and
 * derives graph data and record texts from them on demand. Load and Refresh go through
 * MeasuredLogReader. Offset changes are bounded by LastPageStart, which depends on the reader's
 * current record count. Draw scans only the records from the offset over one view's length, in a
 * single pass for all enabled lines.
 */
#include "system/LogView.h"

#include <algorithm>

namespace zelvanor {

FileResult LogView::Load(const QString &path)
{
    // The path is stored before opening, so a failed open still leaves the file chosen for Refresh
    // to retry.
    ResetLines();
    offset_ = 0;
    path_ = path;
    return reader_.Open(path);
}

FileResult LogView::Refresh()
{
    if (path_.isEmpty())
        return FileResult::Success();
    // A file that could not be read at "Načíst" is tried again from its start.
    FileResult read = reader_.Path().isEmpty() ? reader_.Open(path_) : reader_.Follow();
    // Re-clamps the offset, because the record count may have changed, for example when the file
    // was replaced by a shorter one.
    SetOffset(offset_);
    return read;
}

void LogView::ResetLines()
{
    for (auto &graph : lines_)
        graph.fill(Line{});
}

qsizetype LogView::LastPageStart() const
{
    const qsizetype count = reader_.RecordCount();
    // The last page starts on the day grid: 3000 records give (2999 / 1440) * 1440 = 2880, and
    // 1440 records give 0.
    return count == 0 ? 0 : (count - 1) / kDayRecords * kDayRecords;
}

void LogView::SetOffset(qsizetype offset)
{
    offset_ = std::clamp<qsizetype>(offset, 0, LastPageStart());
}

void LogView::StepView(Step step)
{
    const qsizetype count = reader_.RecordCount();
    switch (step) {
    case Step::WeekBack:
        // Stepping back never goes below record 0.
        offset_ = offset_ <= kWeekRecords ? 0 : offset_ - kWeekRecords;
        return;
    case Step::DayBack:
        offset_ = offset_ <= kDayRecords ? 0 : offset_ - kDayRecords;
        return;
    case Step::DayForward:
    case Step::WeekForward: {
        const qsizetype by = step == Step::DayForward ? kDayRecords : kWeekRecords;
        // A step forward is taken only if it lands on an existing record. Otherwise the offset
        // moves up to the last page start; it moves back only when it already lies past the end of
        // the file.
        if (offset_ + by < count)
            offset_ += by;
        else if (offset_ >= count)
            offset_ = LastPageStart();
        else
            offset_ = std::max(offset_, LastPageStart());
        return;
    }
    }
}

QStringList LogView::ChannelRows() const
{
    QStringList rows;
    const int d = reader_.ChannelLineCount();
    rows.reserve(d);
    for (int h = 0; h < d; ++h)
        rows << reader_.ChannelLine(h);
    return rows;
}

std::vector<int> LogView::EnabledRows() const
{
    std::vector<int> rows;
    for (const auto &graph : lines_) {
        for (const Line &line : graph) {
            if (line.enabled)
                rows.push_back(line.row);
        }
    }
    return rows;
}

std::array<LogView::Graph, LogView::kGraphs> LogView::Draw() const
{
    std::array<Graph, kGraphs> graphs;
    const std::vector<int> rows = EnabledRows();
    // Where each enabled line's values go: one pass over the records in view fills them all.
    std::vector<std::vector<double> *> targets;
    for (int g = 0; g < kGraphs; ++g) {
        for (int j = 0; j < kLines; ++j) {
            const Line &line = lines_[g][j];
            if (!line.enabled)
                continue;
            graphs[g].legends[j] = reader_.ChannelLine(line.row);
            targets.push_back(&graphs[g].values[j]);
        }
    }
    if (!rows.empty()) {
        // Records from the offset to the end of the file, at most one view's worth; 0 when the
        // offset lies past the end.
        const qsizetype inView = std::clamp<qsizetype>(reader_.RecordCount() - offset_, 0, RecordsPerView());
        for (std::vector<double> *target : targets)
            target->reserve(static_cast<std::size_t>(inView));
        reader_.ScanValues(offset_, inView, rows, [&](qsizetype, std::span<const MeasuredLogReader::RowValue> values) {
            for (std::size_t i = 0; i < values.size(); ++i)
                targets[i]->push_back(values[i].value);
            return true;
        });
    }
    for (Graph &graph : graphs) {
        double minimum = 0, maximum = 0;
        for (const std::vector<double> &line : graph.values) {
            for (const double v : line) {
                // The first value seen seeds both minimum and maximum.
                if (!graph.drawn)
                    minimum = maximum = v;
                graph.drawn = true;
                minimum = std::min(minimum, v);
                maximum = std::max(maximum, v);
            }
        }
        if (!graph.drawn)
            continue;
        const double span = maximum - minimum;
        // The axis gets a 10% margin on each side: values 20..30 give 19..31, and a flat line at 5
        // gets 4..6.
        graph.lower = span > 0 ? minimum - 0.1 * span : minimum - 1;
        graph.upper = span > 0 ? maximum + 0.1 * span : maximum + 1;
    }
    return graphs;
}

LogView::RecordTexts LogView::ShowRecord(int row, qsizetype k) const
{
    const qsizetype r = offset_ + k;
    RecordTexts texts;
    // k counts from the first record in view; a record before the file or past its end gives empty
    // texts.
    if (r < 0 || r >= reader_.RecordCount())
        return texts;
    auto line = [&](int n) { return reader_.RecordLine(r, n); };
    texts.time = line(3) + QLatin1Char(':') + line(4);
    texts.date = line(2) + QLatin1Char('.') + line(1) + QLatin1Char('.') + line(0);
    if (row >= 0 && row < reader_.ChannelLineCount())
        texts.value = line(6 + row);
    return texts;
}

} // namespace zelvanor
