// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 bbstools project
/* fwdconv's job at its limit. Reads every MSGNUM of "bbs.msg" (156-byte
 * headers, the number at offset 0) into an array of 4 bytes a header. Then
 * for every queue named on the command line: reads its 81-byte entries,
 * takes the number from each entry's first six characters without blanks,
 * finds it by bisection, and writes an 11-byte entry (position, and a blank
 * addressee: the addressee would cost 7 more bytes a header) to the ".NEW"
 * file and a "Converting msg#" line to standard output, both buffered;
 * syncs the new file, renames the queue to ".OLD". At the end it renames
 * every ".NEW" to ".fwd" and syncs the directory once: a ".OLD" beside its
 * synced ".NEW" is a complete queue at any crash. */
#include "limit.h"

#include <stdint.h>
#include <sys/stat.h>

#define HEADER 156
#define ENTRY 81
#define NEW_ENTRY 11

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
  char name[256];
  for (int q = 1; q < argc; ++q) {
    const char *queue = argv[q];
    size_t stem = strcspn(queue, ".");
    text("Processing ", 11);
    text(queue, strlen(queue));
    text("\r\n", 2);
    snprintf(name, sizeof name, "%.*s.NEW", (int)stem, queue);
    int in = limit_open_read(queue);
    int out = limit_create(name);
    size_t kept = 0;
    while ((got = limit_read(in, entries, sizeof entries, queue)) > 0) {
      for (size_t at = 0; at + ENTRY <= got; at += ENTRY) {
        int32_t want = wanted(entries + at);
        size_t low = 0, high = headers;
        while (low < high) {
          size_t mid = low + (high - low) / 2;
          if (numbers[mid] < want) low = mid + 1; else high = mid;
        }
        if (low == headers || numbers[low] != want) continue;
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
    close(in);
    limit_sync_close(out, name);
    char old[256];
    snprintf(old, sizeof old, "%.*s.OLD", (int)stem, queue);
    limit_rename(queue, old);
  }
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
  free(numbers);
  return 0;
}
