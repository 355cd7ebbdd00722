/*
 * Checks each data line of a text file as a FEN position, printing each one that does not read
 * with its reason, then the count of valid lines against all data lines. A line too long for the
 * buffer is counted and reported but never valid. The result is 1 when the file was read and held
 * a data line, however many failed.
 */
#include "tools/check_fen_suite.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "board/fen.h"
#include "common/line_reader.h"

// Reads into a throwaway board, so the check leaves no position behind: null when the FEN reads,
// otherwise the reader's reason.
const char* CheckFenLine(const char* line) {
  Board position{};
  return ReadFenPosition(line, position);
}

i32 RunCheckFenSuite(const char* fileName) {
  std::FILE* file = OpenToolFile(fileName);
  if (!file) return 0;
  std::printf("Check FEN suite : '%s'\n", fileName);
  u32 valid = 0;
  u32 lines = 0;
  std::vector<char> buffer(ToolLineBufferSize);
  char* const line = buffer.data();
  LineReader reader(file, fileName);
  for (LineRead read; (read = reader.Next(line, ToolLineBufferSize)) != LineRead::End;) {
    // Blank lines and comments are no FEN lines; blanks before a FEN do not count.
    if (!IsDataLine(line)) continue;
    char* fen = SkipLineBlanks(line);
    // Control characters and bytes beyond ASCII (negative as signed char) print and read as
    // blanks.
    for (char* p = fen; *p; ++p)
      if (static_cast<signed char>(*p) < 32) *p = ' ';
    if (read == LineRead::TooLong) {
      std::printf("Invalid FEN String : '%.40s...' (line %d is longer than %d characters)\n", fen,
                  reader.lineNumber, ToolLineMax);
    } else if (const char* reason = CheckFenLine(fen)) {
      std::printf("Invalid FEN String : '%s' (%s)\n", fen, reason);
    } else {
      ++valid;
    }
    ++lines;
  }
  const bool failed = reader.Failed();
  std::fclose(file);
  if (failed) return 0;
  std::printf("Checked %u / %u valid FEN string\n", valid, lines);
  if (lines == 0) {
    ReportNoPosition("check FEN suite", fileName);
    return 0;
  }
  return 1;
}
