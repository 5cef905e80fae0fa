// The command tail: "-info", and one unattended-mode switch whose keywords are
// catalogue texts ("AUTO" with an optional folder, "NOAUTO", or "SILENT");
// in front of it, "PASSWORDFILE=path" may name the password file.
#pragma once

// The command line without the program name: a quoted name ends at the next
// quote, an unquoted one at the next blank; one character after it is dropped.
char* commandTailOf(char* commandLine);
bool hasInfoSwitch(const char* commandTail);
// May change autoMode and unzipFolder; upper-cases the switch word in place.
// "SILENT" acts as "AUTO" (folder included) and sets silentMode. A first switch
// "PASSWORDFILE=path" (path in double quotes when it holds blanks) names the
// password file and leaves the tail unchanged; the next switch after it is read
// as the first would be.
void parseCommandLine(char* commandTail);
