// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 bbstools project
/* What every limit program shares: whole reads and writes that stop the run
 * on any failure, and the steps that make a replacement durable. Plain C and
 * POSIX calls only, no library beyond libc: a reference for the benchmark,
 * never shipped. */
#ifndef LIMIT_H
#define LIMIT_H

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

/* The size of every read and write: the converters' own record buffers. */
#define LIMIT_BUFFER (128 * 1024)

static void limit_die(const char *what, const char *name) {
  fprintf(stderr, "limit: %s %s: %s\n", what, name, strerror(errno));
  exit(1);
}

/* Up to `most` bytes, fewer only at the end of the file. */
static size_t limit_read(int fd, void *into, size_t most, const char *name) {
  size_t got = 0;
  while (got < most) {
    ssize_t n = read(fd, (char *)into + got, most - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      limit_die("read", name);
    }
    if (n == 0) break;
    got += (size_t)n;
  }
  return got;
}

static void limit_write(int fd, const void *from, size_t bytes, const char *name) {
  while (bytes > 0) {
    ssize_t n = write(fd, from, bytes);
    if (n < 0) {
      if (errno == EINTR) continue;
      limit_die("write", name);
    }
    from = (const char *)from + n;
    bytes -= (size_t)n;
  }
}

static int limit_open_read(const char *name) {
  int fd = open(name, O_RDONLY | O_CLOEXEC);
  if (fd < 0) limit_die("open", name);
  return fd;
}

static int limit_create(const char *name) {
  int fd = open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) limit_die("create", name);
  return fd;
}

/* The new file's bytes are on disk before it takes the old one's name. */
static void limit_sync_close(int fd, const char *name) {
  if (fsync(fd) != 0) limit_die("fsync", name);
  if (close(fd) != 0) limit_die("close", name);
}

static void limit_rename(const char *from, const char *to) {
  if (rename(from, to) != 0) limit_die("rename", from);
}

/* A name is durable only once its directory is synced. */
static void limit_sync_directory(void) {
  int fd = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) limit_die("open", ".");
  if (fsync(fd) != 0) limit_die("fsync", ".");
  close(fd);
}

#endif
