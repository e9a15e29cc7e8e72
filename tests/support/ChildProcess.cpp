/*
 * Runs a program as a child process, sends its stdout to a pipe and its stderr to a pipe or a
 * pseudo-terminal, and lets a test read that output with time bounds, signal the child and wait
 * for it to exit. Start builds argv and the environment before forking, and the parent keeps only
 * the read ends. ReadLines splits stdout into lines_, keeping any unfinished line in buffer_.
 * WaitForErrorText collects stderr in errors_. release kills and reaps any child, closes both
 * descriptors and clears all three buffers; the destructor and Start both call it, so one object
 * can be started again.
 */
#include "support/ChildProcess.h"

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char **environ;

namespace zelvanor::test {

namespace {

std::string NameOf(const std::string &entry)
{
    // For "PATH=/bin", find returns 4 and the result is "PATH". An entry with no '=' gets npos and
    // is returned whole.
    return entry.substr(0, entry.find('='));
}

// This process's environment with the options' changes, built before the fork: the child
// only calls what is safe between fork and exec.
std::vector<std::string> ChildEnvironment(const ChildOptions &options)
{
    // The names of set variables are dropped as well, so a set value replaces the inherited one
    // instead of appearing twice.
    std::vector<std::string> dropped = options.unsetEnvironment;
    for (const auto &e : options.setEnvironment)
        dropped.push_back(NameOf(e));
    std::vector<std::string> env;
    for (char **e = environ; *e != nullptr; ++e) {
        if (std::find(dropped.begin(), dropped.end(), NameOf(*e)) == dropped.end())
            env.emplace_back(*e);
    }
    env.insert(env.end(), options.setEnvironment.begin(), options.setEnvironment.end());
    return env;
}

} // namespace

ChildProcess::~ChildProcess()
{
    release();
}

void ChildProcess::release()
{
    // SIGKILL is followed by a blocking waitpid, so the child is reaped and not left as a zombie.
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    for (int *fd : {&out_, &err_}) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
    buffer_.clear();
    errors_.clear();
    lines_.clear();
}

bool ChildProcess::Start(const std::string &program, const std::vector<std::string> &arguments,
                         const ChildOptions &options)
{
    // A second start must not answer with the lines of the first child (a restarted
    // simulator announces a new port).
    release();
    int out[2];
    int err[2];
    // O_CLOEXEC keeps these ends out of the exec'd program. dup2 in the child makes copies without
    // that flag, so stdout and stderr stay open after exec.
    if (::pipe2(out, O_CLOEXEC) != 0)
        return false;
    if (options.stderrOnTerminal) {
        // A pseudo-terminal makes the child see a terminal on stderr. Both ends get close-on-exec
        // just like the pipe ends.
        if (::openpty(&err[0], &err[1], nullptr, nullptr, nullptr) != 0)
            return false;
        ::fcntl(err[0], F_SETFD, FD_CLOEXEC);
        ::fcntl(err[1], F_SETFD, FD_CLOEXEC);
    } else if (::pipe2(err, O_CLOEXEC) != 0) {
        return false;
    }
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(program.c_str()));
    for (const auto &a : arguments)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    // The environment strings are built here because after fork the child only calls dup2,
    // setrlimit, execve and _exit.
    const std::vector<std::string> environment = ChildEnvironment(options);
    std::vector<char *> envp;
    envp.reserve(environment.size() + 1);
    for (const auto &e : environment)
        envp.push_back(const_cast<char *>(e.c_str()));
    envp.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::dup2(err[1], STDERR_FILENO);
        if (options.fileSizeLimit) {
            // The limit sets both the soft and the hard file size limit to the same value.
            const rlimit limit{*options.fileSizeLimit, *options.fileSizeLimit};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        }
        ::execve(program.c_str(), argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    out_ = out[0];
    err_ = err[0];
    return pid_ > 0;
}

// lines_ keeps every line since Start, and nothing is consumed, so count is a total. If the child
// writes "a\nb", lines_ holds "a" and buffer_ holds "b" until the next newline.
bool ChildProcess::ReadLines(std::size_t count, std::chrono::milliseconds bound)
{
    const auto end = std::chrono::steady_clock::now() + bound;
    while (lines_.size() < count) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd p{out_, POLLIN, 0};
        // A timeout or an interrupted poll loops back, and the time left is worked out again.
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0)
            continue;
        char chunk[256];
        const ssize_t n = ::read(out_, chunk, sizeof chunk);
        // A read of 0 means end of file, so no more lines can arrive.
        if (n <= 0)
            return false;
        buffer_.append(chunk, static_cast<std::size_t>(n));
        for (auto nl = buffer_.find('\n'); nl != std::string::npos; nl = buffer_.find('\n')) {
            lines_.push_back(buffer_.substr(0, nl));
            buffer_.erase(0, nl + 1);
        }
    }
    return true;
}

bool ChildProcess::WaitForErrorText(const std::string &text, std::chrono::milliseconds bound)
{
    const auto end = std::chrono::steady_clock::now() + bound;
    // The search covers all stderr gathered so far, including text read by earlier calls.
    while (errors_.find(text) == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd p{err_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0)
            continue;
        char chunk[256];
        const ssize_t n = ::read(err_, chunk, sizeof chunk);
        if (n <= 0)
            return false;
        errors_.append(chunk, static_cast<std::size_t>(n));
    }
    return true;
}

bool ChildProcess::Signal(int signal)
{
    return pid_ > 0 && ::kill(pid_, signal) == 0;
}

std::optional<int> ChildProcess::WaitForExit(std::chrono::milliseconds bound)
{
    const auto end = std::chrono::steady_clock::now() + bound;
    while (pid_ > 0) {
        int status = 0;
        // WNOHANG lets the loop give up at the bound. It polls every 5 ms.
        const pid_t r = ::waitpid(pid_, &status, WNOHANG);
        if (r == pid_) {
            // pid_ is cleared once the child is reaped. A death by signal gives nullopt. On
            // timeout pid_ is kept, so release can still kill the child.
            pid_ = -1;
            if (WIFEXITED(status))
                return WEXITSTATUS(status);
            return std::nullopt;
        }
        if (r < 0 || std::chrono::steady_clock::now() > end)
            return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return std::nullopt;
}

std::string ChildProcess::drain(int fd)
{
    std::string all;
    char chunk[256];
    // drain reads until end of file, so on a pipe whose writer is still open it blocks until the
    // child closes its end.
    for (ssize_t n; (n = ::read(fd, chunk, sizeof chunk)) > 0;)
        all.append(chunk, static_cast<std::size_t>(n));
    return all;
}

std::string ChildProcess::RemainingOutput()
{
    // buffer_ holds the last line that had no newline, and the text read here follows it.
    return buffer_ + drain(out_);
}

std::string ChildProcess::ErrorOutput()
{
    // The drained text is kept in errors_, so later calls return all of stderr again.
    errors_ += drain(err_);
    return errors_;
}

} // namespace zelvanor::test
