/*
 * Gives Thread, Mutex and Condition their out-of-line bodies. A thread is started through
 * ThreadEntry and joined at most once. Mutexes and condition variables are initialised on request
 * and destroyed only if initialised, and timed waits run on IntervalClock.
 */
#include "common/thread.h"

#include "common/timer.h"

i32 threadIdCounter = 0;

// Ids follow construction order, starting at 0 for the first Thread.
Thread::Thread() : stopRequested(0), id(threadIdCounter++), started(0) {}

Thread::~Thread() {
  if (started) {
    RequestStop();
    pthread_join(handle, nullptr);
  }
}

void Thread::Run() {}

bool Thread::Start(std::size_t stackSize) {
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, stackSize);
  // started records success, so Join and the destructor never join a thread that was never
  // created. The attributes matter only during creation and are destroyed at once.
  started = pthread_create(&handle, &attributes, ThreadEntry, this) == 0;
  pthread_attr_destroy(&attributes);
  return started != 0;
}

void Thread::Join() {
  if (!started) return;
  RequestStop();
  pthread_join(handle, nullptr);
  started = 0;
}

void* ThreadEntry(void* object) {
  static_cast<Thread*>(object)->Run();
  return nullptr;
}

Mutex::~Mutex() {
  if (initialised) pthread_mutex_destroy(&mutex);
}

void Mutex::Init() {
  pthread_mutex_init(&mutex, nullptr);
  initialised = 1;
}

Condition::~Condition() {
  if (initialised) pthread_cond_destroy(&condition);
}

void Condition::Init() {
  // A timed wait must not last longer, or end sooner, when the system's
  // date is set meanwhile.
  pthread_condattr_t attributes;
  pthread_condattr_init(&attributes);
  pthread_condattr_setclock(&attributes, IntervalClock);
  pthread_cond_init(&condition, &attributes);
  pthread_condattr_destroy(&attributes);
  initialised = 1;
}
