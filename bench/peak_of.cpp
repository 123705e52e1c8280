// Runs a program and tells its peak resident memory: `vandrel_bench_peak FD
// PROGRAM ARGS...` writes the child's ru_maxrss in kB and its wait status to
// file descriptor FD. A process forked from the benchmark itself would count
// the benchmark's own pages, inherited through fork, as the child's peak;
// forked from this small one, the child's peak is its own.

#include <sys/resource.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s FD PROGRAM [ARGS...]\n", argv[0]);
        return 2;
    }
    const int report = std::atoi(argv[1]);
    ::fcntl(report, F_SETFD, FD_CLOEXEC);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::execvp(argv[2], argv + 2);
        ::_exit(127);
    }
    int status = 0;
    struct rusage usage { };
    ::wait4(pid, &status, 0, &usage);
    const std::string line = std::to_string(usage.ru_maxrss) + " " + std::to_string(status) + "\n";
    [[maybe_unused]] const auto n = ::write(report, line.data(), line.size());
    return 0;
}
