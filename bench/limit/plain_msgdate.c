// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 bbstools project
/* msgdate's job as it was first measured, plain: reads "bbs.msg" (162-byte headers) a buffer at
 * a time, lengthens every date shorter than 5 characters (the field at
 * offset 58, a length byte and 8 characters) by the year's last two digits,
 * writes each buffer to "msg.bak", syncs it and renames it over "bbs.msg",
 * then syncs the directory. No console, no checks of layout or lock: the
 * least a run did before backups, locks and the write watch (replace.h). */
#include "limit.h"

#include <time.h>

#define RECORD 162
#define DATE 58
#define DATE_CAPACITY 8

int main(void) {
  static unsigned char buffer[LIMIT_BUFFER / RECORD * RECORD];
  time_t now = time(NULL);
  struct tm today;
  localtime_r(&now, &today);
  char suffix[8];
  snprintf(suffix, sizeof suffix, "%02d", (today.tm_year + 1900) % 100);

  int in = limit_open_read("bbs.msg");
  int out = limit_create("msg.bak");
  size_t got;
  while ((got = limit_read(in, buffer, sizeof buffer, "bbs.msg")) > 0) {
    for (size_t at = 0; at + RECORD <= got; at += RECORD) {
      unsigned char *date = buffer + at + DATE;
      if (date[0] < 5) {
        unsigned length = date[0];
        for (unsigned i = 0; i < 2 && length < DATE_CAPACITY; ++i) date[1 + length++] = (unsigned char)suffix[i];
        date[0] = (unsigned char)length;
      }
    }
    limit_write(out, buffer, got, "msg.bak");
  }
  close(in);
  limit_sync_close(out, "msg.bak");
  limit_rename("msg.bak", "bbs.msg");
  limit_sync_directory();
  return 0;
}
