// The host and the terminal of this process, on whichever system it runs:
// the POSIX host (posix_host.cpp, posix_terminal.cpp) or the Windows host
// (windows_host.cpp, windows_terminal.cpp); the build compiles one pair.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/host.h"
#include "host/terminal.h"

namespace tlv {

// The host of this process, whose Arguments() are `arguments`.
std::unique_ptr<Host> MakeRealHost(std::vector<std::string> arguments);
// One such host without arguments, for the program's tools and tests.
Host& RealHost();

// The process's own terminal: standard output and input, the console for
// the prompt's key, and the interrupt keys.
Terminal& RealTerminal();

// The program's arguments after its name, as the system gives them (argv on
// POSIX; on Windows the UTF-16 command line, in the host's bytes).
std::vector<std::string> ProgramArguments(int argc, char** argv);

// Makes the C library's standard output and error (the help, the version, a
// refused command line) pass their bytes unchanged, as POSIX does; Windows'
// C library would turn "\n" into "\r\n".
void UseBinaryStandardStreams();

// What a C library error number (errno) is in the seam's terms.
HostError HostErrorFromErrno(int error);

}  // namespace tlv
