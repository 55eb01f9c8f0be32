/* SPDX-License-Identifier: MIT
 * SPDX-FileCopyrightText: 2026 bbstools project
 *
 * timerun OUT COMMAND [ARG...]: runs COMMAND (looked up in PATH) with this
 * process's descriptors and appends its wall time in microseconds, from the
 * spawn to the end of the wait, as one line to OUT. Exits as COMMAND did.
 *
 * The benchmark times each run through this instead of the shell's clock:
 * the shell's own fork (a copy of its page tables, about a millisecond here)
 * is not the program's cost, and it made short runs look alike. posix_spawn
 * starts the program without copying this small process either. */
#define _GNU_SOURCE
#include <errno.h>
#include <spawn.h>
#include <stdio.h>
#include <sys/wait.h>
#include <time.h>

extern char** environ;

int main(int argc, char** argv) {
  if (argc < 3) {
    fputs("usage: timerun OUT COMMAND [ARG...]\n", stderr);
    return 2;
  }
  struct timespec start, end;
  pid_t child;
  clock_gettime(CLOCK_MONOTONIC, &start);
  const int e = posix_spawnp(&child, argv[2], NULL, NULL, argv + 2, environ);
  if (e != 0) {
    fprintf(stderr, "timerun: cannot start %s\n", argv[2]);
    return 127;
  }
  int status;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return 1;
  }
  clock_gettime(CLOCK_MONOTONIC, &end);
  const long long us = (end.tv_sec - start.tv_sec) * 1000000LL + (end.tv_nsec - start.tv_nsec) / 1000;
  FILE* out = fopen(argv[1], "a");
  if (out == NULL || fprintf(out, "%lld\n", us) < 0 || fclose(out) != 0) {
    fprintf(stderr, "timerun: cannot write %s\n", argv[1]);
    return 1;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return 128 + WTERMSIG(status);
}
