// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 bbstools project
/* What a record converter's replacement of a data file must now do, at its
 * least, shared by limit_msgdate, limit_userzip and limit_conv3:
 *
 * - the run lock of the directory (a flock of "."), whose descriptor then
 *   serves every directory sync;
 * - the old file opened without blocking, locked with both kinds of lock (an
 *   OFD fcntl lock and a flock: a host may take either), watched for writes
 *   by inotify from before the lock to after the rename, and checked regular;
 * - the scratch file created exclusively and private, given the old file's
 *   owner and group as soon as it exists, and its extended attributes;
 * - at the end, the old file's mode, owner and attributes as they are then,
 *   the scratch synced; with stops held, the name checked to be still the
 *   file the run read and the watch asked, a hard link as the backup under a
 *   name never taken before, the directory synced before the old name
 *   changes, the rename, the directory synced again, and the watch asked
 *   once more for a write that came just before the rename.
 *
 * The plain_*.c programs are the same jobs without any of this (read, write,
 * sync, rename, sync the directory): what the jobs were when the benchmark
 * was first written. Left out here too, as costing no system call of its
 * own: the layout guard's judgement of bytes that are read anyway. */
#ifndef REPLACE_H
#define REPLACE_H

#define _GNU_SOURCE /* F_OFD_SETLK */
#include "limit.h"

#include <signal.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/xattr.h>

/* The run: its directory's lock and descriptor, the write watch, the stops. */
struct limit_run {
  int directory;
  int watch;
  sigset_t stops;
};

static void limit_start(struct limit_run *run) {
  run->directory = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (run->directory < 0 || flock(run->directory, LOCK_EX | LOCK_NB) != 0) limit_die("lock", ".");
  run->watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (run->watch < 0) limit_die("inotify_init1", ".");
  /* A file size limit makes a write fail instead of killing the run. */
  signal(SIGXFSZ, SIG_IGN);
  sigemptyset(&run->stops);
  sigaddset(&run->stops, SIGINT);
  sigaddset(&run->stops, SIGTERM);
  sigaddset(&run->stops, SIGHUP);
  sigaddset(&run->stops, SIGQUIT);
}

/* A file the run replaces, held open from the start to the end. */
struct limit_old {
  const char *name;
  int fd;
  int watch;
  struct stat st;
};

static void limit_no_write(const struct limit_run *run) {
  char events[4096];
  if (read(run->watch, events, sizeof events) >= 0 || errno != EAGAIN) {
    fprintf(stderr, "limit: written to meanwhile\n");
    exit(75);
  }
}

static void limit_open_old(struct limit_run *run, struct limit_old *old, const char *name) {
  old->name = name;
  old->fd = open(name, O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (old->fd < 0) limit_die("open", name);
  char self[32];
  snprintf(self, sizeof self, "/proc/self/fd/%d", old->fd);
  old->watch = inotify_add_watch(run->watch, self, IN_MODIFY);
  if (old->watch < 0) limit_die("inotify_add_watch", name);
  struct flock whole = {.l_type = F_WRLCK, .l_whence = SEEK_SET};
  if (fcntl(old->fd, F_OFD_SETLK, &whole) != 0 || flock(old->fd, LOCK_EX | LOCK_NB) != 0) limit_die("lock", name);
  if (fstat(old->fd, &old->st) != 0 || !S_ISREG(old->st.st_mode)) limit_die("not a regular file:", name);
}

/* Every extended attribute of the old file onto the scratch file. */
static void limit_attributes(const struct limit_old *old, int to, const char *scratch) {
  static char names[4096], value[65536];
  ssize_t n = flistxattr(old->fd, names, sizeof names);
  if (n < 0 && errno != ENOTSUP) limit_die("flistxattr", old->name);
  for (ssize_t at = 0; at < n; at += (ssize_t)strlen(names + at) + 1) {
    ssize_t v = fgetxattr(old->fd, names + at, value, sizeof value);
    if (v < 0 || fsetxattr(to, names + at, value, (size_t)v, 0) != 0) limit_die("xattr", scratch);
  }
}

static int limit_scratch(const struct limit_old *old, const char *scratch) {
  int fd = open(scratch, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) limit_die("create", scratch);
  if (fchown(fd, old->st.st_uid, old->st.st_gid) != 0) limit_die("fchown", scratch);
  limit_attributes(old, fd, scratch);
  return fd;
}

/* The complete scratch file takes the old file's mode, owner and attributes
 * as they are now, and is synced. */
static void limit_seal(struct limit_old *old, int fd, const char *scratch) {
  struct stat now;
  if (fstat(old->fd, &now) != 0) limit_die("fstat", old->name);
  if ((now.st_uid != old->st.st_uid || now.st_gid != old->st.st_gid) && fchown(fd, now.st_uid, now.st_gid) != 0)
    limit_die("fchown", scratch);
  limit_attributes(old, fd, scratch);
  if (fchmod(fd, now.st_mode & 07777) != 0) limit_die("fchmod", scratch);
  limit_sync_close(fd, scratch);
}

/* The name still names the file the run read, unwritten. */
static void limit_unchanged(const struct limit_run *run, const struct limit_old *old) {
  struct stat at;
  if (stat(old->name, &at) != 0 || at.st_ino != old->st.st_ino || at.st_dev != old->st.st_dev ||
      at.st_size != old->st.st_size) {
    fprintf(stderr, "limit: %s changed meanwhile\n", old->name);
    exit(75);
  }
  limit_no_write(run);
}

/* "<name>.<kind>", or ".2", ".3" behind it: a hard link, never over a name. */
static void limit_backup(const struct limit_old *old, const char *kind, char *backup, size_t size) {
  for (int number = 1;; ++number) {
    if (number == 1) {
      snprintf(backup, size, "%s.%s", old->name, kind);
    } else {
      snprintf(backup, size, "%s.%s.%d", old->name, kind, number);
    }
    if (link(old->name, backup) == 0) return;
    if (errno != EEXIST) limit_die("link", backup);
  }
}

/* The watch ends before the run does: the system tears a watch that is still
 * there down at the exit, which waits several times longer. */
static void limit_unwatch(const struct limit_run *run, const struct limit_old *old) {
  inotify_rm_watch(run->watch, old->watch);
}

static void limit_sync_here(const struct limit_run *run) {
  if (fsync(run->directory) != 0) limit_die("fsync", ".");
}

#endif
