// LogView: what the logged-data interpreter shows of a measured-data log: the file, three
// graphs of five lines bound to channel rows of its header, the day or week view and the
// first record shown. It turns them into the points, legends and value ranges of the graphs
// and the texts of one record, reading only the records in view. One thread (the GUI's).
#pragma once

#include "common/FileResult.h"
#include "system/MeasuredLogReader.h"

#include <QString>
#include <QStringList>

#include <array>
#include <vector>

namespace zelvanor {

class LogView {
public:
    static constexpr int kGraphs = 3;
    static constexpr int kLines = 5;
    static constexpr qsizetype kDayRecords = 1440;
    static constexpr qsizetype kWeekRecords = 7 * kDayRecords;

    struct Line {
        bool enabled = false;
        int row = 0; // channel row: the index of a channel line of the header
    };
    enum class Span { Day, Week };
    enum class Step { WeekBack, DayBack, DayForward, WeekForward };

    // One graph as Draw computes it: the points of line j are values[j][k] at x = k.
    struct Graph {
        std::array<std::vector<double>, kLines> values;
        std::array<QString, kLines> legends;
        bool drawn = false; // some enabled line has a record in view
        double lower = 0;   // value axis, when drawn
        double upper = 0;
    };

    // The value, time and date of a record as the file writes them.
    struct RecordTexts {
        QString value;
        QString time; // "9:05"
        QString date; // "1.4.2008"
    };

    // "Načíst": every line disabled and on row 0, the first record in view, the file read.
    // On failure the path stays chosen and nothing is loaded.
    FileResult Load(const QString &path);
    // Takes up the records appended since the file was read (or reads it again when it was
    // replaced); the offset stays within the file. Without a chosen file, nothing to do.
    FileResult Refresh();
    // Lets go of the file between uses; Refresh takes it up again.
    void Release() { reader_.Release(); }
    // The file's header was read: its channel rows are known.
    bool IsLoaded() const { return reader_.HasHeader(); }
    bool IsMapped() const { return reader_.IsMapped(); }
    const QString &FilePath() const { return path_; }
    const MeasuredLogReader &Reader() const { return reader_; }

    Line &LineAt(int graph, int line) { return lines_[graph][line]; }
    const Line &LineAt(int graph, int line) const { return lines_[graph][line]; }
    void ResetLines();

    void SetSpan(Span span) { span_ = span; }
    Span CurrentSpan() const { return span_; }
    qsizetype RecordsPerView() const { return span_ == Span::Day ? kDayRecords : kWeekRecords; }
    // "<" and "<<" stop at the first record; ">" and ">>" at the page that holds the last one.
    void StepView(Step step);
    qsizetype Offset() const { return offset_; }
    // Clamped to the file: at most the start of the page (on the day grid) with the last record.
    void SetOffset(qsizetype offset);
    qsizetype LastPageStart() const;

    // The channel lines of the header, the empty line closing each group included.
    QStringList ChannelRows() const;
    std::array<Graph, kGraphs> Draw() const;
    // Record offset + k, channel row `row`; empty texts for a record beyond the file.
    RecordTexts ShowRecord(int row, qsizetype k) const;
    // The channel rows of the enabled lines, graph by graph, line by line.
    std::vector<int> EnabledRows() const;

private:
    MeasuredLogReader reader_;
    QString path_;
    std::array<std::array<Line, kLines>, kGraphs> lines_{};
    Span span_ = Span::Day;
    qsizetype offset_ = 0;
};

} // namespace zelvanor
