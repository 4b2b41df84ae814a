// Running the built program as a process: standard input from /dev/null,
// standard output to a file (stream mode), a chosen environment; waiting for
// it with a time limit and its resource usage.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace tlv::process {

// Starts `binary` with `arguments` and exactly `environment`; standard error
// into `stderrPath` when one is given, else the test's own.
inline pid_t Spawn(const std::string& binary, const std::vector<std::string>& arguments,
                   const std::vector<std::string>& environment, const std::string& stdoutPath,
                   const std::string& stderrPath = "") {
  std::vector<std::string> argStrings = {binary};
  argStrings.insert(argStrings.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& a : argStrings) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> envStrings = environment;
  std::vector<char*> envp;
  for (std::string& e : envStrings) envp.push_back(e.data());
  envp.push_back(nullptr);

  const pid_t pid = fork();
  if (pid == 0) {
    const int in = open("/dev/null", O_RDONLY);
    const int out = open(stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0) _exit(126);
    dup2(in, 0);
    dup2(out, 1);
    if (!stderrPath.empty()) {
      const int err = open(stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (err < 0) _exit(126);
      dup2(err, 2);
      close(err);
    }
    close(in);
    close(out);
    execve(binary.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  return pid;
}

struct Ended {
  int status = -1;  // exit status, 128 + signal, or -1 when it had to be killed
  long maxResidentKb = 0;
  double seconds = 0;
};

// Waits up to `limit`; a process still running then is killed (-1).
inline Ended Wait(pid_t pid, std::chrono::milliseconds limit) {
  Ended ended;
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    int status = 0;
    rusage usage{};
    const pid_t done = wait4(pid, &status, WNOHANG, &usage);
    if (done == pid) {
      ended.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      ended.maxResidentKb = usage.ru_maxrss;
      break;
    }
    if (std::chrono::steady_clock::now() - start > limit) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      ended.status = -1;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ended.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return ended;
}

}  // namespace tlv::process
