// A stand-in for the program a release installs: it records the arguments it
// was started with, one per line, in "<its own path>.started", so that a test
// can see that it ran and how.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int main(int argc, char** argv) {
  const char* suffix = ".started";
  char* record = malloc(strlen(argv[0]) + strlen(suffix) + 1);
  if (record == NULL) return 1;
  strcpy(record, argv[0]);
  strcat(record, suffix);
  FILE* file = fopen(record, "w");
  free(record);
  if (file == NULL) return 1;
  for (int i = 1; i < argc; ++i) fprintf(file, "%s\n", argv[i]);
  return fclose(file) == 0 ? 0 : 1;
}
