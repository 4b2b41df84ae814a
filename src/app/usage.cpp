/*
 * Builds the help text from three raw string pieces, the middle one chosen by system, and gives
 * the Windows text CR LF line ends. The version text is built on its own. The help is put together
 * afresh at each call, and the system is fixed either by the argument or when compiling.
 */
#include "app/usage.h"

#include "tlvmnt_version.h"

namespace tlv {

namespace {

// The text up to the drive variable, then what the drive variable means on
// each system, then the rest.
constexpr const char* kBeforeDrives =
    R"(Usage: tlvmnt [-n] [-q] [--strict] [--max-drop LIMIT] [--] [DIRECTORY|FILE.CFG]
       tlvmnt -h | --help | --version

TlvMnt, Talverin Data Maintenance, reads every user name from the BBS user
file USER.BBS and drops the entries of users who no longer exist from the
verification data file TALVERIN.DAT, keeping the old file as TALVERIN.BAK.
It logs what it did to the BBS activity log and shows its progress on an
80x25 colour text screen (on a smaller window: as text lines). It needs no
input and makes one pass.

Command tail (the arguments joined by blanks, a to z upper-cased):
  DIRECTORY   DOS path of the directory that holds TALVERIN.CFG (C:\BBS)
  FILE.CFG    DOS path of the configuration file itself: any tail that
              contains ".CFG" (C:\DOOR\SITE.CFG)
  (none)      TALVERIN.CFG in the directory that TLV names, else in the
              current directory

Options (leading arguments that begin with "-"; "--" ends them):
  -n, --dry-run     show what a purge would drop and change nothing: no work
                    file, no backup, no log line; ends with "Dry run: N of M
                    entries would be purged; nothing was changed."
  -q, --quiet       the run record for unattended runs: no screen, one line
                    per dropped entry ("NAME @ FIELD") and one outcome line,
                    "Purged: ...", "Current: ...", "Dry run: ..." or
                    "Purge stopped: ..."; the files and the log as without it
  --strict          exit 4 instead of 0 when a file is not found
  --max-drop LIMIT  change nothing when the purge would drop more than LIMIT
                    entries: a count (50) or a share of the verified entries
                    (10%); shows and logs "Purge stopped: ..." and exits 3
  -h, --help        print this text and exit; --version prints the version

Environment:
  TLV               directory of TALVERIN.CFG when the tail is empty
)";

// The POSIX piece describes drive variables that map to host directories, the host root as the
// default, and TERM. The tests look for "C: is the host root /" and "TERM " in it.
constexpr const char* kPosixDrives =
    R"(  TLVMNT_DRIVE_<L>  host directory of DOS drive L: (A to Z), for example
                    TLVMNT_DRIVE_C=/srv/bbs; an unmapped letter is no drive;
                    with no such variable, C: is the host root /
  TERM              "dumb" or not set: the run as text lines, as on a
                    terminal smaller than 80x25, instead of the screen
)";

// The Windows piece has no host root and no TERM line, and the tests require both to be absent
// from the Windows text.
constexpr const char* kWindowsDrives =
    R"(  TLVMNT_DRIVE_<L>  a directory that stands for drive L: (A to Z), for
                    example TLVMNT_DRIVE_C=D:\BBSROOT; without it, drive
                    letters and current directories are the system's own
)";

// Shared by both systems. Its lines end with LF here, and all pieces must stay within 80 columns
// of printable ASCII with no trailing blanks, as the tests check.
constexpr const char* kAfterDrives =
    R"(  NO_COLOR          set and not empty: the screen is drawn without colours

Files:
  TALVERIN.CFG  configuration, read: BBSLOGFILE (the BBS log), LOGSTYLE
                (FD... selects the short log style), TLVLOG (directory
                of TALVERIN.DAT), LASTUSER (USER.BBS is in its directory)
  USER.BBS      the BBS user file, read only
  TALVERIN.DAT  verification data file, rewritten when entries are dropped
  TALVERIN.TMP  work file beside it; it becomes TALVERIN.DAT or is deleted
  TALVERIN.BAK  the previous TALVERIN.DAT, kept after entries were dropped
  BBS log       one line appended for the start, each dropped entry and
                the outcome; a line that cannot be written is skipped

Exit status:
  0    every normal end, also the stops " *  TALVERIN.CFG NOT FOUND  * ",
       " *  USER.BBS FILE NOT FOUND  * " and
       " *  TALVERIN.DAT FILE NOT FOUND  * "
  2    a bad command line (an unknown option, a bad LIMIT); nothing touched
  3    --max-drop stopped the purge; no file but the log changed
  4    with --strict: one of the three not-found stops above
  129  ended by SIGHUP, 143 by SIGTERM: 128 + the signal's number (on
       Windows Ctrl+Break or a closed console give 143); before the swap
       the work file is deleted and no file but the log changed
  255  a failure; standard output gets "Error NN occurred in line 0 of
       module TLVMNT   at address XXXX:XXXX" and TALVERIN.DAT is left
       either as it was or fully rewritten

Standard error gets one line for each stop and failure, naming the DOS
path, the host path and the reason, and one for lost log lines; it stays
empty when the run meets none of them.

See tlvmnt(1) for the whole story.
)";

// Windows programs end their lines with CR LF, so that the help reads right
// in Notepad as well as in the console.
std::string WithCrLf(const std::string& text) {
  // Each LF gets a CR before it. A CR already in the text is not looked at, so text that held CR
  // LF would come out with two CRs.
  std::string out;
  // About one extra byte for every 40 characters, for the CRs. A text with shorter lines simply
  // grows past this reservation.
  out.reserve(text.size() + text.size() / 40);
  for (const char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

}  // namespace

// Only Windows gets the CR LF conversion; the POSIX text is returned with LF alone.
std::string UsageText(HelpHost host) {
  if (host == HelpHost::Windows) {
    return WithCrLf(std::string(kBeforeDrives) + kWindowsDrives + kAfterDrives);
  }
  return std::string(kBeforeDrives) + kPosixDrives + kAfterDrives;
}

// The system is chosen when compiling: with _WIN32 defined, the Windows text.
std::string UsageText() {
#if defined(_WIN32)
  return UsageText(HelpHost::Windows);
#else
  return UsageText(HelpHost::Posix);
#endif
}

// kReleaseVersion comes from tlvmnt_version.h and follows "tlvmnt " on the first line. This text
// keeps LF line ends on every system.
std::string VersionText() {
  return std::string("tlvmnt ") + kReleaseVersion +
         "\n"
         "Copyright (c) 2026 The tlvmnt authors\n"
         "License: MIT (the file LICENSE; no warranty)\n";
}

}  // namespace tlv
