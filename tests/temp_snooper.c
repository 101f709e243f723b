/* SPDX-License-Identifier: MIT */
/* Another user on the machine who watches a configuration's directory while
 * saves run and tries to open every temporary file of a save it sees.
 * Usage: temp_snooper DIR PREFIX STOPFILE
 * Runs until STOPFILE exists; then prints how many temporary files it saw,
 * how many it could open for writing and how many for reading. */
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

int main(int argc, char **argv) {
  long seen = 0, writable = 0, readable = 0;
  char path[4096];
  if (argc != 4) return 2;
  while (access(argv[3], F_OK) != 0) {
    DIR *dir = opendir(argv[1]);
    struct dirent *entry;
    if (dir == NULL) return 3;
    while ((entry = readdir(dir)) != NULL) {
      int fd;
      if (strncmp(entry->d_name, argv[2], strlen(argv[2])) != 0) continue;
      ++seen;
      snprintf(path, sizeof path, "%s/%s", argv[1], entry->d_name);
      fd = open(path, O_WRONLY | O_NONBLOCK);
      if (fd >= 0) {
        ++writable;
        close(fd);
      }
      fd = open(path, O_RDONLY | O_NONBLOCK);
      if (fd >= 0) {
        ++readable;
        close(fd);
      }
    }
    closedir(dir);
  }
  printf("%ld %ld %ld\n", seen, writable, readable);
  return 0;
}
