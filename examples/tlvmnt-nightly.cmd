@echo off
rem tlvmnt-nightly.cmd: the nightly purge for Task Scheduler.
rem
rem Unpack tlvmnt.exe and this file into C:\BBS (where TALVERIN.CFG is), then
rem register it once from a command prompt run as the BBS account:
rem   schtasks /Create /TN "tlvmnt nightly" /SC DAILY /ST 04:30 /TR "C:\BBS\tlvmnt-nightly.cmd"
rem
rem Task Scheduler starts tasks in C:\Windows\System32: the script goes to
rem C:\BBS itself and names the configuration directory on the command line.
rem The run record (one line per dropped entry and one outcome line) and any
rem stop or failure are appended to C:\BBS\TLVMNT.REC. The task's Last Run
rem Result is the exit status: 0 done, 3 over the --max-drop limit, 4 a file
rem not found (--strict), 255 a failure. "%%" is the batch file's "%".
setlocal
cd /d C:\BBS
"C:\BBS\tlvmnt.exe" -q --strict --max-drop 10%% C:\BBS >> C:\BBS\TLVMNT.REC 2>&1
exit /b %ERRORLEVEL%
