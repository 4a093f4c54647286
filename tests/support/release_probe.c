// A stand-in for the program a release installs: it records the arguments it
// was started with, one per line, in "<its own path>.started", so that a test
// can see that it ran and how. The record is written beside it first and
// renamed into place, so a test that sees the file sees all of it.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static char* path_with_suffix(const char* path, const char* suffix) {
  char* joined = malloc(strlen(path) + strlen(suffix) + 1);
  if (joined == NULL) return NULL;
  strcpy(joined, path);
  return strcat(joined, suffix);
}

static int write_arguments(const char* file_name, int argc, char** argv) {
  FILE* file = fopen(file_name, "w");
  if (file == NULL) return 0;
  for (int i = 1; i < argc; ++i) fprintf(file, "%s\n", argv[i]);
  return fclose(file) == 0;
}

int main(int argc, char** argv) {
  char* record = path_with_suffix(argv[0], ".started");
  char* partial = path_with_suffix(argv[0], ".started.part");
  const int recorded = record != NULL && partial != NULL && write_arguments(partial, argc, argv) &&
                       rename(partial, record) == 0;
  free(record);
  free(partial);
  return recorded ? 0 : 1;
}
