// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 bbstools project
/* conv3's job as it was first measured, plain: "bbs.msg" (156-byte headers) into "backup.bak"
 * (162 bytes each), then "user.fil" (73-byte users) into "backup.fil" (96
 * bytes each); each new record is the old one followed by zeros to the new
 * size (the conversion's bytes, not its field-by-field work). Each new file
 * is synced and renamed over its old one, and the directory synced, before
 * the next file: a replacement is durable before the next begins. */
#include "limit.h"

static void widen(const char *from, const char *scratch, size_t old_size, size_t new_size) {
  static unsigned char in_buffer[LIMIT_BUFFER];
  static unsigned char out_buffer[LIMIT_BUFFER];
  size_t records = LIMIT_BUFFER / new_size;
  int in = limit_open_read(from);
  int out = limit_create(scratch);
  size_t got;
  while ((got = limit_read(in, in_buffer, records * old_size, from)) > 0) {
    size_t n = got / old_size;
    for (size_t i = 0; i < n; ++i) memcpy(out_buffer + i * new_size, in_buffer + i * old_size, old_size);
    limit_write(out, out_buffer, n * new_size, scratch);
  }
  close(in);
  limit_sync_close(out, scratch);
  limit_rename(scratch, from);
  limit_sync_directory();
}

int main(void) {
  widen("bbs.msg", "backup.bak", 156, 162);
  widen("user.fil", "backup.fil", 73, 96);
  return 0;
}
