#include "app/usage.h"

#include "tlvmnt_version.h"

namespace tlv {

std::string UsageText() {
  return R"(Usage: tlvmnt [-n | --dry-run] [--max-drop LIMIT] [--] [DIRECTORY | FILE.CFG]
       tlvmnt -h | --help | --version

TlvMnt, Talverin Data Maintenance, reads every user name from the BBS user
file USER.BBS and drops the entries of users who no longer exist from the
verification data file TALVERIN.DAT, keeping the old file as TALVERIN.BAK.
It logs what it did to the BBS activity log and shows its progress on an
80x25 colour text screen. It needs no input and makes one pass.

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
  --max-drop LIMIT  change nothing when the purge would drop more than LIMIT
                    entries: a count (50) or a share of the verified entries
                    (10%); shows and logs "Purge stopped: ..." and exits 3
  -h, --help        print this text and exit; --version prints the version

Environment:
  TLV               directory of TALVERIN.CFG when the tail is empty
  TLVMNT_DRIVE_<L>  host directory of DOS drive L: (A to Z), for example
                    TLVMNT_DRIVE_C=/srv/bbs; an unmapped letter is no drive;
                    with no such variable, C: is the host root /
  NO_COLOR          set and not empty: the screen is drawn without colours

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
  129  ended by SIGHUP, 143 by SIGTERM (on Windows Ctrl+Break or a closed
       console): 128 + the signal's number; before the swap the work file
       is deleted and no file but the log changed
  255  a failure; standard output gets "Error NN occurred in line 0 of
       module TLVMNT   at address XXXX:XXXX" and TALVERIN.DAT is left
       either as it was or fully rewritten

Standard error gets one line for each stop and failure, naming the DOS
path, the host path and the reason, and one for lost log lines; it stays
empty when the run meets none of them.

See tlvmnt(1) for the whole story.
)";
}

std::string VersionText() { return std::string("tlvmnt ") + kReleaseVersion + "\n"; }

}  // namespace tlv
