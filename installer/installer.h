// Installer mode: after a completed unzip the builder's command (a program inside
// the unzipped tree and its arguments) is started from the unzip folder and waited
// for, and its exit code becomes the self-extractor's. In temporary mode the files
// go to a new folder under the temporary folder, removed when the wait is over.
// Everything here needs SFXF_INSTALLER; without it nothing changes.
#pragma once

// Arguments for the program: when the self-extractor carries a command, the tail
// is cut at its first word "--" outside double quotes, and what follows is kept to
// be passed on. Start-up calls it before it reads anything else from the tail.
void takePassedArguments(char* commandTail);
// After the command line: silent runs' overwrite setting, and in temporary mode the
// new folder (which the run then unzips into unattended).
void prepareInstallerRun();
// True when a completed run ends the dialog instead of reporting: the command follows.
bool commandFollows();
// After the dialog or the silent run: the command, when the last run completed;
// then the temporary folder's removal.
void finishInstallerRun();
