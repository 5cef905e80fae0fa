// Coroutines as a thread that runs only while the caller waits for it: a turn
// is handed over under one mutex, so the two never run at once and each sees
// all the other wrote. A thread (rather than a switched stack) keeps the
// sanitizers' view of every stack exact.
#include <pthread.h>

#include "platform/coroutine.h"

namespace {

pthread_mutex_t turnLock = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t turnChanged = PTHREAD_COND_INITIALIZER;
bool bodysTurn;
pthread_t bodyThread;
CoroutineBody runningBody;

void waitWhile(bool bodyRunning) {
    while (bodysTurn == bodyRunning)
        pthread_cond_wait(&turnChanged, &turnLock);
}

void handTurn(bool toBody) {
    pthread_mutex_lock(&turnLock);
    bodysTurn = toBody;
    pthread_cond_broadcast(&turnChanged);
    waitWhile(toBody);
    pthread_mutex_unlock(&turnLock);
}

void* threadRoutine(void*) {
    pthread_mutex_lock(&turnLock);
    waitWhile(false);
    pthread_mutex_unlock(&turnLock);
    runningBody();
    pthread_mutex_lock(&turnLock);
    bodysTurn = false;
    pthread_cond_broadcast(&turnChanged);
    pthread_mutex_unlock(&turnLock);
    return nullptr;
}

} // namespace

bool startCoroutine(CoroutineBody body) {
    runningBody = body;
    bodysTurn = false;
    return pthread_create(&bodyThread, nullptr, threadRoutine, nullptr) == 0;
}

void resumeCoroutine() {
    handTurn(true);
}
void yieldCoroutine() {
    handTurn(false);
}

void endCoroutine() {
    pthread_join(bodyThread, nullptr);
}
