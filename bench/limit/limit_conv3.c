// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 bbstools project
/* conv3's job at its limit: under the run lock, writes its warning and reads
 * the answer, holds "bbs.msg" (156-byte headers) and "user.fil" (73-byte
 * users) locked and watched, and writes "backup.bak" (162 bytes a header) and
 * "backup.fil" (96 bytes a user); each new record is the old one followed by
 * zeros to the new size (the conversion's bytes, not its field-by-field
 * work). Both new files are complete and sealed, and both old names checked,
 * before the first replacement; both backups ("bbs.msg.v280",
 * "user.fil.v280") are made and the directory synced before the first old
 * name changes; each replacement is durable before the next (replace.h). */
#include "replace.h"

static void widen(struct limit_old *old, int out, const char *scratch, size_t old_size, size_t new_size) {
  static unsigned char in_buffer[LIMIT_BUFFER];
  static unsigned char out_buffer[LIMIT_BUFFER];
  size_t records = LIMIT_BUFFER / new_size;
  size_t got;
  while ((got = limit_read(old->fd, in_buffer, records * old_size, old->name)) > 0) {
    size_t n = got / old_size;
    for (size_t i = 0; i < n; ++i) memcpy(out_buffer + i * new_size, in_buffer + i * old_size, old_size);
    limit_write(out, out_buffer, n * new_size, scratch);
  }
  limit_seal(old, out, scratch);
}

int main(void) {
  struct limit_run run;
  limit_start(&run);
  static const char warning[] =
      "This program will convert your files from v2.80 to v3.xx format.\r\n"
      "You have to run,only once,else you are going to loose your files.\r\n"
      "You should better make a back up copy of ur current files,in case\r\n"
      "of an accident.\r\n"
      "Proceed ? (Y/N)\r\n";
  limit_write(1, warning, sizeof warning - 1, "standard output");
  char key = 0;
  if (read(0, &key, 1) != 1 || (key != 'Y' && key != 'y')) return 0;
  struct limit_old messages, users;
  limit_open_old(&run, &messages, "bbs.msg");
  limit_open_old(&run, &users, "user.fil");
  int message_scratch = limit_scratch(&messages, "backup.bak");
  int user_scratch = limit_scratch(&users, "backup.fil");
  widen(&messages, message_scratch, "backup.bak", 156, 162);
  widen(&users, user_scratch, "backup.fil", 73, 96);

  sigprocmask(SIG_BLOCK, &run.stops, NULL);
  limit_unchanged(&run, &messages);
  limit_unchanged(&run, &users);
  char message_backup[256], user_backup[256];
  limit_backup(&messages, "v280", message_backup, sizeof message_backup);
  limit_backup(&users, "v280", user_backup, sizeof user_backup);
  limit_sync_here(&run);
  limit_rename("backup.bak", "bbs.msg");
  limit_sync_here(&run);
  limit_no_write(&run);
  limit_rename("backup.fil", "user.fil");
  limit_sync_here(&run);
  limit_no_write(&run);
  static const char done[] = "Conversion finished.\r\n";
  limit_write(1, done, sizeof done - 1, "standard output");
  char line[768];
  int n = snprintf(line, sizeof line,
                   "conv3: the old files are kept as %s and %s; to undo this run, rename them back to bbs.msg and "
                   "user.fil\n",
                   message_backup, user_backup);
  limit_write(2, line, (size_t)n, "standard error");
  limit_unwatch(&run, &messages);
  limit_unwatch(&run, &users);
  sigprocmask(SIG_UNBLOCK, &run.stops, NULL);
  return 0;
}
