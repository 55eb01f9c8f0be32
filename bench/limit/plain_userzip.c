// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 bbstools project
/* userzip's job as it was first measured, plain: reads "user.fil" (96-byte users) a buffer at a
 * time, writes 109 bytes for each (the old record and 13 bytes of zeros, the
 * new record's size; the field-by-field conversion is left out, its bytes
 * are not), syncs "user.bak", renames it over "user.fil" and syncs the
 * directory. */
#include "limit.h"

#define OLD 96
#define NEW 109
#define RECORDS (LIMIT_BUFFER / NEW)

int main(void) {
  static unsigned char in_buffer[RECORDS * OLD];
  static unsigned char out_buffer[RECORDS * NEW];
  int in = limit_open_read("user.fil");
  int out = limit_create("user.bak");
  size_t got;
  while ((got = limit_read(in, in_buffer, sizeof in_buffer, "user.fil")) > 0) {
    size_t records = got / OLD;
    for (size_t i = 0; i < records; ++i) memcpy(out_buffer + i * NEW, in_buffer + i * OLD, OLD);
    limit_write(out, out_buffer, records * NEW, "user.bak");
  }
  close(in);
  limit_sync_close(out, "user.bak");
  limit_rename("user.bak", "user.fil");
  limit_sync_directory();
  return 0;
}
