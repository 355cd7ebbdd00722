/*
 * Times the engine's search over a set of positions and prints the hash size, the limit, the
 * thread count, the elapsed time, the nodes and the average speed. RunBenchmark takes its
 * positions from the built-in table or, given a file, from ReadPositions, clamps its settings,
 * sets up the engine and searches each position in turn. It returns 0 when the file cannot be read
 * or the hash table is not allocated, and 1 otherwise. In that case complete tells whether every
 * line read and at least one position was searched.
 */
#include "tools/benchmark.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "board/fen.h"
#include "common/line_reader.h"
#include "common/timer.h"
#include "engine/engine.h"
#include "protocol/engine_setup.h"
#include "protocol/protocol_manager.h"

// Four-field FENs without move counters, each with black to move; they are searched in this order.
const char* const BenchmarkPositions[BenchmarkPositionCount] = {
    "r2qkbnr/ppp2p1p/2n5/3P4/2BP1pb1/2N2p2/PPPQ2PP/R1B2RK1 b kq -  ",
    "r2qkbnr/ppp2p1p/8/nB1P4/3P1pb1/2N2p2/PPPQ2PP/R1B2RK1 b kq - ",
    "r2qkbnr/pp3p1p/2p5/nB1P4/3P1Qb1/2N2p2/PPP3PP/R1B2RK1 b kq - ",
    "r2qkb1r/pp3p1p/2p2n2/nB1P4/3P1Qb1/2N2p2/PPP3PP/R1B1R1K1 b kq - ",
    "r2q1b1r/pp1k1p1p/2P2n2/nB6/3P1Qb1/2N2p2/PPP3PP/R1B1R1K1 b - - ",
    "r2q1b1r/p2k1p1p/2p2n2/nB6/3PNQb1/5p2/PPP3PP/R1B1R1K1 b - - ",
    "r2q1b1r/p2k1p1p/2p5/nB6/3Pn1Q1/5p2/PPP3PP/R1B1R1K1 b - - ",
    "r2q1b1r/p1k2p1p/2p5/nB6/3PR1Q1/5p2/PPP3PP/R1B3K1 b - - ",
    "r2q1b1r/p1k2p1p/8/np6/3PR3/5Q2/PPP3PP/R1B3K1 b - - ",
    "r4b1r/p1kq1p1p/8/np6/3P1R2/5Q2/PPP3PP/R1B3K1 b - - ",
    "r6r/p1kqbR1p/8/np6/3P4/5Q2/PPP3PP/R1B3K1 b - - ",
    "5r1r/p1kqbR1p/8/np6/3P1B2/5Q2/PPP3PP/R5K1 b - - ",
    "5r1r/p2qbR1p/1k6/np2B3/3P4/5Q2/PPP3PP/R5K1 b - - ",
    "5rr1/p2qbR1p/1k6/np2B3/3P4/2P2Q2/PP4PP/R5K1 b - - ",
    "5rr1/p2qbR1p/1kn5/1p2B3/3P4/2P2Q2/PP4PP/4R1K1 b - - ",
    "4qRr1/p3b2p/1kn5/1p2B3/3P4/2P2Q2/PP4PP/4R1K1 b - - ",
    "5qr1/p3b2p/1kn5/1p1QB3/3P4/2P5/PP4PP/4R1K1 b - - ",
    "5q2/p3b2p/1kn5/1p1QB1r1/P2P4/2P5/1P4PP/4R1K1 b - - ",
    "5q2/p3b2p/1kn5/3QB1r1/p1PP4/8/1P4PP/4R1K1 b - - ",
    "5q2/p3b2p/1k6/3QR1r1/p1PP4/8/1P4PP/6K1 b - - ",
    "5q2/p3b2p/1k6/4Q3/p1PP4/8/1P4PP/6K1 b - - ",
    "3q4/p3b2p/1k6/2P1Q3/p2P4/8/1P4PP/6K1 b - - ",
    "3q4/p3b2p/8/1kP5/p2P4/8/1P2Q1PP/6K1 b - - ",
    "3q4/p3b2p/8/2P5/pk1P4/3Q4/1P4PP/6K1 b - - ",
};

namespace {

// The positions of the file: every data line whose FEN reads, as read. A
// line whose FEN does not read is named with its number on standard error
// and counted in badLines. False when the file cannot be opened or read (it
// is named on standard error).
bool ReadPositions(const char* fileName, std::vector<std::string>& positions, i32& badLines) {
  std::FILE* file = OpenToolFile(fileName);
  if (!file) return false;
  std::vector<char> buffer(ToolLineBufferSize);
  char* const line = buffer.data();
  LineReader reader(file, fileName);
  // A too-long line is still reported as TooLong rather than ending the loop, so the lines after
  // it are still read.
  for (LineRead read; (read = reader.Next(line, ToolLineBufferSize)) != LineRead::End;) {
    // Blank lines and comments are no positions.
    if (!IsDataLine(line)) continue;
    char* fen = SkipLineBlanks(line);
    // The length is checked only for data lines, so an overlong comment or blank line is skipped
    // silently.
    if (read == LineRead::TooLong) {
      ReportLongLine("benchmark", reader.lineNumber, fen);
      ++badLines;
      continue;
    }
    // The FEN reader parts its fields at blanks: a tab between them reads as one.
    for (char* p = fen; *p; ++p)
      if (IsLineBlank(*p)) *p = ' ';
    // A fresh board for each line, so a failed read leaves nothing behind for the next line.
    Board position{};
    if (const char* reason = ReadFenPosition(fen, position)) {
      ReportBadFenLine("benchmark", reader.lineNumber, fen, reason);
      ++badLines;
      continue;
    }
    // The stored text has its leading blanks skipped and its tabs made spaces, so SetFen later
    // sees the same text that read here.
    positions.emplace_back(fen);
  }
  // Positions gathered before a read failure stay in the vector, but the false return makes
  // RunBenchmark give up.
  const bool failed = reader.Failed();
  std::fclose(file);
  return !failed;
}

i32 BenchmarkSpeed(u64 nodes, double elapsed) {
  // Zero, negative and NaN elapsed times all give 0 instead of a division.
  if (!(elapsed > 0.0)) return 0;
  const float speed = static_cast<float>(static_cast<double>(nodes * 1000000u) / elapsed);
  // This catches too-large and non-finite speeds. Example: 5,000,000 nodes in 2,000,000 µs gives
  // 5e12 / 2e6 = 2,500,000 nodes/s.
  if (!(speed < 2147483647.0f)) return 2147483647;
  return static_cast<i32>(speed);
}

}  // namespace

i32 RunBenchmark(ProtocolManager& manager, i32 hashMb, i32 threads, i32 mode, i32 value,
                 const char* positionsFile, bool* complete) {
  std::vector<std::string> positions;
  i32 refused = 0;
  if (complete) *complete = false;
  // With no file, the built-in positions are used and nothing can be refused.
  if (!positionsFile)
    positions.assign(BenchmarkPositions, BenchmarkPositions + BenchmarkPositionCount);
  else if (!ReadPositions(positionsFile, positions, refused))
    return 0;
  const i32 n = static_cast<i32>(positions.size());

  // The hash is held to 1..16384 Mb. A depth is held to 1..128, and a time in seconds to at least
  // 1.
  if (hashMb <= 0) hashMb = 1;
  if (hashMb > 16384) hashMb = 16384;
  if (mode == 0) {
    if (value <= 0) value = 1;
    if (value > 128) value = 128;
  } else if (value < 1) {
    value = 1;
  }

  Engine& engine = *manager.engine;
  engine.Init(hashMb);
  // The engine is shut down before returning, so a failed allocation leaves nothing running.
  if (!ToolHashTableAllocated(engine, hashMb)) {
    engine.Shutdown();
    return 0;
  }
  engine.SetThreadCount(threads);
  engine.NewGame();
  engine.testSuiteMode = 1;

  if (mode == 0) {
    engine.limits.mode = ModeDepth;
    // A value of 128 searches to depth 127 although 128 is printed.
    engine.limits.depthLimit = value < 127 ? value : 127;
  } else {
    engine.limits.mode = ModeMoveTime;
    // Microseconds in 32 bits: longer times are held to the largest that fits.
    const i64 micros = static_cast<i64>(value) * 1000000;
    // Example: 3000 s gives 3,000,000,000 µs, which is held to 2147483647 µs, about 2147 s.
    engine.limits.moveTime = micros > 2147483647 ? 2147483647 : static_cast<i32>(micros);
  }
  engine.listener->quiet = 1;

  std::printf("Hash table size : %d Mb\n", hashMb);
  if (mode == 0)
    std::printf("Search depth : %d\n", value);
  else
    std::printf("Search time : %d s\n", value);
  std::printf("Number of threads : %d\n", engine.pool.threadCount);

  Timer timer;
  timer.Start();
  u64 nodes = 0;
  i32 depthSum = 0;
  // Min starts high and max low, so the first search sets both.
  i32 depthMin = 128;
  i32 depthMax = 1;
  for (i32 i = 0; i < n; ++i) {
    std::printf("position %d / %d\n", i + 1, n);
    // Each search starts from an empty table, so a result does not depend on the positions before
    // it.
    engine.tt.Clear();
    engine.SetFen(positions[static_cast<std::size_t>(i)].c_str());
    engine.Think(0);
    nodes += engine.mainContext.nodes;
    const i32 depth = engine.limits.depthReached;
    depthSum += depth;
    if (depth < depthMin) depthMin = depth;
    if (depth > depthMax) depthMax = depth;
  }

  const double elapsed = timer.ElapsedMicroseconds();
  char time[FormatTimeBufferSize];
  FormatTime(time, elapsed);
  // The elapsed microseconds are printed as seconds, and also as h:m:s.ms.
  std::printf("Time : %.2f s (%s)\n", elapsed * 0.000001, time);
  std::printf("Nodes : %llu\n", static_cast<unsigned long long>(nodes));
  std::printf("Average speed : %d nodes/s\n", BenchmarkSpeed(nodes, elapsed));
  if (mode != 0)
    std::printf("Average depth = %d, min = %d, max = %d", n > 0 ? depthSum / n : 0, depthMin,
                depthMax);

  // The engine is shut down before the final report, on every path that reached the search.
  engine.Shutdown();
  // Nothing searched is no measure: a file without a position is named. A
  // line that could not be read was named as it was read.
  if (positionsFile && n == 0 && refused == 0) ReportNoPosition("benchmark", positionsFile);
  // True only when no line was refused and at least one position was searched.
  if (complete) *complete = refused == 0 && n > 0;
  return 1;
}
