/*
 * Exercises the perft tools, which count the leaves of the legal move tree from the engine's
 * position down to a depth, and the EPD suite runner that compares such counts with the ";Dn
 * count" fields of each line. Each test builds a ToolManager, or a bare ProtocolManager, redirects
 * stdout through StdoutCapture and checks the exact lines printed. Time and Speed depend on the
 * clock, so only their form is checked. Refused depths go to the engine's listener or to stderr,
 * and suite file problems go to the error log.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "common/line_reader.h"
#include "file_helpers.h"
#include "test_support.h"
#include "tool_helpers.h"
#include "tools/perft_tools.h"

namespace {

// The usual initial position; the suite tests rely on its counts, 20 at depth 1 and 400 at depth
// 2.
const char* const StartFen = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";
// A middlegame position with castling on both sides, captures and en passant, so every detailed
// counter except promotions comes out nonzero at depth 3.
const char* const Kiwipete = "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1";

}  // namespace

TEST(PerftTools, PerftLines) {
  ToolManager tools;
  StdoutCapture out;
  // RunPerft returns 1 when it ran; from the start position depth 1 counts the 20 root moves, and
  // the report is exactly four lines.
  EXPECT_EQ(RunPerft(tools.manager, 1), 1);
  const std::vector<std::string> lines = out.Lines();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "Depth 1");
  EXPECT_EQ(lines[1], "Nodes = 20");
  // The time and speed values change from run to run, so only the prefix and number form are
  // tested; the line itself is streamed to show a failure.
  EXPECT_TRUE(IsTimeLine(lines[2], "Time = ")) << lines[2];
  EXPECT_TRUE(IsNumberLine(lines[3], "Speed = ")) << lines[3];
}

TEST(PerftTools, DetailedCountersOfKiwipete) {
  ToolManager tools;
  ASSERT_TRUE(tools.engine().SetFen(Kiwipete));
  StdoutCapture out;
  // The detailed report has ten lines: depth, total nodes, six category counters, then time and
  // speed.
  EXPECT_EQ(RunPerftDetailed(tools.manager, 3), 1);
  const std::vector<std::string> lines = out.Lines();
  ASSERT_EQ(lines.size(), 10u);
  const std::vector<std::string> expected = {
      "Depth 3",           "Nodes = 97862",     "Nodes captures = 17102", "Nodes e.p = 45",
      "Nodes check = 993", "Nodes mate = 1",    "Nodes promotion = 0",    "Nodes castle = 3162"};
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(lines[i], expected[i]);
  EXPECT_TRUE(IsTimeLine(lines[8], "Time = "));
  EXPECT_TRUE(IsNumberLine(lines[9], "Speed = "));
  // Earlier counts do not leak into the next run.
  StdoutCapture again;
  // At depth 1 the node count is just the position's number of legal moves, 48; counters left over
  // from the depth 3 run would make it larger.
  RunPerftDetailed(tools.manager, 1);
  EXPECT_EQ(again.Lines()[1], "Nodes = 48");
}

TEST(PerftTools, DivideLines) {
  ToolManager tools;
  {
    StdoutCapture out;
    // Divide prints one line per root move with the count of its subtree, then a blank, the total,
    // a blank, time and speed: 20 + 5 = 25 lines.
    EXPECT_EQ(RunDivide(tools.manager, 2), 1);
    const std::vector<std::string> lines = out.Lines();
    ASSERT_EQ(lines.size(), 25u);
    for (int i = 0; i < 20; ++i) {
      // Each move is right-aligned in ten columns before " : 20", so every move line is 15
      // characters; 20 moves with 20 replies each give the total 400.
      EXPECT_EQ(lines[i].size(), 15u) << lines[i];
      EXPECT_EQ(lines[i].substr(10), " : 20") << lines[i];
    }
    EXPECT_EQ(lines[0], "    Nb1-a3 : 20");
    EXPECT_EQ(lines[19], "     h2-h4 : 20");
    EXPECT_EQ(lines[20], "");
    EXPECT_EQ(lines[21], "     total : 400");
    EXPECT_EQ(lines[22], "");
    EXPECT_TRUE(IsTimeLine(lines[23], "Time = "));
    EXPECT_TRUE(IsNumberLine(lines[24], "Speed = "));
  }
  // The per-move entry list is released once the report is printed, so nothing stays allocated
  // between runs.
  EXPECT_EQ(tools.engine().tools.divideEntries, nullptr);
  // Any depth: below 2 each move counts once.
  for (i32 depth : {1, 0, -3}) {
    StdoutCapture out;
    RunDivide(tools.manager, depth);
    EXPECT_EQ(out.Lines()[21], "     total : 20") << depth;
  }
}

TEST(PerftTools, DivideWithoutLegalMoves) {
  ToolManager tools;
  // Fool's mate: White is mated.
  ASSERT_TRUE(tools.engine().SetFen("rnb1kbnr/pppp1ppp/8/4p3/6Pq/5P2/PPPPP2P/RNBQKBNR w KQkq - 1 3"));
  StdoutCapture out;
  RunDivide(tools.manager, 3);
  const std::vector<std::string> lines = out.Lines();
  // Only the blank, total, blank, time and speed lines remain, and the speed is exactly 0 because
  // no node was counted.
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], "");
  EXPECT_EQ(lines[1], "     total : 0");
  EXPECT_EQ(lines[2], "");
  EXPECT_TRUE(IsTimeLine(lines[3], "Time = "));
  EXPECT_EQ(lines[4], "Speed = 0");
}

namespace {

// The texts the engine hands to the interface.
struct TextListener : EngineListener {
  // Keeps each text in the order the engine sends it, so the refusal messages can be compared as a
  // whole.
  void SendText(const char* text) override { texts.push_back(text); }
  std::vector<std::string> texts;
};

}  // namespace

// Accepted depths run from 1 to 127; anything outside is refused with a message to the listener
// and a return of 0.
TEST(PerftTools, DepthOutsideOneToTheDeepestSearchIsRefused) {
  ToolManager tools;
  // Without legal moves a count ends at once at any depth: only the
  // refusal keeps the deep ones from running.
  ASSERT_TRUE(tools.engine().SetFen("rnb1kbnr/pppp1ppp/8/4p3/6Pq/5P2/PPPPP2P/RNBQKBNR w KQkq - 1 3"));
  TextListener listener;
  tools.engine().listener = &listener;
  StdoutCapture out;
  // None of the four refusals prints to stdout, so the first output seen is the depth 127 run,
  // whose second line is "Nodes = 0".
  EXPECT_EQ(RunPerft(tools.manager, 0), 0);
  EXPECT_EQ(RunPerftDetailed(tools.manager, -2), 0);
  EXPECT_EQ(RunPerftDetailed(tools.manager, 128), 0);
  EXPECT_EQ(RunDivide(tools.manager, 5000), 0);
  EXPECT_EQ(RunPerft(tools.manager, 127), 1);
  EXPECT_EQ(out.Lines()[1], "Nodes = 0");
  // The listener lives on this test's stack and is destroyed before the engine, so the engine is
  // pointed back at its own listener first.
  tools.engine().listener = &tools.engine().defaultListener;
  EXPECT_EQ(listener.texts, (std::vector<std::string>{
                                "perft : invalid depth 0, the depth must be at least 1",
                                "perftd : invalid depth -2, the depth must be at least 1",
                                "perftd : invalid depth 128, the depth must be at most 127",
                                "divide : invalid depth 5000, the depth must be at most 127"}));
}

// A default-constructed engine has no board; both runs return 0 and print nothing.
TEST(PerftTools, EngineWithoutBoardCountsNothing) {
  ProtocolManager manager;
  Engine engine;  // never initialised: no board to count on
  manager.engine = &engine;
  StdoutCapture out;
  EXPECT_EQ(RunPerft(manager, 2), 0);
  EXPECT_EQ(RunDivide(manager, 2), 0);
  EXPECT_EQ(out.Text(), "");
  // The engine here is a local that goes away before the manager, so the manager stops pointing at
  // it first.
  manager.engine = nullptr;
}

TEST(PerftTools, Speed) {
  // PerftSpeed turns a node count and a time into an integer speed; these cases pin its results,
  // including the zero-time case described by the comment below.
  EXPECT_EQ(PerftSpeed(400, 1000.0), 400000);
  EXPECT_EQ(PerftSpeed(16, 0.0), 1000);  // no time: divided by 16000
  EXPECT_EQ(PerftSpeed(0, 0.0), 0);
  // The largest count saturates at 2147483647, the maximum of a signed 32-bit integer, instead of
  // overflowing.
  EXPECT_EQ(PerftSpeed(~0ULL, 1.0), 2147483647);
  // A negative time gives 0.
  EXPECT_EQ(PerftSpeed(~0ULL, -1.0), 0);  // never an out-of-range conversion
}

// The suite reads only the field for the requested depth: depths 1 and 2 find a count and pass,
// depth 3 finds none, skips the line and scores 0 / 0.
TEST(PerftSuite, FieldsOfTheSuiteDepth) {
  ToolManager tools;
  TempDir dir;
  const std::string line = std::string(StartFen) + " ;D1 20 ;D2 400\n";
  const std::string file = dir.Write("one.epd", line);
  for (i32 depth : {1, 2, 3}) {
    StdoutCapture out;
    PerftSuiteResult result;
    EXPECT_EQ(RunPerftSuite(tools.engine().tools, file.c_str(), depth, &result), 1);
    // A skipped line counts in neither total nor passed.
    EXPECT_EQ(result.total, depth < 3 ? 1 : 0);
    EXPECT_EQ(result.passed, depth < 3 ? 1 : 0) << depth;
    EXPECT_EQ(out.Text(), depth < 3 ? "score = 1 / 1\n" : "line 1 : no count for depth 3, skipped\nscore = 0 / 0\n");
  }
}

TEST(PerftSuite, LineForms) {
  ToolManager tools;
  TempDir dir;
  const std::string fen = StartFen;
  std::string text;
  text += fen + ";d1 20;D2 400\n";                     // lower-case d, ';' right after the count
  text += "\n";                                          // skipped, not counted
  text += fen + " ;D1 21 ;D1 20\n";                      // the first field of the depth decides
  std::string many = fen;                                // every operation is read
  for (int i = 0; i < 20; ++i) many += " ;D9 1";
  text += many + " ;D1 20\n";
  text += fen + " ;D1\t20\r\n";                          // control characters read as blanks
  text += fen + " ;D1 020\n";                            // the texts must be equal
  text += fen + " ;D 20 ;X1 20 ;D1 20 x\n";              // no depth digits, no D, more words: no count
  text += fen + " ;D2 400 ;D1 20";                       // last line without its newline
  const std::string file = dir.Write("forms.epd", text);
  StdoutCapture out;
  PerftSuiteResult result;
  RunPerftSuite(tools.engine().tools, file.c_str(), 1, &result);
  EXPECT_EQ(out.Text(),
            "line 3 : depth 1 : expected 21, found 20\nline 6 : depth 1 : expected 020, found 20\n"
            "line 7 : no count for depth 1, skipped\nscore = 4 / 6\n");
  EXPECT_EQ(result.passed, 4);
  EXPECT_EQ(result.total, 6);
  EXPECT_EQ(result.skipped, 1);
}

// A line too long for the reader is still counted and scored as a failure, and the reader
// resynchronises at the next newline.
TEST(PerftSuite, OverlongLineFailsWhole) {
  ToolManager tools;
  TempDir dir;
  // One character more than a line may hold: it counts and fails as one
  // line, named with its number; its rest is not read as another line, and
  // the next line is whole.
  std::string line = std::string(StartFen) + " ;D1 20";
  // Pads with blanks to exactly one character more than ToolLineMax.
  line += std::string(ToolLineMax + 1 - line.size(), ' ');
  // The longest line, with a comment of its own, fits.
  std::string fits = std::string(StartFen) + " ;D1 20 ; ";
  // Fills with comment characters to exactly ToolLineMax, the longest accepted line.
  fits += std::string(ToolLineMax - fits.size(), 'c');
  const std::string file =
      dir.Write("long.epd", line + "\n" + std::string(StartFen) + " ;D1 20\n" + fits + "\n");
  // The reader logs the overlong line once with the file name, while the suite reports its bad FEN
  // on stderr with the first 40 characters of the line; the result is 2 of 3.
  ErrorLogCapture log;
  StdoutCapture out;
  testing::internal::CaptureStderr();
  PerftSuiteResult result;
  RunPerftSuite(tools.engine().tools, file.c_str(), 1, &result);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "perft suite : line 1 : bad FEN string '" + line.substr(0, 40) +
                "...' (a line longer than 65536 characters)\n");
  EXPECT_EQ(out.Text(), "score = 2 / 3\n");
  EXPECT_EQ(result.total, 3);
  EXPECT_EQ(result.passed, 2);
  const std::vector<std::string> messages = log.Messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].rfind(file + " : line 1 longer than 65536 characters ignored : '", 0), 0u)
      << messages[0];
}

TEST(PerftSuite, MissingFileAndBadDepth) {
  ToolManager tools;
  {
    ErrorLogCapture log;
    StdoutCapture out;
    PerftSuiteResult result;
    // A missing file returns 0, leaves opened at 0, prints no score and logs one message.
    EXPECT_EQ(RunPerftSuite(tools.engine().tools, "no-such-suite.epd", 1, &result), 0);
    EXPECT_EQ(result.opened, 0);
    EXPECT_EQ(out.Text(), "");
    const std::vector<std::string> messages = log.Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "file not found : no-such-suite.epd");
  }
  StdoutCapture out;
  testing::internal::CaptureStderr();
  // The depth is checked before the file is touched, and a null result pointer is accepted.
  EXPECT_EQ(RunPerftSuite(tools.engine().tools, TestDataPath("perft.epd").c_str(), 0, nullptr), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "perft suite : invalid depth 0, the depth must be at least 1\n");
  EXPECT_EQ(out.Text(), "");
}

TEST(PerftSuite, WholeReferenceSuite) {
  ToolManager tools;
  // ForTarget picks between the two depths; every line of the reference suite must match at either
  // one.
  const i32 depth = ForTarget(3, 2);
  StdoutCapture out;
  PerftSuiteResult result;
  RunPerftSuite(tools.engine().tools, TestDataPath("perft.epd").c_str(), depth, &result);
  EXPECT_EQ(out.Text(), "score = 27 / 27\n");
}

// PerftSuiteCommand sets up its own engine on the manager, runs the suite and returns 1 only when
// every counted line passes.
TEST(PerftSuite, CommandSetsUpTheEngineAndJudgesTheWholeFile) {
  ProtocolManager manager;
  manager.engine = new Engine();
  // A one-unit hash setting keeps the engine's setup small.
  manager.settings.Hash = 1;
  TempDir dir;
  const std::string good = dir.Write("good.epd", std::string(StartFen) + " ;D1 20 ;D5 4865609\n");
  const std::string bad = dir.Write("bad.epd", std::string(StartFen) + " ;D1 20\n" + StartFen + " ;D1 19\n");
  {
    StdoutCapture out;
    // Only the D1 field is read at depth 1, so the deep D5 count of the good file is never
    // computed.
    EXPECT_EQ(PerftSuiteCommand(manager, good.c_str(), 1), 1);
    // The second line of the bad file expects 19 and fails, so the score is 1 / 2 and the result
    // 0.
    EXPECT_EQ(PerftSuiteCommand(manager, bad.c_str(), 1), 0);
    EXPECT_EQ(out.Text(), "score = 1 / 1\nline 2 : depth 1 : expected 19, found 20\nscore = 1 / 2\n");
  }
  {
    // A depth below 1 is refused, a negative one too.
    StdoutCapture out;
    testing::internal::CaptureStderr();
    EXPECT_EQ(PerftSuiteCommand(manager, good.c_str(), 0), 0);
    EXPECT_EQ(PerftSuiteCommand(manager, good.c_str(), -3), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "perft suite : invalid depth 0, the depth must be at least 1\n"
              "perft suite : invalid depth -3, the depth must be at least 1\n");
    // A missing file also returns 0 and prints nothing to stdout.
    EXPECT_EQ(PerftSuiteCommand(manager, dir.File("missing.epd").c_str(), 1), 0);
    EXPECT_EQ(out.Text(), "");
  }
  // The engine is shut down after each run.
  EXPECT_EQ(manager.engine->tools.board, nullptr);
  // The engine was created with new for this test, so the test deletes it and clears the pointer.
  delete manager.engine;
  manager.engine = nullptr;
}
