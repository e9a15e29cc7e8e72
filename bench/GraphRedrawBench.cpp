// One full redraw of the main window's graphs: 25 enabled lines of 3500 samples each are
// copied from the model under its lock, handed to the charts and painted (the queued
// replots and the window's paint run in the measured time). The copy alone is measured
// beside it. Runs on the offscreen platform.
#include "supervisor/Supervisor.h"
#include "support/SupervisorProbe.h"
#include "ui/GraphPanel.h"
#include "ui/MainWindow.h"

#include <QApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <qcustomplot.h>

#include <memory>
#include <random>
#include <vector>

using namespace zelvanor;

namespace {

constexpr int kLines = DisplaySettings::kGraphs * DisplaySettings::kLines;

// 25 set values with random-walk histories, every line of every graph bound to one.
struct Scene {
    QTemporaryDir dir;
    std::unique_ptr<Supervisor> supervisor;
    std::unique_ptr<MainWindow> window;

    Scene()
    {
        SupervisorOptions options;
        options.programDir = dir.path();
        supervisor = std::make_unique<Supervisor>(options);
        std::mt19937 random(7);
        std::normal_distribution<double> step(0.0, 0.3);
        std::vector<SystemModel::SetValueEntry> entries(kLines);
        for (int i = 0; i < kLines; ++i) {
            double v = 20 + i;
            for (int p = 0; p < kHistoryLength; ++p) {
                v += step(random);
                entries[i].value.dayValue = v;
                entries[i].value.Sample();
            }
        }
        test::SupervisorProbe::System(*supervisor).ReplaceSetValues(std::move(entries));
        DisplaySettings &display = supervisor->Display();
        for (int g = 0; g < DisplaySettings::kGraphs; ++g)
            for (int j = 0; j < DisplaySettings::kLines; ++j)
                display.graphs[g][j] = {true, static_cast<std::uint16_t>(kFirstSetValueAddress + g * 5 + j)};
        window = std::make_unique<MainWindow>(*supervisor);
        window->show();
        QCoreApplication::processEvents();
    }
};

// Made by main once the application exists, and gone before it ends.
Scene *theScene = nullptr;

Scene &scene()
{
    return *theScene;
}

void BM_FullRedraw(benchmark::State &state)
{
    Scene &s = scene();
    for (auto _ : state) {
        s.window->RedrawGraphs();
        QCoreApplication::processEvents(); // the queued replots and the paint
    }
    state.counters["points"] = kLines * kHistoryLength;
}
BENCHMARK(BM_FullRedraw)->Unit(benchmark::kMillisecond);

void BM_ReplotOnly(benchmark::State &state)
{
    Scene &s = scene();
    s.window->RedrawGraphs();
    QCoreApplication::processEvents();
    for (auto _ : state) {
        for (int g = 0; g < DisplaySettings::kGraphs; ++g)
            s.window->Graph(g)->Chart()->replot(QCustomPlot::rpImmediateRefresh);
    }
}
BENCHMARK(BM_ReplotOnly)->Unit(benchmark::kMillisecond);

void BM_HistoryCopyOnly(benchmark::State &state)
{
    Scene &s = scene();
    std::vector<std::uint16_t> addresses(static_cast<std::size_t>(kLines));
    for (int i = 0; i < kLines; ++i)
        addresses[static_cast<std::size_t>(i)] = static_cast<std::uint16_t>(kFirstSetValueAddress + i);
    HistorySnapshot snapshot;
    for (auto _ : state) {
        s.supervisor->CopyHistories(addresses, snapshot);
        benchmark::DoNotOptimize(snapshot.samples.data());
    }
}
BENCHMARK(BM_HistoryCopyOnly)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    {
        Scene s;
        theScene = &s;
        benchmark::RunSpecifiedBenchmarks();
        theScene = nullptr;
    }
    benchmark::Shutdown();
    return 0;
}
