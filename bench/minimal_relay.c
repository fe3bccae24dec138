/* The least that any process standing between a browser and a host costs: starts the host
   given on the command line with pipes for its standard input and output and copies bytes both
   ways with blocking reads and writes, one thread a direction, nothing looked at or logged.
   The host's input is closed when this one's ends; the host's exit status is this one's.
   Usage: minimal_relay HOST [ARGUMENTS...] */
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

enum { KChunk = 65536 };

struct TCopy {
  int From;
  int To;
};

/* Copies until the source ends or the sink goes, then closes the sink: the end is passed on. */
static void* Copy(void* argument) {
  const struct TCopy* copy = argument;
  char buffer[KChunk];
  for (;;) {
    const ssize_t got = read(copy->From, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    size_t done = 0;
    while (done < (size_t)got) {
      const ssize_t n = write(copy->To, buffer + done, (size_t)got - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) goto end;
      done += (size_t)n;
    }
  }
end:
  close(copy->To);
  return NULL;
}

/* A pipe whose ends the host does not inherit beyond the two it is given. */
static int Pipe(int ends[2]) {
  if (pipe(ends) != 0) return -1;
  if (fcntl(ends[0], F_SETFD, FD_CLOEXEC) != 0 || fcntl(ends[1], F_SETFD, FD_CLOEXEC) != 0)
    return -1;
  return 0;
}

/* Starts argv[0] with in and out as its standard input and output; -1 if it cannot be. */
static pid_t Start(char** argv, int in, int out) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in, 0);
  posix_spawn_file_actions_adddup2(&actions, out, 1);
  pid_t pid = -1;
  const int failed = posix_spawn(&pid, argv[0], &actions, NULL, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  return failed ? -1 : pid;
}

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: minimal_relay HOST [ARGUMENTS...]\n");
    return 2;
  }
  /* A reader that has gone ends that direction's copy, not the relay. */
  signal(SIGPIPE, SIG_IGN);
  int in[2], out[2];
  if (Pipe(in) != 0 || Pipe(out) != 0) return 2;
  const pid_t host = Start(argv + 1, in[0], out[1]);
  if (host < 0) {
    fprintf(stderr, "minimal_relay: cannot start %s\n", argv[1]);
    return 2;
  }
  close(in[0]);
  close(out[1]);
  struct TCopy toHost = {0, in[1]}, fromHost = {out[0], 1};
  pthread_t thread;
  if (pthread_create(&thread, NULL, Copy, &toHost) != 0) return 2;
  Copy(&fromHost);
  int status = 0;
  while (waitpid(host, &status, 0) < 0 && errno == EINTR) {
  }
  /* The input copy may still wait for a browser that keeps its end open: it is not joined. */
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WEXITSTATUS(status);
}
