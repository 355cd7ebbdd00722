#include "tools/perft_tools.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "board/perft.h"
#include "common/line_reader.h"
#include "common/timer.h"
#include "engine/engine.h"
#include "protocol/protocol_manager.h"

namespace {

// The counters live in the engine; an engine that was never initialised (or
// has shut down) has no board to count on.
ToolContext* CountingContext(ProtocolManager& manager) {
  if (!manager.engine || !manager.engine->tools.board) return nullptr;
  return &manager.engine->tools;
}

// Refusals go to the interface in the active protocol's own form.
bool AcceptDepth(ProtocolManager& manager, const char* tool, i32 depth, bool needsOne) {
  const std::string refusal = PerftDepthRefusal(tool, depth, needsOne);
  if (refusal.empty()) return true;
  manager.engine->listener->SendText(refusal.c_str());
  return false;
}

void SendTimeAndSpeed(ProtocolManager& manager, const char* timeFormat, u64 nodes,
                      double elapsed) {
  char time[FormatTimeBufferSize];
  FormatTime(time, elapsed);
  manager.SendFormatted(timeFormat, time);
  manager.SendFormatted("Speed = %d", PerftSpeed(nodes, elapsed));
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A word of the line's position part ends at a blank or at the ';' that
// starts the operations of the older form ("... 0 1;D1 20").
const char* WordEnd(const char* p) {
  while (*p && *p != ' ' && *p != ';') ++p;
  return p;
}

// A move counter of a FEN: a number, or "-".
bool IsMoveCounter(const char* begin, const char* end) {
  if (end - begin == 1 && *begin == '-') return true;
  for (const char* p = begin; p < end; ++p)
    if (!IsDigit(*p)) return false;
  return end > begin;
}

// Where the operations of a suite line begin: after the four fields of the
// position and the move counters that follow them (each a number or "-",
// as the FEN reader takes them), so that neither the en-passant square
// ("d3") nor a counter passes for a count.
const char* OperationsOf(const char* line) {
  const char* p = SkipLineBlanks(line);
  for (i32 field = 0; field < 4 && *p && *p != ';'; ++field) p = SkipLineBlanks(WordEnd(p));
  for (i32 counter = 0; counter < 2; ++counter) {
    const char* end = WordEnd(p);
    if (!IsMoveCounter(p, end)) break;
    p = SkipLineBlanks(end);
  }
  return p;
}

// The node count of the line's first "D<depth> <nodes>" operation for this
// depth, or an empty text. Operations are separated by ';': both the EPD
// form, each operation ended by ';' ("D1 20; D2 400;"), and the form with
// a ';' before each count (";D1 20 ;D2 400") read alike. The letter may be
// lower case; blanks around an operation do not count, and an operation of
// any other shape (such as id "name") is passed over.
std::string ExpectedNodes(const char* operations, i32 depth) {
  const char* p = operations;
  while (*p) {
    const char* end = std::strchr(p, ';');
    if (!end) end = p + std::strlen(p);
    const char* q = SkipLineBlanks(p);
    if (*q == 'D' || *q == 'd') {
      ++q;
      // Depth digits beyond any real depth read as no match, not as overflow.
      i64 fieldDepth = 0;
      const char* digits = q;
      for (; q < end && IsDigit(*q); ++q)
        if (fieldDepth < 1000000) fieldDepth = fieldDepth * 10 + (*q - '0');
      const char* blanks = q;
      q = SkipLineBlanks(q);
      const char* nodes = q;
      while (q < end && IsDigit(*q)) ++q;
      const char* nodesEnd = q;
      q = SkipLineBlanks(q);
      if (q >= end && digits < blanks && blanks < nodes && nodes < nodesEnd &&
          fieldDepth == depth)
        return std::string(nodes, nodesEnd);
    }
    p = *end ? end + 1 : end;
  }
  return std::string();
}

}  // namespace

std::string PerftDepthRefusal(const char* tool, i32 depth, bool needsOne) {
  char text[96];
  if (needsOne && depth < 1)
    std::snprintf(text, sizeof text, "%s : invalid depth %d, the depth must be at least 1", tool, depth);
  else if (depth > MaxPerftDepth)
    std::snprintf(text, sizeof text, "%s : invalid depth %d, the depth must be at most %d", tool,
                  depth, MaxPerftDepth);
  else
    return std::string();
  return text;
}

i32 PerftSpeed(u64 nodes, double elapsedMicroseconds) {
  const double elapsed = elapsedMicroseconds == 0.0 ? 16000.0 : elapsedMicroseconds;
  const float speed = static_cast<float>(static_cast<double>(nodes) * 1000000.0 / elapsed);
  // Out-of-range float conversions are undefined.
  if (!(speed < 2147483647.0f)) return speed > 0.0f ? 2147483647 : 0;
  if (speed <= -2147483648.0f) return 0;
  return static_cast<i32>(speed);
}

i32 RunPerft(ProtocolManager& manager, i32 depth) {
  ToolContext* tools = CountingContext(manager);
  if (!tools || !AcceptDepth(manager, "perft", depth, true)) return 0;
  Timer timer;
  timer.Start();
  tools->nodes = 0;
  Perft(*tools, depth);
  const double elapsed = timer.ElapsedMicroseconds();
  manager.SendFormatted("Depth %d", depth);
  manager.SendFormatted("Nodes = %llu", static_cast<unsigned long long>(tools->nodes));
  SendTimeAndSpeed(manager, "Time = %s", tools->nodes, elapsed);
  return 1;
}

i32 RunPerftDetailed(ProtocolManager& manager, i32 depth) {
  ToolContext* tools = CountingContext(manager);
  if (!tools || !AcceptDepth(manager, "perftd", depth, true)) return 0;
  Timer timer;
  timer.Start();
  tools->nodes = tools->captures = tools->enPassants = tools->promotions = 0;
  tools->castles = tools->checks = tools->mates = 0;
  PerftDetailed(*tools, depth);
  const double elapsed = timer.ElapsedMicroseconds();
  manager.SendFormatted("Depth %d", depth);
  manager.SendFormatted("Nodes = %llu", static_cast<unsigned long long>(tools->nodes));
  manager.SendFormatted("Nodes captures = %llu", static_cast<unsigned long long>(tools->captures));
  manager.SendFormatted("Nodes e.p = %llu", static_cast<unsigned long long>(tools->enPassants));
  manager.SendFormatted("Nodes check = %llu", static_cast<unsigned long long>(tools->checks));
  manager.SendFormatted("Nodes mate = %llu", static_cast<unsigned long long>(tools->mates));
  manager.SendFormatted("Nodes promotion = %llu",
                        static_cast<unsigned long long>(tools->promotions));
  manager.SendFormatted("Nodes castle = %llu", static_cast<unsigned long long>(tools->castles));
  SendTimeAndSpeed(manager, "Time = %s", tools->nodes, elapsed);
  return 1;
}

i32 RunDivide(ProtocolManager& manager, i32 depth) {
  ToolContext* tools = CountingContext(manager);
  if (!tools || !AcceptDepth(manager, "divide", depth, false)) return 0;
  delete[] tools->divideEntries;
  tools->divideEntries = new DivideEntry[MaxDivideEntries];
  for (i32 i = 0; i < MaxDivideEntries; ++i) {
    tools->divideEntries[i].nodes = 0;
    tools->divideEntries[i].text[0] = 0;
  }
  tools->divideCount = 0;
  Timer timer;
  timer.Start();
  Divide(*tools, depth);
  const double elapsed = timer.ElapsedMicroseconds();
  u64 total = 0;
  for (i32 i = 0; i < tools->divideCount; ++i) {
    const DivideEntry& entry = tools->divideEntries[i];
    manager.SendFormatted("%10s : %llu", entry.text, static_cast<unsigned long long>(entry.nodes));
    total += entry.nodes;
  }
  manager.SendFormatted("\n     total : %llu", static_cast<unsigned long long>(total));
  SendTimeAndSpeed(manager, "\nTime = %s", total, elapsed);
  delete[] tools->divideEntries;
  tools->divideEntries = nullptr;
  return 1;
}

i32 RunPerftSuite(ToolContext& tools, const char* fileName, i32 depth, PerftSuiteResult* result) {
  if (result) *result = PerftSuiteResult{};
  const std::string refusal = PerftDepthRefusal("perft suite", depth, true);
  if (!refusal.empty()) {
    std::fprintf(stderr, "%s\n", refusal.c_str());
    return 0;
  }
  std::FILE* file = OpenToolFile(fileName);
  if (!file) return 0;
  std::vector<char> lineBuffer(ToolLineBufferSize);
  char* const buffer = lineBuffer.data();
  i32 passed = 0;
  i32 total = 0;
  i32 skipped = 0;
  LineReader reader(file, fileName);
  for (LineRead read; (read = reader.Next(buffer, ToolLineBufferSize)) != LineRead::End;) {
    // Blank lines and comments are no positions; blanks before a FEN do not count.
    if (!IsDataLine(buffer)) continue;
    if (read == LineRead::TooLong) {
      // Counted, and failed: its counts are cut.
      ReportLongLine("perft suite", reader.lineNumber, buffer);
      ++total;
      continue;
    }
    char* line = SkipLineBlanks(buffer);
    // Control characters (the line end, tabs) and bytes beyond ASCII read as blanks.
    for (char* p = line; *p; ++p)
      if (static_cast<signed char>(*p) < 32) *p = ' ';
    const char* operations = OperationsOf(line);
    if (tools.engine) {
      tools.engine->tt.Clear();
      // A line whose FEN does not read fails: counting it would count the
      // position before it.
      const char* reason = nullptr;
      if (!tools.engine->SetFen(line, &reason)) {
        const std::string fen(line, static_cast<std::size_t>(operations - line));  // without the counts
        ReportBadFenLine("perft suite", reader.lineNumber, fen.c_str(), reason);
        ++total;
        continue;
      }
    }
    // A line without a count for the depth checks nothing: it is told and
    // left out of the score.
    const std::string expected = ExpectedNodes(operations, depth);
    if (expected.empty()) {
      std::printf("line %d : no count for depth %d, skipped\n", reader.lineNumber, depth);
      ++skipped;
      continue;
    }
    tools.nodes = 0;
    if (tools.board) Perft(tools, depth);
    char counted[32];
    std::snprintf(counted, sizeof counted, "%llu", static_cast<unsigned long long>(tools.nodes));
    if (expected == counted)
      ++passed;
    else
      std::printf("line %d : depth %d : expected %s, found %s\n", reader.lineNumber, depth,
                  expected.c_str(), counted);
    ++total;
  }
  const bool failed = reader.Failed();
  std::fclose(file);
  if (failed) return 0;
  std::printf("score = %d / %d\n", passed, total);
  if (total == 0 && skipped == 0) ReportNoPosition("perft suite", fileName);
  else if (total == 0)
    std::fprintf(stderr, "perft suite : no line of '%s' has a count for depth %d\n", fileName, depth);
  if (result) {
    result->opened = 1;
    result->passed = passed;
    result->total = total;
    result->skipped = skipped;
  }
  return 1;
}

i32 PerftSuiteCommand(ProtocolManager& manager, const char* fileName, i32 depth) {
  Engine& engine = *manager.engine;
  engine.Init(manager.settings.Hash);
  engine.NewGame();
  PerftSuiteResult result;
  RunPerftSuite(engine.tools, fileName, depth, &result);
  engine.Shutdown();
  return result.opened && result.total > 0 && result.passed == result.total ? 1 : 0;
}
