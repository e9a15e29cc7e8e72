// A child process started with fork and exec, its stdout and stderr read through pipes.
// (QProcess starts children with a raw clone that ThreadSanitizer does not follow, and
// later reports races on locks it then failed to see.) One thread uses an instance.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace zelvanor::test {

// How the child differs from this process besides its arguments.
struct ChildOptions {
    bool stderrOnTerminal = false;              // stderr a pseudo-terminal (isatty), read as usual
    std::optional<std::uint64_t> fileSizeLimit; // RLIMIT_FSIZE in bytes
    std::vector<std::string> unsetEnvironment;  // variables the child does not inherit
    std::vector<std::string> setEnvironment;    // "NAME=value", replacing an inherited one
};

class ChildProcess {
public:
    ChildProcess() = default;
    ~ChildProcess(); // kills a child still running
    ChildProcess(const ChildProcess &) = delete;
    ChildProcess &operator=(const ChildProcess &) = delete;

    // Starting again first ends and forgets the former child, its output included.
    bool Start(const std::string &program, const std::vector<std::string> &arguments, const ChildOptions &options = {});
    // Reads stdout until it holds count complete lines, or until bound; false on timeout or end.
    bool ReadLines(std::size_t count, std::chrono::milliseconds bound);
    const std::vector<std::string> &Lines() const { return lines_; }
    // Reads stderr until what was read holds text, or until bound; false on timeout or end.
    bool WaitForErrorText(const std::string &text, std::chrono::milliseconds bound);
    bool Signal(int signal);
    // Exit code once the child has ended normally within bound; nullopt otherwise.
    std::optional<int> WaitForExit(std::chrono::milliseconds bound);
    // Everything left on stdout, and all of stderr; call once the child has ended.
    std::string RemainingOutput();
    std::string ErrorOutput();

private:
    void release();
    std::string drain(int fd);

    pid_t pid_ = -1;
    int out_ = -1;
    int err_ = -1;
    std::string buffer_;
    std::string errors_; // stderr read so far
    std::vector<std::string> lines_;
};

} // namespace zelvanor::test
