// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 bbstools project
/* msgdate's job at its limit: under the run lock, holds "bbs.msg" (162-byte
 * headers) locked and watched, reads it a buffer at a time, lengthens every
 * date shorter than 5 characters (the field at offset 58, a length byte and 8
 * characters) by the year's last two digits, writes each buffer to "msg.bak",
 * which takes the old file's owner, attributes and mode; then keeps the old
 * file as "bbs.msg.v3-short-dates" and replaces it as replace.h says. Its
 * console line and the line naming the backup are written once each. */
#include "replace.h"

#include <time.h>

#define RECORD 162
#define DATE 58
#define DATE_CAPACITY 8

int main(void) {
  static unsigned char buffer[LIMIT_BUFFER / RECORD * RECORD];
  struct limit_run run;
  limit_start(&run);
  static const char banner[] = "Conversion of MSG file from v2.50 to v2.80.\r\n";
  limit_write(1, banner, sizeof banner - 1, "standard output");
  struct limit_old old;
  limit_open_old(&run, &old, "bbs.msg");

  time_t now = time(NULL);
  struct tm today;
  localtime_r(&now, &today);
  char suffix[8];
  snprintf(suffix, sizeof suffix, "%02d", (today.tm_year + 1900) % 100);

  int out = limit_scratch(&old, "msg.bak");
  size_t got;
  while ((got = limit_read(old.fd, buffer, sizeof buffer, "bbs.msg")) > 0) {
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
  limit_seal(&old, out, "msg.bak");

  sigprocmask(SIG_BLOCK, &run.stops, NULL);
  limit_unchanged(&run, &old);
  char backup[256];
  limit_backup(&old, "v3-short-dates", backup, sizeof backup);
  limit_sync_here(&run);
  limit_rename("msg.bak", "bbs.msg");
  limit_sync_here(&run);
  limit_no_write(&run);
  char line[512];
  int n = snprintf(line, sizeof line, "msgdate: the old bbs.msg is kept as %s; to undo this run, rename it back to bbs.msg\n", backup);
  limit_write(2, line, (size_t)n, "standard error");
  limit_unwatch(&run, &old);
  sigprocmask(SIG_UNBLOCK, &run.stops, NULL);
  return 0;
}
