// A second line of execution with its own stack that runs only while the first
// waits for it: the two take turns, as a producer and its consumer do (a solid
// archive's decoder and the walk that reads what it decodes). One at a time.
#pragma once

typedef void (*CoroutineBody)();

// Prepares body to run at the first resumeCoroutine; false when the system can't.
bool startCoroutine(CoroutineBody body);
// Runs the body until it yields or returns; then the caller goes on.
void resumeCoroutine();
// From inside the body: back to the line that resumed it, until the next resume.
void yieldCoroutine();
// After the body has returned: lets go of its stack.
void endCoroutine();
