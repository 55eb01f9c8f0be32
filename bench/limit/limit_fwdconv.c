// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 bbstools project
/* fwdconv's job at its limit. Reads every MSGNUM of "bbs.msg" (156-byte
 * headers, the number at offset 0) into an array of 4 bytes a header. Then
 * for every queue named on the command line: opens it, locks it (an OFD
 * fcntl lock and a flock: hosts use either) and has the system watch it for
 * writes (inotify), reads its 81-byte entries, takes the number from each
 * entry's first six characters without blanks, finds it by bisection, and
 * writes an 11-byte entry (position, and a blank addressee: the addressee
 * would cost 7 more bytes a header) to the ".NEW" file, which takes the
 * queue's mode, and a "Converting msg#" line to standard output, both
 * buffered; syncs the new file. Once a batch of queues is written, the
 * directory is synced (a file's sync does not make its name durable: a cut
 * that kept a rename without the create would leave a queue only as ".OLD"),
 * and with stops held each queue is renamed to ".OLD", never over a taken
 * name, unless the watch saw a write. At the end it renames every ".NEW" to
 * ".fwd" and syncs the directory again.
 *
 * Earlier this program synced the directory only at the end and took no
 * lock, no watch, no run lock and no answer: that is less than the job now
 * is (backups that are never overwritten, locks of both kinds, writes of
 * other programs seen, a name durable only once its directory is synced). It
 * still leaves out what costs no system call of its own: the layout guard's
 * judgement of the bytes it reads anyway, and the addressee. */
#define _GNU_SOURCE /* F_OFD_SETLK, renameat2 */
#include "limit.h"

#include <stdint.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>

#define HEADER 156
#define ENTRY 81
#define NEW_ENTRY 11
/* Queues held open, locked and watched until their rename: one directory
 * sync covers the creates of a batch, under any descriptor limit. */
#define BATCH 64

static char out_text[LIMIT_BUFFER];
static size_t out_length;

static void text(const char *s, size_t n) {
  if (out_length + n > sizeof out_text) {
    limit_write(1, out_text, out_length, "standard output");
    out_length = 0;
  }
  memcpy(out_text + out_length, s, n);
  out_length += n;
}

/* "Converting msg#" and the number, without printf's parsing of a format. */
static void converting(int32_t number) {
  char line[32] = "Converting msg#";
  char digits[12];
  size_t n = 0, at = 15;
  uint32_t v = number < 0 ? 0u - (uint32_t)number : (uint32_t)number;
  do digits[n++] = (char)('0' + v % 10); while ((v /= 10) != 0);
  if (number < 0) line[at++] = '-';
  while (n > 0) line[at++] = digits[--n];
  line[at++] = '\r';
  line[at++] = '\n';
  text(line, at);
}

/* The line on standard error after each queue, all written at the end. */
static char err_text[LIMIT_BUFFER];
static size_t err_length;
static void summary(const char *queue, size_t found, size_t dropped) {
  int n = snprintf(err_text + err_length, sizeof err_text - err_length,
                   "fwdconv: %s: %zu entries converted, %zu dropped; the old queue is kept as .OLD\n", queue, found,
                   dropped);
  if (n > 0 && (size_t)n < sizeof err_text - err_length) err_length += (size_t)n;
}

static int32_t wanted(const unsigned char *entry) {
  size_t length = entry[0] < 6 ? entry[0] : 6;
  int32_t value = 0;
  int any = 0, negative = 0;
  for (size_t i = 0; i < length; ++i) {
    unsigned char c = entry[1 + i];
    if (c == ' ') continue;
    if (!any && (c == '-' || c == '+')) {
      negative = c == '-';
      any = 1;
      continue;
    }
    if (c < '0' || c > '9') return 0;
    value = value * 10 + (c - '0');
    any = 1;
  }
  return negative ? -value : value;
}

int main(int argc, char **argv) {
  static unsigned char buffer[LIMIT_BUFFER / HEADER * HEADER];
  /* The run lock of the working directory, and the question. */
  int here = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (here < 0 || flock(here, LOCK_EX | LOCK_NB) != 0) limit_die("lock", ".");
  static const char question[] =
      "This routine,will convert the fwd files from v2.50 and earlier,to\r\n"
      "v2.80 format.You must have the old BBS.MSG file in this new directory.\r\n"
      "Proceed or not ?(Y/N)\r\n";
  limit_write(1, question, sizeof question - 1, "standard output");
  char key = 0;
  if (read(0, &key, 1) != 1 || (key != 'Y' && key != 'y')) return 0;
  int msg = limit_open_read("bbs.msg");
  struct stat st;
  if (fstat(msg, &st) != 0) limit_die("fstat", "bbs.msg");
  size_t headers = (size_t)st.st_size / HEADER;
  int32_t *numbers = malloc(headers * sizeof *numbers + 1);
  if (!numbers) limit_die("malloc", "bbs.msg");
  size_t n = 0, got;
  while (n < headers && (got = limit_read(msg, buffer, sizeof buffer, "bbs.msg")) > 0) {
    for (size_t at = 0; at + HEADER <= got && n < headers; at += HEADER) memcpy(&numbers[n++], buffer + at, 4);
  }
  close(msg);

  static unsigned char entries[LIMIT_BUFFER / ENTRY * ENTRY];
  static unsigned char converted[LIMIT_BUFFER / NEW_ENTRY * NEW_ENTRY];
  char name[256], old[256];
  int held[BATCH], watches[BATCH];
  int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (watch < 0) limit_die("inotify_init1", "queues");
  static char events[4096];
  sigset_t stops;
  sigemptyset(&stops);
  sigaddset(&stops, SIGINT);
  sigaddset(&stops, SIGTERM);
  sigaddset(&stops, SIGHUP);
  sigaddset(&stops, SIGQUIT);
  for (int first = 1; first < argc; first += BATCH) {
    int last = first + BATCH < argc ? first + BATCH : argc;
    for (int q = first; q < last; ++q) {
      const char *queue = argv[q];
      size_t stem = strcspn(queue, ".");
      text("Processing ", 11);
      text(queue, strlen(queue));
      text("\r\n", 2);
      snprintf(name, sizeof name, "%.*s.NEW", (int)stem, queue);
      int in = open(queue, O_RDWR | O_CLOEXEC);
      if (in < 0) limit_die("open", queue);
      struct flock whole = {.l_type = F_WRLCK, .l_whence = SEEK_SET};
      if (fcntl(in, F_OFD_SETLK, &whole) != 0 || flock(in, LOCK_EX | LOCK_NB) != 0) limit_die("lock", queue);
      char self[32];
      snprintf(self, sizeof self, "/proc/self/fd/%d", in);
      watches[q - first] = inotify_add_watch(watch, self, IN_MODIFY);
      if (watches[q - first] < 0) limit_die("inotify_add_watch", queue);
      held[q - first] = in;
      struct stat mode;
      if (fstat(in, &mode) != 0) limit_die("fstat", queue);
      int out = open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
      if (out < 0) limit_die("create", name);
      size_t kept = 0, found = 0, dropped = 0;
      while ((got = limit_read(in, entries, sizeof entries, queue)) > 0) {
        for (size_t at = 0; at + ENTRY <= got; at += ENTRY) {
          int32_t want = wanted(entries + at);
          size_t low = 0, high = headers;
          while (low < high) {
            size_t mid = low + (high - low) / 2;
            if (numbers[mid] < want) low = mid + 1; else high = mid;
          }
          if (low == headers || numbers[low] != want) {
            ++dropped;
            continue;
          }
          ++found;
          converting(want);
          unsigned char *e = converted + kept;
          int32_t position = (int32_t)low;
          memcpy(e, &position, 4);
          memset(e + 4, 0, 7);
          e[4] = 1;
          e[5] = ' ';
          kept += NEW_ENTRY;
          if (kept + NEW_ENTRY > sizeof converted) {
            limit_write(out, converted, kept, name);
            kept = 0;
          }
        }
      }
      limit_write(out, converted, kept, name);
      summary(queue, found, dropped);
      if (fchmod(out, mode.st_mode & 07777) != 0) limit_die("fchmod", name);
      limit_sync_close(out, name);
    }
    limit_sync_directory();
    sigprocmask(SIG_BLOCK, &stops, NULL);
    if (read(watch, events, sizeof events) > 0) limit_die("written meanwhile", "a queue");
    for (int q = first; q < last; ++q) {
      const char *queue = argv[q];
      size_t stem = strcspn(queue, ".");
      snprintf(old, sizeof old, "%.*s.OLD", (int)stem, queue);
      if (renameat2(AT_FDCWD, queue, AT_FDCWD, old, RENAME_NOREPLACE) != 0) limit_die("rename", queue);
    }
    if (read(watch, events, sizeof events) > 0) limit_die("written meanwhile", "a queue");
    sigprocmask(SIG_UNBLOCK, &stops, NULL);
    /* A watch left to the process's end costs its exit a wait for the
     * kernel (milliseconds); removed here, it costs next to nothing. */
    for (int q = first; q < last; ++q) {
      inotify_rm_watch(watch, watches[q - first]);
      close(held[q - first]);
    }
  }
  sigprocmask(SIG_BLOCK, &stops, NULL);
  for (int q = 1; q < argc; ++q) {
    const char *queue = argv[q];
    size_t stem = strcspn(queue, ".");
    char to[256];
    snprintf(name, sizeof name, "%.*s.NEW", (int)stem, queue);
    snprintf(to, sizeof to, "%.*s.fwd", (int)stem, queue);
    limit_rename(name, to);
  }
  limit_sync_directory();
  text("Conversion finished......\r\n", 27);
  limit_write(1, out_text, out_length, "standard output");
  limit_write(2, err_text, err_length, "standard error");
  free(numbers);
  return 0;
}
