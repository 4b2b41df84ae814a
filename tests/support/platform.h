// What a test needs of the system it runs on, for the tests that also run in
// the Windows build: POSIX calls (fork, permission bits, owners, fifos,
// symbolic links without privileges) and host names that differ only in case
// exist on POSIX systems alone.
#pragma once

#include <gtest/gtest.h>

#ifdef _WIN32
// Ends the test as skipped on Windows, saying what it needs.
#define TLVMNT_POSIX_ONLY(what) GTEST_SKIP() << "needs " << (what) << ", which Windows has not"
#else
#define TLVMNT_POSIX_ONLY(what) static_cast<void>(what)
#endif
