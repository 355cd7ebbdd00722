/*
 * Prints one line on standard error naming a file or directory that could not be used.
 */
#include "common/file_error.h"

#include <cstdio>

void ReportFileError(const char* action, const char* fileName, const char* why) {
  // A null reason leaves out the parenthesised part.
  if (why)
    std::fprintf(stderr, "cannot %s file '%s' (%s)\n", action, fileName, why);
  else
    std::fprintf(stderr, "cannot %s file '%s'\n", action, fileName);
}

void ReportDirectoryError(const char* action, const char* directory, const char* why) {
  // Here the reason has no default and is always printed.
  std::fprintf(stderr, "cannot %s in directory '%s' (%s)\n", action, directory, why);
}
