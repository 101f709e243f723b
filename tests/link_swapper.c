/* SPDX-License-Identifier: MIT */
/* A user who may write a directory that holds another user's symbolic link
 * and keeps exchanging a link of her own with it, in one step each time.
 * Usage: link_swapper DIR NAME OTHER READYFILE STOPFILE
 * Exchanges DIR/NAME and DIR/OTHER until STOPFILE exists, making READYFILE
 * after the first exchange; then prints how many exchanges it made. Exits
 * with 4 when an exchange fails (the first: the file system cannot). */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdio.h>
#include <sys/syscall.h>
#include <unistd.h>

#ifndef RENAME_EXCHANGE
#define RENAME_EXCHANGE (1 << 1)
#endif

static int exchange(int dir, const char *a, const char *b) {
  return (int)syscall(SYS_renameat2, dir, a, dir, b, RENAME_EXCHANGE);
}

int main(int argc, char **argv) {
  long exchanges = 0;
  int dir;
  if (argc != 6) return 2;
  dir = open(argv[1], O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return 3;
  if (exchange(dir, argv[2], argv[3]) != 0) return 4;
  ++exchanges;
  {
    const int ready = open(argv[4], O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (ready < 0) return 5;
    close(ready);
  }
  while (access(argv[5], F_OK) != 0) {
    if (exchange(dir, argv[2], argv[3]) != 0) return 4;
    ++exchanges;
  }
  /* Each link back under its own name. */
  if (exchanges % 2 != 0 && exchange(dir, argv[2], argv[3]) == 0) ++exchanges;
  printf("%ld\n", exchanges);
  return 0;
}
