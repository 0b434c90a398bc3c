/* Loaded with LD_PRELOAD into a command under test: the command stops
   itself (SIGSTOP) at its first fsync, when an output's temporary file is
   whole but not yet in its place, so that the test can interrupt it there,
   or change the folder under it, at a known point. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <signal.h>

int fsync(int fd) {
  static int (*real)(int);
  static int stopped;
  if (!stopped) {
    stopped = 1;
    raise(SIGSTOP);
  }
  if (real == NULL) *(void**)&real = dlsym(RTLD_NEXT, "fsync");
  return real(fd);
}
