// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 bbstools project
/* userzip's job at its limit: under the run lock, holds "user.fil" (96-byte
 * users) locked and watched, reads it a buffer at a time and writes 109 bytes
 * for each user (the old record and 13 bytes of zeros, the new record's size;
 * the field-by-field conversion is left out, its bytes are not) to
 * "user.bak", which takes the old file's owner, attributes and mode; then
 * keeps the old file as "user.fil.v3" and replaces it as replace.h says. */
#include "replace.h"

#define OLD 96
#define NEW 109
#define RECORDS (LIMIT_BUFFER / NEW)

int main(void) {
  static unsigned char in_buffer[RECORDS * OLD];
  static unsigned char out_buffer[RECORDS * NEW];
  struct limit_run run;
  limit_start(&run);
  struct limit_old old;
  limit_open_old(&run, &old, "user.fil");
  int out = limit_scratch(&old, "user.bak");
  size_t got;
  while ((got = limit_read(old.fd, in_buffer, sizeof in_buffer, "user.fil")) > 0) {
    size_t records = got / OLD;
    for (size_t i = 0; i < records; ++i) memcpy(out_buffer + i * NEW, in_buffer + i * OLD, OLD);
    limit_write(out, out_buffer, records * NEW, "user.bak");
  }
  limit_seal(&old, out, "user.bak");

  sigprocmask(SIG_BLOCK, &run.stops, NULL);
  limit_unchanged(&run, &old);
  char backup[256];
  limit_backup(&old, "v3", backup, sizeof backup);
  limit_sync_here(&run);
  limit_rename("user.bak", "user.fil");
  limit_sync_here(&run);
  limit_no_write(&run);
  static const char done[] = "Conversion finished...";
  limit_write(1, done, sizeof done - 1, "standard output");
  char line[512];
  int n = snprintf(line, sizeof line, "userzip: the old user.fil is kept as %s; to undo this run, rename it back to user.fil\n", backup);
  limit_write(2, line, (size_t)n, "standard error");
  limit_unwatch(&run, &old);
  sigprocmask(SIG_UNBLOCK, &run.stops, NULL);
  return 0;
}
