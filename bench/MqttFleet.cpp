// A fleet estimate: how many buildings one mosquitto on this machine takes at one state per
// minute. Starts a broker, one subscriber that reads everything (as Home Assistant or
// Telegraf would), and N publisher processes, each the MqttPublisher with a building of 150
// power modules, 150 room units and 50 set values, publishing one whole cycle every
// PERIOD seconds (faster than once a minute, to load the broker in a short run). The broker's
// CPU time per building cycle gives how many buildings one core of this machine carries.
//
//   bench_MqttFleet [--processes N] [--period SECONDS] [--seconds RUN]
//   bench_MqttFleet --member PORT ID PERIOD        (one building; started by the above)
#include "publish/MqttMessageBuilder.h"
#include "publish/MqttPublisher.h"

#include <QCoreApplication>
#include <QLoggingCategory>

#include <mosquitto.h>

#include <QString>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <netinet/in.h>
#include <random>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// The process environment, handed unchanged to the broker and to every member through posix_spawn.
extern char **environ;

using namespace zelvanor;
using Clock = std::chrono::steady_clock;

namespace {

// Builds the snapshot of one building, 300 modules and 50 set values, which is the 350 used as
// statesPerCycle in Fleet. Indices 0 to 149 are power modules with serials 300 to 449. Indices 150
// to 299 are room units with serials 16534 to 16683, because 16384 is added to i itself. Module
// bases step by 32: module 0 has base 32, so its channel 3 sits at address 35. Channel 15 is
// skipped, which only affects power modules, leaving them 21 channels against 8 per room unit.
// Each call draws new values from the shared generator, so every cycle carries changed readings.
BuildingSnapshot FleetBuilding(int id, std::mt19937 &random)
{
    std::uniform_int_distribution<int> tenths(-200, 900);
    BuildingSnapshot b;
    for (int i = 0; i < 300; ++i) {
        ModuleSnapshot m;
        m.kind = i < 150 ? DeviceKind::PowerModule : DeviceKind::RoomUnit;
        m.serial = static_cast<std::uint16_t>(i < 150 ? 300 + i : 16384 + i);
        m.base = static_cast<std::uint16_t>((i + 1) * 32);
        m.name = QStringLiteral("Budova %1 modul %2").arg(id).arg(i);
        const int channels = m.kind == DeviceKind::PowerModule ? 22 : 8;
        for (int c = 1; c <= channels; ++c) {
            if (c == 15)
                continue;
            m.channels.push_back(
                {c, static_cast<std::uint16_t>(m.base + c), QStringLiteral("Kanál %1").arg(c), tenths(random) / 10.0});
        }
        b.modules.push_back(std::move(m));
    }
    for (int i = 0; i < 50; ++i)
        b.setValues.push_back(
            {i, static_cast<std::uint16_t>(64100 + i), QStringLiteral("W%1").arg(i), 21.5, 18, 21.5, false});
    return b;
}

// One building as its own process. The generator is seeded with the id, so buildings differ from
// each other but repeat from run to run.
int Member(int port, int id, double period)
{
    MqttSettings s;
    s.enabled = true;
    s.host = QStringLiteral("127.0.0.1");
    s.port = static_cast<std::uint16_t>(port);
    s.clientId = QStringLiteral("fleet-%1").arg(id);
    s.baseTopic = QStringLiteral("zelvanor/building-%1").arg(id);
    MqttPublisher publisher(s);
    publisher.Start();
    std::mt19937 random(static_cast<unsigned>(id));
    auto next = Clock::now();
    // Ends when the parent closes our standard input.
    const int flags = fcntl(0, F_GETFL);
    // With standard input non-blocking, read returns -1 while the parent still holds the pipe open
    // and 0 only once the parent closes its end. Only the 0 ends the loop.
    fcntl(0, F_SETFL, flags | O_NONBLOCK);
    while (true) {
        publisher.OfferSnapshot(FleetBuilding(id, random));
        // A building that fell behind (a loaded machine) does not catch up in a burst.
        next = std::max(next + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(period)),
                        Clock::now());
        // With a period of 1 s, a cycle that finishes 3 s late sets next to now and offers one
        // snapshot, not three in a row.
        std::this_thread::sleep_until(next);
        char c;
        if (::read(0, &c, 1) == 0)
            break;
    }
    // The counters are read before Stop and printed to standard output, since the parent sends
    // standard error to /dev/null.
    const MqttStatus status = publisher.Status();
    publisher.Stop();
    std::printf("member %d sent %llu dropped %llu\n", id, static_cast<unsigned long long>(status.sent),
                static_cast<unsigned long long>(status.dropped));
    return 0;
}

// The process name in /proc/PID/stat is in parentheses and may contain spaces, so splitting starts
// two characters after the last ')'. Splitting there makes field 3 index 0.
double CpuSeconds(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const auto close = line.rfind(')');
    std::vector<std::string> fields;
    std::string field;
    for (char c : line.substr(close + 2)) {
        if (c == ' ') {
            fields.push_back(field);
            field.clear();
        } else {
            field += c;
        }
    }
    // utime and stime are fields 14 and 15 of the line, 12 and 13 after the name.
    return (std::stod(fields[11]) + std::stod(fields[12])) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Binding to port 0 on loopback lets the kernel choose a free port, which is read back and
// released. The broker takes it only later, so the port is free only at the moment of the check.
// Returns 0 if bind or getsockname fails.
int FreePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &length) == 0)
        port = ntohs(a.sin_port);
    ::close(fd);
    return port;
}

// Reached by the watcher's callbacks through the userdata pointer. The fields are atomic because
// mosquitto_loop_start runs those callbacks on its own thread while Fleet reads them.
struct Counter {
    std::atomic<std::uint64_t> messages{0}; // states only
    std::atomic<std::uint64_t> bytes{0};
    std::atomic<std::uint64_t> configs{0};
    std::atomic<std::uint64_t> probe{0}; // states of one module of building 0: a check on the rate
};

int Fleet(const char *self, int processes, double period, double seconds)
{
    const int port = FreePort();
    const std::string portText = std::to_string(port);
    char *const brokerArgs[] = {const_cast<char *>("/usr/sbin/mosquitto"), const_cast<char *>("-p"),
                                const_cast<char *>(portText.c_str()), nullptr};
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    // The broker's standard error goes to /dev/null.
    posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
    pid_t broker = -1;
    if (posix_spawn(&broker, brokerArgs[0], &quiet, nullptr, brokerArgs, environ) != 0) {
        std::fprintf(stderr, "mosquitto did not start\n");
        return 1;
    }
    mosquitto_lib_init();
    Counter counter;
    mosquitto *watcher = mosquitto_new(nullptr, true, &counter);
    // The callbacks capture nothing, so they convert to plain function pointers, and all state
    // goes through userdata. Subscribing inside the connect callback renews the subscriptions on
    // every connect.
    mosquitto_connect_callback_set(watcher, [](mosquitto *m, void *, int) {
        mosquitto_subscribe(m, nullptr, "zelvanor/#", 0);
        mosquitto_subscribe(m, nullptr, "homeassistant/#", 0);
    });
    mosquitto_message_callback_set(watcher, [](mosquitto *, void *c, const mosquitto_message *m) {
        auto *counter = static_cast<Counter *>(c);
        // Discovery messages are recognised by their topic prefix, and states by any other topic
        // containing "/state". Other messages are ignored, and bytes counts state payloads only.
        if (std::strncmp(m->topic, "homeassistant/", 14) == 0) {
            counter->configs++;
        } else if (std::strstr(m->topic, "/state") != nullptr) {
            counter->messages++;
            if (std::strcmp(m->topic, "zelvanor/building-0/module/300/state") == 0)
                counter->probe++;
            counter->bytes += static_cast<std::uint64_t>(m->payloadlen);
        }
    });
    // The broker is up when the subscriber gets in.
    const auto until = Clock::now() + std::chrono::seconds(20);
    // Retries every 20 ms for up to 20 s while the broker starts.
    while (mosquitto_connect(watcher, "127.0.0.1", port, 60) != MOSQ_ERR_SUCCESS) {
        if (Clock::now() > until) {
            std::fprintf(stderr, "the broker on port %d does not answer\n", port);
            return 1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    mosquitto_loop_start(watcher);

    std::vector<pid_t> members;
    std::vector<int> pipes;
    // Each member gets a pipe. The read end becomes its standard input, and the child closes the
    // write end. The parent keeps the write end, and closing it later is the stop signal.
    for (int i = 0; i < processes; ++i) {
        int p[2];
        if (::pipe(p) != 0)
            return 1;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, p[0], 0);
        posix_spawn_file_actions_addclose(&actions, p[1]);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        const std::string id = std::to_string(i);
        const std::string periodText = std::to_string(period);
        char *const args[] = {const_cast<char *>(self),
                              const_cast<char *>("--member"),
                              const_cast<char *>(portText.c_str()),
                              const_cast<char *>(id.c_str()),
                              const_cast<char *>(periodText.c_str()),
                              nullptr};
        pid_t pid = -1;
        posix_spawn(&pid, self, &actions, nullptr, args, environ);
        ::close(p[0]);
        members.push_back(pid);
        pipes.push_back(p[1]);
    }
    // Every building connects and sends its discovery first; the steady stretch follows.
    std::mt19937 random(0);
    // Counts the discovery configs of one building from building 0's modules. The wait below
    // multiplies that by the number of processes and stops once all have arrived or after 300 s.
    const MqttMessageBuilder builder(QStringLiteral("zelvanor/building-0"), QStringLiteral("homeassistant"));
    std::uint64_t configsPerBuilding = 0;
    for (const ModuleSnapshot &m : FleetBuilding(0, random).modules)
        configsPerBuilding += builder.DiscoveryConfigs(m).size();
    const auto discoveryEnd = Clock::now() + std::chrono::seconds(300);
    while (counter.configs < configsPerBuilding * static_cast<std::uint64_t>(processes) && Clock::now() < discoveryEnd)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::this_thread::sleep_for(std::chrono::duration<double>(period)); // the queues of the start drain
    // Baselines are taken just before the stretch, so the differences after the sleep cover only
    // the steady period.
    const double cpu0 = CpuSeconds(broker);
    const std::uint64_t messages0 = counter.messages;
    const std::uint64_t bytes0 = counter.bytes;
    const std::uint64_t probe0 = counter.probe;
    const auto t0 = Clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
    const double cpu = CpuSeconds(broker) - cpu0;
    const double messages = static_cast<double>(counter.messages - messages0);
    const double bytes = static_cast<double>(counter.bytes - bytes0);
    const double probe = static_cast<double>(counter.probe - probe0);

    // Closing the write ends gives each member end of file. The members are reaped before the
    // broker gets SIGTERM.
    for (int fd : pipes)
        ::close(fd);
    for (pid_t pid : members)
        ::waitpid(pid, nullptr, 0);
    mosquitto_disconnect(watcher);
    mosquitto_loop_stop(watcher, false);
    ::kill(broker, SIGTERM);
    ::waitpid(broker, nullptr, 0);

    // Example: 20 publishers at 1 s over 10 s deliver 70 000 states, which is 200 cycles. At 0.5 s
    // of broker CPU time that is 2.5 ms per cycle, so the estimate prints 24 000 buildings, or 12
    // 000 at half load.
    const double statesPerCycle = 350;
    const double cycles = messages / statesPerCycle;
    const double cpuPerCycle = cycles > 0 ? cpu / cycles : 0;
    std::printf("publishers %d, one cycle every %.2f s each, measured %.1f s\n", processes, period, wall);
    std::printf("delivered to the subscriber: %.0f states/s (%.0f expected), %.2f MB/s payload\n", messages / wall,
                processes * statesPerCycle / period, bytes / wall / 1e6);
    std::printf("one building's cycles in the stretch: %.0f (%.1f expected)\n", probe, wall / period);
    std::printf("broker CPU: %.1f %% of one core, %.2f ms per building cycle (350 states in, 350 out)\n",
                100 * cpu / wall, 1000 * cpuPerCycle);
    if (cpuPerCycle > 0)
        std::printf("estimate: one core of this broker carries %.0f buildings at one cycle per minute "
                    "(%.0f at 50 %% load)\n",
                    60.0 / cpuPerCycle, 30.0 / cpuPerCycle);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("zelvanor.*=false"));
    // Member mode needs exactly five arguments with --member first. Any other call is read as flag
    // and value pairs. Unknown flags and a trailing odd argument are ignored, and the defaults are
    // 20 processes, 1 s and 10 s.
    if (argc == 5 && std::strcmp(argv[1], "--member") == 0)
        return Member(std::atoi(argv[2]), std::atoi(argv[3]), std::atof(argv[4]));
    int processes = 20;
    double period = 1.0;
    double seconds = 10;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--processes") == 0)
            processes = std::atoi(argv[i + 1]);
        else if (std::strcmp(argv[i], "--period") == 0)
            period = std::atof(argv[i + 1]);
        else if (std::strcmp(argv[i], "--seconds") == 0)
            seconds = std::atof(argv[i + 1]);
    }
    return Fleet(argv[0], processes, period, seconds);
}
