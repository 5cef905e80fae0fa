// Coroutines as fibers: switching is a register swap in the one thread, so
// the window procedures, the message boxes and the thread's state stay as they
// are. The thread becomes a fiber once and stays one.
#include <windows.h>

#include "platform/coroutine.h"

static void* threadFiber;
static void* bodyFiber;
static CoroutineBody runningBody;

// A fiber's routine must never return: that would end the thread.
static void WINAPI fiberRoutine(void*) {
    runningBody();
    for (;;)
        SwitchToFiber(threadFiber);
}

bool startCoroutine(CoroutineBody body) {
    if (!threadFiber) threadFiber = ConvertThreadToFiber(nullptr);
    if (!threadFiber) return false;
    runningBody = body;
    bodyFiber = CreateFiber(0, fiberRoutine, nullptr);
    return bodyFiber != nullptr;
}

void resumeCoroutine() {
    SwitchToFiber(bodyFiber);
}
void yieldCoroutine() {
    SwitchToFiber(threadFiber);
}

void endCoroutine() {
    DeleteFiber(bodyFiber);
    bodyFiber = nullptr;
}
