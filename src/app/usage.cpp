#include "app/usage.h"

#include "tlvmnt_version.h"

namespace tlv {

std::string UsageText() {
  return R"(Usage: tlvmnt [DIRECTORY | FILE.CFG]
       tlvmnt --help | --version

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
  --help      print this text and exit; --version prints the version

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
  255  a failure; standard output gets "Error NN occurred in line 0 of
       module TLVMNT   at address XXXX:XXXX" and TALVERIN.DAT is left
       either as it was or fully rewritten

See tlvmnt(1) for the whole story.
)";
}

std::string VersionText() { return std::string("tlvmnt ") + kReleaseVersion + "\n"; }

}  // namespace tlv
