// Silent mode as the platform's message boxes see it: while it is set no box is
// shown at all, and each one answers at once with the button that gives up (the
// caller then ends the operation as the user's refusal would). The engine answers
// the questions that silent mode settles otherwise (the overwrite question, the
// start-up prompt) before it would ask them.
#pragma once

extern int silentMode; // set by start-up from the record and the command line

// The answer of a box of this style in silent mode: OK, Cancel, Abort or No.
int silentAnswer(unsigned style);
