// A child process started with fork and exec, its stdout and stderr read through pipes.
// (QProcess starts children with a raw clone that ThreadSanitizer does not follow, and
// later reports races on locks it then failed to see.) One thread uses an instance.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace zelvanor::test {

class ChildProcess {
public:
    ChildProcess() = default;
    ~ChildProcess(); // kills a child still running
    ChildProcess(const ChildProcess &) = delete;
    ChildProcess &operator=(const ChildProcess &) = delete;

    bool Start(const std::string &program, const std::vector<std::string> &arguments);
    // Reads stdout until it holds count complete lines, or until bound; false on timeout or end.
    bool ReadLines(std::size_t count, std::chrono::milliseconds bound);
    const std::vector<std::string> &Lines() const { return lines_; }
    bool Signal(int signal);
    // Exit code once the child has ended normally within bound; nullopt otherwise.
    std::optional<int> WaitForExit(std::chrono::milliseconds bound);
    // Everything left on stdout and stderr; call once the child has ended.
    std::string RemainingOutput();
    std::string ErrorOutput();

private:
    std::string drain(int fd);

    pid_t pid_ = -1;
    int out_ = -1;
    int err_ = -1;
    std::string buffer_;
    std::vector<std::string> lines_;
};

} // namespace zelvanor::test
