// Running the built program as a process: standard input from the null
// device, standard output to a file (stream mode), a chosen environment;
// waiting for it with a time limit and its resource usage. RunToEnd works on
// both systems; Spawn and Wait, for the tests that signal the program, on
// POSIX only.
#pragma once

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// The DOS layer has functions of these names.
#undef DeleteFile
#undef FindFirstFile
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace tlv::process {

struct Ended {
  int status = -1;  // exit status, 128 + signal, or -1 when it had to be killed
  long maxResidentKb = 0;
  double seconds = 0;
};

#ifdef _WIN32

// `name` in the directory of this test program: the built program lies
// beside it.
inline std::string BesideThisProgram(const std::string& name) {
  wchar_t own[MAX_PATH] = {};
  const DWORD size = ::GetModuleFileNameW(nullptr, own, MAX_PATH);
  std::string path(own, own + size);  // the build's paths are ASCII
  const std::size_t slash = path.find_last_of("\\/");
  return path.substr(0, slash + 1) + name;
}

// One argument as the C runtime of the child splits the command line again.
inline std::wstring QuotedArgument(const std::string& argument) {
  std::wstring quoted = L"\"";
  std::size_t backslashes = 0;
  for (const char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') backslashes = backslashes * 2 + 1;
    quoted.append(backslashes, L'\\');
    backslashes = 0;
    quoted += static_cast<wchar_t>(static_cast<unsigned char>(c));
  }
  quoted.append(backslashes * 2, L'\\');
  return quoted + L"\"";
}

inline HANDLE InheritableFile(const std::string& path, bool write) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  const std::wstring name(path.begin(), path.end());
  return ::CreateFileW(name.c_str(), write ? GENERIC_WRITE : GENERIC_READ,
                       FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                       write ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

#endif

#ifndef _WIN32

// Starts `binary` with `arguments` and exactly `environment`; standard error
// into `stderrPath` when one is given, else the test's own; in `directory`
// when one is given, else in the test's own.
inline pid_t Spawn(const std::string& binary, const std::vector<std::string>& arguments,
                   const std::vector<std::string>& environment, const std::string& stdoutPath,
                   const std::string& stderrPath = "", const std::string& directory = "") {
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
    if (in < 0 || out < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0) _exit(126);
    if (!stderrPath.empty()) {
      const int err = open(stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (err < 0 || dup2(err, 2) < 0) _exit(126);
      close(err);
    }
    if (!directory.empty() && chdir(directory.c_str()) != 0) _exit(126);
    close(in);
    close(out);
    execve(binary.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  return pid;
}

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
    if (done < 0 && errno != EINTR) break;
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

#endif

// Runs `binary` with `arguments` in `directory` ("": this one) with exactly
// `environment`, standard input from the null device, standard output into
// `stdoutPath` and standard error into `stderrPath` ("": the test's own);
// waits up to `limit` and kills it then (-1).
inline Ended RunToEnd(const std::string& binary, const std::vector<std::string>& arguments,
                      const std::vector<std::string>& environment, const std::string& directory,
                      const std::string& stdoutPath, const std::string& stderrPath = "",
                      std::chrono::milliseconds limit = std::chrono::minutes(2)) {
  Ended ended;
  const auto start = std::chrono::steady_clock::now();
#ifdef _WIN32
  std::wstring command = QuotedArgument(binary);
  for (const std::string& a : arguments) command += L" " + QuotedArgument(a);
  std::wstring block;
  for (const std::string& e : environment) {
    block.append(e.begin(), e.end());
    block += L'\0';
  }
  block += L'\0';
  HANDLE in = InheritableFile("NUL", false);
  HANDLE out = InheritableFile(stdoutPath, true);
  HANDLE err =
      stderrPath.empty() ? ::GetStdHandle(STD_ERROR_HANDLE) : InheritableFile(stderrPath, true);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in;
  startup.hStdOutput = out;
  startup.hStdError = err;
  PROCESS_INFORMATION child{};
  const std::wstring where(directory.begin(), directory.end());
  const std::wstring program(binary.begin(), binary.end());
  if (::CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, TRUE,
                       CREATE_UNICODE_ENVIRONMENT, block.data(),
                       directory.empty() ? nullptr : where.c_str(), &startup, &child)) {
    const auto millis = static_cast<DWORD>(limit.count());
    if (::WaitForSingleObject(child.hProcess, millis) == WAIT_OBJECT_0) {
      DWORD status = 0;
      ::GetExitCodeProcess(child.hProcess, &status);
      ended.status = static_cast<int>(status);
    } else {
      ::TerminateProcess(child.hProcess, 1);
      ::WaitForSingleObject(child.hProcess, INFINITE);
    }
    ::CloseHandle(child.hThread);
    ::CloseHandle(child.hProcess);
  }
  ::CloseHandle(in);
  ::CloseHandle(out);
  if (!stderrPath.empty()) ::CloseHandle(err);
#else
  const pid_t pid = Spawn(binary, arguments, environment, stdoutPath, stderrPath, directory);
  if (pid < 0) return ended;
  ended = Wait(pid, limit);
#endif
  ended.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return ended;
}

}  // namespace tlv::process
