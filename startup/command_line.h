// The command tail: "-info", and one unattended-mode switch whose keywords are
// catalogue texts ("AUTO" with an optional folder, or "NOAUTO"), or "SILENT".
#pragma once

// The command line without the program name: a quoted name ends at the next
// quote, an unquoted one at the next blank; one character after it is dropped.
char* commandTailOf(char* commandLine);
bool hasInfoSwitch(const char* commandTail);
// May change autoMode and unzipFolder; upper-cases the switch word in place.
// "SILENT" acts as "AUTO" (folder included) and sets silentMode.
void parseCommandLine(char* commandTail);
