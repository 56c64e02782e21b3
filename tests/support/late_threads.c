// Starts every new thread late, as a loaded machine does now and then:
// loaded with LD_PRELOAD in front of a test program, it shows the tests
// (and the code) that take for granted that a thread they start runs before
// they go on. The delay is LARKSPAN_LATE_THREADS_MS milliseconds (500 when
// unset or unreadable).
#define _GNU_SOURCE
#include <dlfcn.h>
#include <pthread.h>
#include <stdlib.h>
#include <time.h>

typedef int (*create_fn)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

struct late_start {
  void* (*start)(void*);
  void* arg;
};

static long delay_ms(void) {
  const char* text = getenv("LARKSPAN_LATE_THREADS_MS");
  if (!text || !*text) return 500;
  char* end = 0;
  const long ms = strtol(text, &end, 10);
  return (*end || ms < 0) ? 500 : ms;
}

static void* start_late(void* p) {
  struct late_start late = *(struct late_start*)p;
  free(p);
  const long ms = delay_ms();
  struct timespec pause = {ms / 1000, (ms % 1000) * 1000000L};
  while (nanosleep(&pause, &pause) != 0) {
  }
  return late.start(late.arg);
}

int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*), void* arg) {
  static create_fn real_create;
  if (!real_create) real_create = (create_fn)dlsym(RTLD_NEXT, "pthread_create");
  struct late_start* late = malloc(sizeof *late);
  if (!late) return real_create(thread, attr, start, arg);
  late->start = start;
  late->arg = arg;
  const int result = real_create(thread, attr, start_late, late);
  if (result != 0) free(late);
  return result;
}
