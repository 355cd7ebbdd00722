// Lines of the configuration file and of standard input are measured by what
// was read: a NUL byte inside an overlong line does not make it look short,
// so its tail is never taken for a line of its own.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/e2e_support.h"

namespace {

class LineInput : public ::testing::TestWithParam<int> {};

INSTANTIATE_TEST_SUITE_P(InputThread, LineInput, ::testing::Values(1, 0));

}  // namespace

TEST_P(LineInput, ANulByteDoesNotSplitAnOverlongLine) {
  // A comment of 1023 characters before "MaxThreads=3": too long, dropped whole.
  const std::string comment = std::string("#") + '\0' + std::string(1021, 'x');
  Session session(TestIni(GetParam(), comment + "MaxThreads=3\n"));
  ASSERT_TRUE(session.StartUci());
  EXPECT_EQ(session.engine().LinesStartingWith("option name Threads"),
            std::vector<std::string>{"option name Threads type spin default 1 min 1 max 64"});
  // 65537 characters before "isready": too long for a protocol line, refused
  // (named by its start, the NUL shown as such).
  session.engine().SendRaw(std::string("x") + '\0' + std::string(65535, 'y') + "isready\n");
  EXPECT_EQ(session.WaitFor("info string"),
            "info string Line too long (more than 65536 characters) : 'x\\x00" +
                std::string(35, 'y') + "...'");
  // Whatever its start, a line so long may be a position whose start was
  // spoilt: no "go" searches the position before it.
  session.Send("go depth 1");
  EXPECT_EQ(session.WaitFor("bestmove"), "bestmove 0000");
  session.Send("position startpos moves e2e4");
  session.Send("printFEN");
  EXPECT_EQ(session.WaitFor("rnbqkbnr"), "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1");
  EXPECT_TRUE(session.engine().LinesStartingWith("readyok").empty());
  EXPECT_EQ(session.Quit(), 0);
}

// A line is taken whole or refused whole. One that holds a NUL or another
// control character (the tab aside) is refused, never cut there. Refused,
// a line that would be a "position" without its control characters counts
// as a refused position under UCI; under XBoard one that would be a move is
// an illegal move, which the interface takes back, one that would be a
// "setboard" leaves the engine without a position, and any other is
// answered with an error. A line of any length is refused and passed over,
// and the engine reads on.
TEST_P(LineInput, ControlCharactersAndEndlessLinesAreRefusedWhole) {
  const std::string mebibyte(1 << 20, 'x');
  const std::string sixteen(16 << 20, 'y');
  {
    Session session(TestIni(GetParam()));
    ASSERT_TRUE(session.StartUci());
    session.engine().SendRaw(std::string("position startpos moves e2e4") + '\0' + " e7e5\n");
    session.Send("go depth 2");
    EXPECT_EQ(session.WaitFor("bestmove"), "bestmove 0000");
    EXPECT_EQ(session.engine().LinesStartingWith("info string"),
              (std::vector<std::string>{
                  "info string Line with a control character refused : "
                  "'position startpos moves e2e4\\x00 e7e5'",
                  "info string position refused: Line with a control character refused : "
                  "'position startpos moves e2e4\\x00 e7e5'"}));
    // The control character may touch the word, or come first.
    for (const std::string& line : {std::string("position") + '\0' + " startpos moves e2e4 e7e5",
                                    std::string("\x01position startpos moves e2e4 e7e5")}) {
      session.Send("position startpos moves e2e4");
      session.engine().SendRaw(line + "\n");
      session.Send("go depth 1");
      EXPECT_EQ(session.WaitFor("bestmove"), "bestmove 0000") << line;
    }
    session.engine().SendRaw("isready\x1b\n");
    EXPECT_EQ(session.WaitFor("info string"),
              "info string Line with a control character refused : 'isready\\x1b'");
    for (const std::string* line : {&mebibyte, &sixteen}) {
      session.engine().SendRaw("position startpos moves " + *line + "\n");
      EXPECT_EQ(session.WaitFor("info string"), "info string Line too long (more than 65536 "
                                                "characters) : 'position startpos moves " +
                                                    line->substr(0, 16) + "...'");
    }
    session.Send("position startpos moves e2e4");
    session.Send("go depth 2");
    GameTracker game;
    ASSERT_TRUE(game.Play("e2e4"));
    EXPECT_TRUE(game.IsLegal(MoveOfLine(session.WaitFor("bestmove"))));
    EXPECT_TRUE(session.engine().LinesStartingWith("readyok").empty());
    EXPECT_EQ(session.Quit(), 0);
  }
  Session session(TestIni(GetParam()));
  ASSERT_TRUE(session.StartXBoard());
  session.Send("new");
  session.Send("sd 2");
  session.Send("force");
  session.engine().SendRaw(std::string("e2e4") + '\0' + "e7e5\n");
  EXPECT_EQ(session.WaitFor("Illegal move"), "Illegal move (control character): e2e4\\x00e7e5");
  session.engine().SendRaw("ping\x7f 1\n");
  EXPECT_EQ(session.WaitFor("Error"), "Error (control character): ping\\x7f 1");
  for (const std::string* line : {&mebibyte, &sixteen}) {
    session.engine().SendRaw(*line + "\n");
    EXPECT_EQ(session.WaitFor("Error"), "Error (line too long): " + line->substr(0, 40) + "...");
  }
  // The engine plays White in the start position.
  session.Send("go");
  GameTracker game;
  EXPECT_TRUE(game.IsLegal(MoveOfLine(session.WaitFor("move "))));
  EXPECT_EQ(session.Quit(), 0);
}

// An interface that ends its lines with CR LF, or pads them with blanks, is
// understood as one that ends them with LF; a tab separates words as a
// blank does.
TEST_P(LineInput, CrLfDialogues) {
  {
    Session session(TestIni(GetParam()));
    session.engine().SendRaw("uci\r\n");
    ASSERT_FALSE(session.WaitFor("uciok", 20000).empty());
    session.engine().SendRaw("isready\r\n");
    EXPECT_EQ(session.WaitFor("readyok"), "readyok");
    session.engine().SendRaw("  position startpos moves e2e4 \r\ngo depth 3\r\n");
    GameTracker game;
    ASSERT_TRUE(game.Play("e2e4"));
    EXPECT_TRUE(game.IsLegal(MoveOfLine(session.WaitFor("bestmove"))));
    session.engine().SendRaw("position\tstartpos\tmoves e2e4\t e7e5\r\ngo\tdepth 3\r\n");
    ASSERT_TRUE(game.Play("e7e5"));
    EXPECT_TRUE(game.IsLegal(MoveOfLine(session.WaitFor("bestmove"))));
    EXPECT_TRUE(session.engine().LinesStartingWith("info string").empty());
    session.engine().SendRaw("quit\r\n");
    EXPECT_EQ(session.engine().WaitExit(ScaledTimeout(10000)), 0);
  }
  {
    Session session(TestIni(GetParam()));
    session.engine().SendRaw("xboard\r\nprotover 2\r\n");
    ASSERT_FALSE(session.WaitFor("feature done=1", 20000).empty());
    session.engine().SendRaw("new\r\nsd 3\r\nusermove e2e4\r\n");
    GameTracker game;
    ASSERT_TRUE(game.Play("e2e4"));
    EXPECT_TRUE(game.IsLegal(MoveOfLine(session.WaitFor("move "))));
    session.engine().SendRaw("ping 7\r\n");
    EXPECT_EQ(session.WaitFor("pong"), "pong 7");
    session.engine().SendRaw("setboard\t4k3/8/8/8/8/8/4P3/4K3\tw - - 0 1\r\nprintFEN\r\n");
    EXPECT_EQ(session.WaitFor("4k3"), "4k3/8/8/8/8/8/4P3/4K3 w - - 0 1");
    // A result during the engine's search ends it without a move.
    session.engine().SendRaw("new\r\nst 30\r\ngo\r\n");
    session.WaitFor("1 ");
    session.engine().SendRaw("result 1-0\t{White resigns}\r\nprintFEN\r\n");
    EXPECT_EQ(session.WaitFor("rnbqkbnr"), "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
    EXPECT_EQ(session.engine().LinesStartingWith("move ").size(), 1u);
    session.engine().SendRaw("quit\r\n");
    EXPECT_EQ(session.engine().WaitExit(ScaledTimeout(10000)), 0);
  }
}
