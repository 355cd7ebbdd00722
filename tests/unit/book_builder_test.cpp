/*
 * Tests of the opening-book builder: the byte layout of its header and entries, how games add up
 * into position-move pairs with counts and points, the sort order of the written file, the limits
 * on ply, count and points, table growth and memory failure, and how the book file is written or
 * refused. Most tests write PGN text made by Game, run RunBuildBook through the fixture's Build in
 * a temporary directory, and decode the result with ReadBook. Expected bytes come from
 * AppendLittleEndian, EntryBytes and HeaderBytes, which do not use the encoder. TableAllocation
 * swaps the builder's allocator and start capacity for the growth and failure tests, and must
 * outlive the build it constrains.
 */
#include "tools/book_builder.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "board_helpers.h"
#include "file_helpers.h"
#include "test_support.h"
#include "tools/test_suite.h"

namespace {

// An ECO collection read by the last test, which is skipped when the file is absent.
const char* const EcoFile = "/usr/share/pgn-extract/eco.pgn";

// A decoded book file: valid comes from the header check, count is the count the header claims,
// and entries holds every whole record after the header, whatever count says, so that tests can
// compare the two.
struct Book {
  bool valid = false;
  u32 count = 0;
  std::vector<BookEntry> entries;
};

// A file shorter than the header gives valid false, count 0 and no entries; trailing bytes too few
// for a whole entry are ignored.
Book ReadBook(const std::string& path) {
  Book book;
  const std::string bytes = ReadWholeFile(path);
  if (bytes.size() < BookHeaderBytes) return book;
  const u8* data = reinterpret_cast<const u8*>(bytes.data());
  // Entries are decoded even when the header is refused.
  book.valid = DecodeBookHeader(data, &book.count);
  for (size_t at = BookHeaderBytes; at + BookEntryBytes <= bytes.size(); at += BookEntryBytes)
    book.entries.push_back(DecodeBookEntry(data + at));
  return book;
}

// Little-endian bytes written out by hand, independent of the encoder.
void AppendLittleEndian(std::string& out, u64 value, int bytes) {
  // Byte i holds bits 8i to 8i+7, lowest first: 0x0102 in two bytes gives 0x02 then 0x01.
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xff);
}

// An entry is key (8 bytes), move (4), count (2) and points (2), 16 bytes in all.
std::string EntryBytes(u64 key, Move move, u16 count, u16 points) {
  std::string out;
  AppendLittleEndian(out, key, 8);
  AppendLittleEndian(out, move, 4);
  AppendLittleEndian(out, count, 2);
  AppendLittleEndian(out, points, 2);
  return out;
}

// The header is the four letters, the format version and the entry count: 12 bytes, so a book of
// two entries is 12 + 32 bytes.
std::string HeaderBytes(u32 n) {
  std::string out = "BOOK";
  AppendLittleEndian(out, BookFileVersion, 4);
  AppendLittleEndian(out, n, 4);
  return out;
}

// The attack tables are set up before any board is used, so every helper that needs a board can
// start from here.
Board Start() {
  InitAttackTables();
  Board b{};
  b.SetStartPosition();
  return b;
}

// The board after the moves, each given as from-square and to-square.
Board After(const std::vector<std::pair<const char*, const char*>>& moves) {
  // Each pair is matched against the legal moves by squares alone, so the pair must be a legal
  // move of the board at that point or the test records a failure.
  Board b = Start();
  for (const auto& fromTo : moves) {
    Move found = 0;
    for (const Move m : LegalMoves(b))
      if (FromSquare(m) == S(fromTo.first) && ToSquare(m) == S(fromTo.second)) found = m;
    EXPECT_NE(found, 0u) << fromTo.first << fromTo.second;
    UndoInfo undo;
    b.MakeMove(found, undo);
  }
  return b;
}

// These must equal the stored moves bit for bit, double-push flag included, since the tests
// compare them with EXPECT_EQ.
const Move E4 = EncodeMove(S("e2"), S("e4"), Pawn, 0, 0, MoveFlagDoublePush);
const Move E5 = EncodeMove(S("e7"), S("e5"), Pawn, 0, 0, MoveFlagDoublePush);
const Move D4 = EncodeMove(S("d2"), S("d4"), Pawn, 0, 0, MoveFlagDoublePush);
const Move C4 = EncodeMove(S("c2"), S("c4"), Pawn, 0, 0, MoveFlagDoublePush);
const Move C5 = EncodeMove(S("c7"), S("c5"), Pawn, 0, 0, MoveFlagDoublePush);

class BookBuilderTest : public ::testing::Test {
 protected:
  // Every test writes its files in this directory, so none runs without it.
  void SetUp() override { ASSERT_TRUE(dir_.Ok()); }

  // The old book is removed first, so that a build which writes nothing reads back as an invalid,
  // empty book rather than the previous one.
  Book Build(const std::string& pgn, i32 maxPly, i32 minCount, i32* result = nullptr) {
    const std::string pgnFile = dir_.Write("games.pgn", pgn);
    const std::string bookFile = dir_.File("book.bin");
    std::remove(bookFile.c_str());
    const i32 r = RunBuildBook(pgnFile.c_str(), bookFile.c_str(), maxPly, minCount);
    if (result) *result = r;
    return ReadBook(bookFile);
  }

  // Entries of one position in file order.
  static std::vector<BookEntry> Of(const Book& book, u64 key) {
    std::vector<BookEntry> out;
    for (const BookEntry& e : book.entries)
      if (e.key == key) out.push_back(e);
    return out;
  }

  TempDir dir_;
};

// Text of a quiet opening move: a pawn push or an unambiguous piece move.
std::string OpeningSan(Move m) {
  std::string s;
  if (MovingPiece(m) != Pawn) s += "  NBRQK"[MovingPiece(m)];
  s += static_cast<char>('a' + FileOf(ToSquare(m)));
  s += static_cast<char>('1' + RankOf(ToSquare(m)));
  return s;
}

// While it lives, the book table starts at start slots and no allocation
// of more than limit slots succeeds.
class TableAllocation {
 public:
  TableAllocation(u32 start, u32 limit)
      : savedAllocate_(BookBuilder::allocateZeroed), savedStart_(BookBuilder::startCapacity) {
    limit_ = limit;
    BookBuilder::startCapacity = start;
    // The lambda captures nothing so that it converts to the plain function pointer the builder
    // holds; for that the limit lives in a static member, shared by every instance.
    BookBuilder::allocateZeroed = [](std::size_t count, std::size_t size) -> void* {
      // A request for more slots than the limit returns null, which the builder meets as a failed
      // allocation.
      return count <= limit_ ? std::calloc(count, size) : nullptr;
    };
  }
  // Restoring here keeps later tests on the builder's own allocator and start size.
  ~TableAllocation() {
    BookBuilder::allocateZeroed = savedAllocate_;
    BookBuilder::startCapacity = savedStart_;
  }
  // Copies are forbidden so the saved values are restored exactly once.
  TableAllocation(const TableAllocation&) = delete;
  TableAllocation& operator=(const TableAllocation&) = delete;

 private:
  static std::size_t limit_;
  void* (*savedAllocate_)(std::size_t, std::size_t);
  u32 savedStart_;
};
std::size_t TableAllocation::limit_ = 0;

// The names in a directory, sorted.
std::vector<std::string> Names(const std::string& directory) {
  std::vector<std::string> names;
  if (DIR* d = opendir(directory.c_str())) {
    while (const dirent* entry = readdir(d))
      if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
        names.push_back(entry->d_name);
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// An empty result leaves out the Result tag; the blank line after the tags and the two after the
// moves separate games when several are joined.
std::string Game(const std::string& result, const std::string& moves) {
  std::string tags = "[Event \"t\"]\n";
  if (!result.empty()) tags += "[Result \"" + result + "\"]\n";
  return tags + "\n" + moves + "\n\n";
}

}  // namespace

// The encoder's bytes must match the hand-written ones, and decoding must give the values back.
TEST(BookFormat, HeaderAndEntriesAreLittleEndian) {
  u8 header[BookHeaderBytes];
  EncodeBookHeader(0x01020304u, header);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(header), sizeof header), HeaderBytes(0x01020304u));
  u32 n = 0;
  ASSERT_TRUE(DecodeBookHeader(header, &n));
  EXPECT_EQ(n, 0x01020304u);
  // Byte 6 lies in the version field (bytes 4 to 7), so the header no longer carries the expected
  // version.
  header[6] = 3;  // another version
  EXPECT_FALSE(DecodeBookHeader(header, &n));
  EncodeBookHeader(5, header);
  // The magic is compared case by case: a lower-case first letter is refused.
  header[0] = 'b';
  EXPECT_FALSE(DecodeBookHeader(header, &n));

  // Every byte of each field differs, so a swapped or reversed field would show in the comparison.
  const BookEntry entry{0x8877665544332211ull, 0xa1b2c3d4u, 0xfffe, 0x0102};
  u8 bytes[BookEntryBytes];
  EncodeBookEntry(entry, bytes);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), sizeof bytes),
            EntryBytes(0x8877665544332211ull, 0xa1b2c3d4u, 0xfffe, 0x0102));
  const BookEntry back = DecodeBookEntry(bytes);
  EXPECT_EQ(back.key, entry.key);
  EXPECT_EQ(back.move, entry.move);
  EXPECT_EQ(back.count, entry.count);
  EXPECT_EQ(back.points, entry.points);
}

// One game won by White up to ply 2 gives two entries: e4 with 2 points for the winning side to
// move, and Black's e5 with 0 for the losing side.
TEST_F(BookBuilderTest, OneWonGameGivesTheExactFile) {
  i32 result = 0;
  Build(Game("1-0", "1. e4 e5 1-0"), 2, 1, &result);
  EXPECT_EQ(result, 1);
  const u64 startKey = Start().key;
  const u64 afterE4 = After({{"e2", "e4"}}).key;
  std::string first = EntryBytes(startKey, E4, 1, 2);
  std::string second = EntryBytes(afterE4, E5, 1, 0);
  // Entries are written in ascending key order, so the expected pair is swapped when the key after
  // e4 is the smaller.
  if (afterE4 < startKey) std::swap(first, second);
  const std::string bytes = ReadWholeFile(dir_.File("book.bin"));
  EXPECT_EQ(bytes.size(), 12u + 32u);
  EXPECT_EQ(bytes, HeaderBytes(2) + first + second);
}

// Worked sums: e4 is a win (2) plus a draw (1), count 2, points 3; d4 is a loss (0) plus two games
// without a known result (1 each), count 3, points 2; e5 is Black's loss (0) plus a draw (1),
// points 1.
TEST_F(BookBuilderTest, GamesAddUpCountsAndPoints) {
  const Book book = Build(Game("1-0", "1. e4 e5 *") + Game("1/2-1/2", "1. e4 e5 *") +
                              Game("0-1", "1. d4 *") + Game("", "1. d4 *") + Game("*", "1. d4 *"),
                          10, 1);
  ASSERT_TRUE(book.valid);
  EXPECT_EQ(book.count, book.entries.size());
  const std::vector<BookEntry> start = Of(book, Start().key);
  ASSERT_EQ(start.size(), 2u);
  EXPECT_EQ(start[0].move, E4);  // points 3 before points 2
  EXPECT_EQ(start[0].count, 2);
  EXPECT_EQ(start[0].points, 3);
  // d4: lost once, then twice without a known result, which counts as a draw.
  EXPECT_EQ(start[1].move, D4);
  EXPECT_EQ(start[1].count, 3);
  EXPECT_EQ(start[1].points, 2);
  const std::vector<BookEntry> reply = Of(book, After({{"e2", "e4"}}).key);
  ASSERT_EQ(reply.size(), 1u);
  EXPECT_EQ(reply[0].move, E5);
  EXPECT_EQ(reply[0].count, 2);
  EXPECT_EQ(reply[0].points, 1);
}

// e4 is played twice and e5 and c5 once each, so minimum counts of 0 and 1 both keep all three
// entries, and 2 keeps only e4, with 2 + 2 points.
TEST_F(BookBuilderTest, MinimumCountDropsRareMoves) {
  const std::string pgn = Game("1-0", "1. e4 e5 *") + Game("1-0", "1. e4 c5 *");
  for (const i32 minCount : {0, 1}) {
    const Book all = Build(pgn, 10, minCount);
    EXPECT_EQ(all.entries.size(), 3u);
  }
  const Book common = Build(pgn, 10, 2);
  ASSERT_EQ(common.entries.size(), 1u);
  EXPECT_EQ(common.entries[0].move, E4);
  EXPECT_EQ(common.entries[0].points, 4);
  // No move reaches the count: nothing is written, and the book that was
  // there stays as it was.
  const std::string before = ReadWholeFile(dir_.File("book.bin"));
  bool written = true;
  // The call still returns 1 when nothing reaches the minimum count; only the written flag tells
  // that no file was written.
  EXPECT_EQ(RunBuildBook(dir_.File("games.pgn").c_str(), dir_.File("book.bin").c_str(), 10, 3, &written), 1);
  EXPECT_FALSE(written);
  EXPECT_EQ(ReadWholeFile(dir_.File("book.bin")), before);
}

// The game has five half-moves, so maximums above five keep five entries.
TEST_F(BookBuilderTest, MaximumPlyCountsHalfMoves) {
  const std::string pgn = Game("1-0", "1. e4 e5 2. Nf3 Nc6 3. Bb5 *");
  // Each maximum keeps that many half-moves of the game, from its start.
  for (i32 maxPly = 0; maxPly <= 6; ++maxPly)
    EXPECT_EQ(Build(pgn, maxPly, 1).entries.size(), static_cast<size_t>(std::min(maxPly, 5)))
        << maxPly;
  const Book two = Build(pgn, 2, 1);
  ASSERT_EQ(two.entries.size(), 2u);
  EXPECT_EQ(Of(two, Start().key).at(0).move, E4);
  EXPECT_EQ(Of(two, After({{"e2", "e4"}}).key).at(0).move, E5);
  // A game from a position with Black to move starts with Black's move.
  const Book black = Build(
      "[Event \"t\"]\n[FEN \"rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1\"]\n\n"
      "1... e5 2. Nf3 *\n",
      1, 1);
  ASSERT_EQ(black.entries.size(), 1u);
  EXPECT_EQ(black.entries[0].move, E5);
}

// Order goes by points, not count: c4 has 1 + 1 + 2 = 4 points from three games, e4 2 from one,
// and d4 0 from three.
TEST_F(BookBuilderTest, EntriesOfOnePositionComeBestFirstWhateverTheirCount) {
  const Book book = Build(Game("1-0", "1. e4 *") + Game("0-1", "1. d4 *") + Game("0-1", "1. d4 *") +
                              Game("0-1", "1. d4 *") + Game("1/2-1/2", "1. c4 *") +
                              Game("1/2-1/2", "1. c4 *") + Game("1-0", "1. c4 *"),
                          10, 1);
  const std::vector<BookEntry> start = Of(book, Start().key);
  ASSERT_EQ(start.size(), 3u);
  EXPECT_EQ(start[0].move, C4);
  EXPECT_EQ(start[0].points, 4);
  EXPECT_EQ(start[1].move, E4);
  EXPECT_EQ(start[1].points, 2);
  EXPECT_EQ(start[2].move, D4);
  EXPECT_EQ(start[2].count, 3);
  EXPECT_EQ(start[2].points, 0);
}

TEST_F(BookBuilderTest, KeysSortAsUnsignedNumbers) {
  // Black's replies to each of White's twenty first moves: twenty keys,
  // some with the top bit set.
  std::string pgn;
  Board start = Start();
  // Twenty first moves give twenty distinct positions after them, plus the start position's twenty
  // entries: forty in all.
  for (const Move m : LegalMoves(start)) {
    Board b = start;
    UndoInfo undo;
    b.MakeMove(m, undo);
    const std::vector<Move> replies = LegalMoves(b);
    pgn += Game("1-0", "1. " + OpeningSan(m) + " " + OpeningSan(replies[0]) + " *");
  }
  const Book book = Build(pgn, 10, 1);
  ASSERT_EQ(book.entries.size(), 40u);
  bool high = false, low = false;
  for (const BookEntry& e : book.entries) (e.key >> 63 ? high : low) = true;
  // Both halves of the key range must occur, so that a sort on signed keys would put the high keys
  // first and fail the check below.
  ASSERT_TRUE(high && low);
  EXPECT_TRUE(std::is_sorted(book.entries.begin(), book.entries.end(),
                             [](const BookEntry& a, const BookEntry& b) { return a.key < b.key; }));
}

TEST_F(BookBuilderTest, EndSortsTheTableIntoFileOrder) {
  // Entries written straight into the table: keys with and without the top
  // bit, equal keys with different points, rare entries and free slots.
  const std::string bookFile = dir_.File("direct.bin");
  BookBuilder builder(bookFile, 2, 10);
  Board board = Start();
  PgnParser parser("unused.pgn", 0, &board, &builder);
  // Begin allocates the table; the checks show 16-byte slots and a mask of capacity minus one for
  // a capacity of 2^20.
  builder.Begin(parser);
  ASSERT_NE(builder.table, nullptr);
  EXPECT_EQ(builder.entrySize, 16u);
  EXPECT_EQ(builder.capacity, 1048576u);
  EXPECT_EQ(builder.mask, 0xFFFFFu);
  const BookEntry entries[] = {
      {0x8000000000000001ull, 11, 5, 1}, {0x7fffffffffffffffull, 12, 2, 0},
      {0x0000000000000005ull, 13, 3, 1}, {0xffffffffffffffffull, 14, 9, 9},
      {0x0000000000000005ull, 15, 2, 4}, {0x0000000000000005ull, 16, 1, 9},  // count 1: dropped
      {0x0000000000000005ull, 17, 4, 2},
  };
  u32 slot = 77;
  // The entries go to slots 1077, 2077 and so on, far apart and out of key order, with free slots
  // between; End must collect, filter and sort them.
  for (const BookEntry& e : entries) builder.table[slot += 1000] = e;
  // End writes the file and frees the table. Expected order: key 5 by points descending (15 with
  // 4, 17 with 2, 13 with 1), then 0x7fff..., 0x8000...01 and 0xffff... as unsigned numbers; the
  // count-1 entry is left out, six remain.
  builder.End(parser);
  EXPECT_EQ(builder.table, nullptr);
  const Book book = ReadBook(bookFile);
  std::vector<Move> order;
  for (const BookEntry& e : book.entries) order.push_back(e.move);
  EXPECT_EQ(order, (std::vector<Move>{15, 17, 13, 12, 11, 14}));
  EXPECT_EQ(book.count, 6u);
}

TEST_F(BookBuilderTest, CountsAndPointsStopAtTheirLimit) {
  const std::string bookFile = dir_.File("saturated.bin");
  BookBuilder builder(bookFile, 1, 10);
  Board board = After({{"e2", "e4"}});  // the move is made: Black to move
  PgnParser parser("unused.pgn", 0, &board, &builder);
  builder.Begin(parser);
  builder.result = 1;
  // OnMove is called straight, with previousKey set before each call, so every call adds to the
  // same pair; 70000 calls go past the 16-bit limit of 65535.
  for (i32 game = 0; game < 70000; ++game) {
    builder.previousKey = 0x1234;
    builder.OnMove(parser, MoveToken{}, E4, nullptr);
  }
  // Points alone reach the limit first.
  builder.result = 0;
  for (i32 game = 0; game < 10; ++game) {
    builder.previousKey = 0x5678;
    builder.OnMove(parser, MoveToken{}, D4, nullptr);
  }
  // The entries are keyed by previousKey, so 0x1234 sorts before 0x5678 and the saturated entry
  // comes first.
  builder.End(parser);
  const Book book = ReadBook(bookFile);
  ASSERT_EQ(book.entries.size(), 2u);
  EXPECT_EQ(book.entries[0].count, 65535);
  EXPECT_EQ(book.entries[0].points, 65535);
  EXPECT_EQ(book.entries[1].count, 10);
  EXPECT_EQ(book.entries[1].points, 10);
}

TEST_F(BookBuilderTest, TableGrowsAndKeepsEveryPair) {
  // A table that starts at four slots: it grows many times over the games,
  // and every pair keeps its count and points.
  TableAllocation small(4, BookTableCapacity);
  // A fixed seed gives the same games on every run.
  std::mt19937 rng(2024);
  const char* const results[] = {"1-0", "0-1", "1/2-1/2"};
  std::map<std::pair<u64, Move>, std::pair<u32, u32>> expected;  // count, points
  std::string pgn;
  for (i32 game = 0; game < ForTarget(60, 20); ++game) {
    const i32 result = game % 3;
    Board b = Start();
    std::string moves;
    for (i32 ply = 0; ply < 40; ++ply) {
      const std::vector<Move> legal = LegalMoves(b);
      if (legal.empty()) break;
      const Move m = legal[rng() % legal.size()];
      char san[SanTextSize];
      MoveToSan(b, m, san);
      if (ply % 2 == 0) moves += std::to_string(ply / 2 + 1) + ". ";
      moves += std::string(san) + " ";
      std::pair<u32, u32>& pair = expected[{b.key, m}];
      pair.first += 1;
      // Points follow the side to move: 1 for a draw, 2 when the side to move won ("1-0" with
      // White to move, or "0-1" with Black), otherwise 0.
      pair.second += result == 2 ? 1 : (result == 0) == (b.sideToMove == White) ? 2 : 0;
      UndoInfo undo;
      b.MakeMove(m, undo);
    }
    pgn += Game(results[result], moves + "*");
  }
  ErrorLogCapture log;
  i32 result = 0;
  const Book book = Build(pgn, 100, 1, &result);
  EXPECT_EQ(result, 1);
  EXPECT_TRUE(log.Messages().empty()) << log.Messages().at(0);
  ASSERT_EQ(book.entries.size(), expected.size());
  for (const BookEntry& e : book.entries) {
    const auto found = expected.find({e.key, e.move});
    ASSERT_NE(found, expected.end()) << MoveText(e.move);
    EXPECT_EQ(e.count, found->second.first);
    EXPECT_EQ(e.points, found->second.second);
  }
}

TEST_F(BookBuilderTest, MovesThatFindNoRoomAreToldAndTheOldBookStays) {
  // A table of 64 slots that can grow once, to 128: the first 96 pairs
  // (three quarters) find room, the moves of every later pair are dropped.
  TableAllocation small(64, 128);
  std::mt19937 rng(77);
  std::map<std::pair<u64, Move>, std::pair<u32, u32>> kept;  // count, points
  u32 dropped = 0;
  std::string pgn;
  for (i32 game = 0; game < 5; ++game) {
    Board b = Start();
    std::string moves;
    for (i32 ply = 0; ply < 30; ++ply) {
      const std::vector<Move> legal = LegalMoves(b);
      if (legal.empty()) break;
      // Each game opens with the same two moves, so that kept pairs come again.
      const Move m = ply < 2 ? legal[0] : legal[rng() % legal.size()];
      char san[SanTextSize];
      MoveToSan(b, m, san);
      if (ply % 2 == 0) moves += std::to_string(ply / 2 + 1) + ". ";
      moves += std::string(san) + " ";
      const auto found = kept.find({b.key, m});
      if (found != kept.end())
        found->second.first += 1, found->second.second += 1;
      else if (kept.size() < 96)
        kept[{b.key, m}] = {1, 1};
      else
        ++dropped;
      UndoInfo undo;
      b.MakeMove(m, undo);
    }
    pgn += Game("", moves + "*");
  }
  // Without a dropped move the test would not reach the failure path.
  ASSERT_GT(dropped, 0u);
  const std::string pgnFile = dir_.Write("games.pgn", pgn);
  const std::string old = HeaderBytes(1) + EntryBytes(Start().key, E4, 1, 2);
  const std::string bookFile = dir_.Write("book.bin", old);
  ErrorLogCapture log;
  // The message goes both to standard error and to the error log, and both are checked.
  testing::internal::CaptureStderr();
  bool complete = true;
  EXPECT_EQ(RunBuildBook(pgnFile.c_str(), bookFile.c_str(), 100, 1, &complete), 1);
  const std::string told = "build opening book : not enough memory, " + std::to_string(dropped) +
                           " moves dropped (no room for their position-move pairs), no book written";
  EXPECT_EQ(testing::internal::GetCapturedStderr(), told + "\n");
  // The tool ends with status 1, and a book that lacks moves takes the place
  // of none: the old one stays, and nothing is left beside it.
  EXPECT_FALSE(complete);
  EXPECT_EQ(log.Messages(),
            (std::vector<std::string>{
                "build opening book : not enough memory for more than 96 entries", told}));
  EXPECT_EQ(ReadWholeFile(bookFile), old);
  // Only the two files written by the test remain: no partial or temporary book is left beside the
  // old one.
  EXPECT_EQ(Names(dir_.Path()), (std::vector<std::string>{"book.bin", "games.pgn"}));
}

TEST_F(BookBuilderTest, MissingPgnWritesNoBook) {
  ErrorLogCapture log;
  const std::string missing = dir_.File("missing.pgn");
  // A missing PGN returns 0, not 1, and creates no book file.
  EXPECT_EQ(RunBuildBook(missing.c_str(), dir_.File("book.bin").c_str(), 10, 1), 0);
  EXPECT_FALSE(FileExists(dir_.File("book.bin")));
  EXPECT_EQ(log.Messages(),
            std::vector<std::string>{"Chess PGN : File not found \"" + missing + "\""});
}

// A book that cannot be written is refused before the games are read: a
// book in a directory that cannot take a new file names the directory, and
// a pipe (no regular file) is refused as the book.
TEST_F(BookBuilderTest, UnwritableBookIsRefusedWithWhatIsAtFault) {
  ErrorLogCapture log;
  const std::string pgn = dir_.Write("games.pgn", Game("1-0", "1. e4 *"));
  const std::string noDirectory = dir_.File("no/such/dir");
  const std::string aFile = dir_.Write("file.txt", "not a directory");
  const std::string pipe = dir_.File("pipe");
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  testing::internal::CaptureStderr();
  // Each target is refused, returning 0, before the games are read.
  for (const std::string& book : {noDirectory + "/book.bin", aFile + "/book.bin", pipe})
    EXPECT_EQ(RunBuildBook(pgn.c_str(), book.c_str(), 10, 1), 0) << book;
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "cannot write in directory '" + noDirectory + "' (No such file or directory)\n"
            "cannot write in directory '" + aFile + "' (Not a directory)\n"
            "cannot write file '" + pipe + "' (not a regular file)\n");
  EXPECT_EQ(log.Messages(),
            (std::vector<std::string>{
                "error saving book file : " + noDirectory + "/book.bin (directory " + noDirectory +
                    " : No such file or directory)",
                "error saving book file : " + aFile + "/book.bin (directory " + aFile + " : Not a directory)",
                "error saving book file : " + pipe + " (not a regular file)"}));
  // The ordinary file used as a directory is left untouched.
  EXPECT_EQ(ReadWholeFile(aFile), "not a directory");
}

// A rebuilt book keeps the permission bits of the one it replaces, and a
// book whose name fits the file system can be built, however long.
TEST_F(BookBuilderTest, RebuiltBookKeepsItsModeAndEveryNameThatFitsBuilds) {
  const std::string pgn = dir_.Write("games.pgn", Game("1-0", "1. e4 e5 *"));
  const std::string book = dir_.Write("book.bin", "old book");
  ASSERT_EQ(chmod(book.c_str(), 0600), 0);
  // With a mask of 022 a new file would get 0644, so 0600 afterwards shows the old mode was
  // carried over.
  const mode_t mask = umask(022);
  const i32 result = RunBuildBook(pgn.c_str(), book.c_str(), 10, 1);
  umask(mask);
  EXPECT_EQ(result, 1);
  struct stat status;
  ASSERT_EQ(stat(book.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0600u);
  EXPECT_EQ(ReadBook(book).entries.size(), 2u);

  // Each name built anew, then rebuilt in its own place.
  std::vector<std::string> names = {"book.bin", "games.pgn"};
  // Names of 200 to 255 bytes; each is built twice so that both a fresh book and a replacement of
  // an existing one are written.
  for (const size_t length : {200u, 244u, 250u, 255u}) {
    names.push_back(std::string(length - 4, 'b') + ".bin");
    for (i32 build = 0; build < 2; ++build) {
      bool written = false;
      EXPECT_EQ(RunBuildBook(pgn.c_str(), dir_.File(names.back()).c_str(), 10, 1, &written), 1) << length;
      EXPECT_TRUE(written) << length;
      EXPECT_EQ(ReadBook(dir_.File(names.back())).entries.size(), 2u) << length;
    }
  }
  std::sort(names.begin(), names.end());
  // The listing matches the names built exactly, so no temporary file of any length was left
  // behind.
  EXPECT_EQ(Names(dir_.Path()), names);
}

TEST_F(BookBuilderTest, IllegalMoveEndsTheGameButEarlierMovesCount) {
  // Ke3 is illegal after 1. e4 e5, so the first game gives only e4 and e5, and the second adds d4.
  const Book book = Build(Game("1-0", "1. e4 e5 2. Ke3 Nc6 *") + Game("1-0", "1. d4 *"), 10, 1);
  EXPECT_EQ(book.entries.size(), 3u);  // e4, e5, d4
}

TEST_F(BookBuilderTest, FailedTableAllocationIsOutOfMemoryAndWritesNoBook) {
  // A limit of 0 makes the very first table allocation fail.
  TableAllocation none(BookTableCapacity, 0);
  const std::string pgn = dir_.Write("games.pgn", Game("1-0", "1. e4 *"));
  const std::string bookFile = dir_.File("book.bin");
  ErrorLogCapture log;
  testing::internal::CaptureStderr();
  bool complete = true;
  // The return value is not checked here; the message, the flag, the missing file and the log
  // entry are.
  RunBuildBook(pgn.c_str(), bookFile.c_str(), 10, 1, &complete);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "build opening book : not enough memory for the table of positions, no book written\n");
  EXPECT_FALSE(complete);
  EXPECT_FALSE(FileExists(bookFile));
  EXPECT_EQ(log.Messages(), std::vector<std::string>{"Chess PGN : Out of memory"});
}

TEST_F(BookBuilderTest, EcoCollectionGivesASortedBookOfLegalMoves) {
  if (!FileExists(EcoFile)) GTEST_SKIP() << EcoFile << " missing (package pgn-extract)";
  const std::string bookFile = dir_.File("eco.bin");
  ASSERT_EQ(RunBuildBook(EcoFile, bookFile.c_str(), 40, 1), 1);
  const Book book = ReadBook(bookFile);
  ASSERT_TRUE(book.valid);
  EXPECT_EQ(book.count, book.entries.size());
  EXPECT_GT(book.entries.size(), 3000u);
  // BookEntryBefore is the ordering the file is expected to keep, by key and then within a
  // position.
  EXPECT_TRUE(std::is_sorted(book.entries.begin(), book.entries.end(), BookEntryBefore));
  // The start position's entries are legal moves of the start position,
  // each once, as the move generator writes them.
  const std::vector<Move> legal = LegalMoves(Start());
  const std::vector<BookEntry> start = Of(book, Start().key);
  EXPECT_GE(start.size(), 15u);
  std::vector<Move> seen;
  for (const BookEntry& e : start) {
    EXPECT_NE(std::find(legal.begin(), legal.end(), e.move), legal.end()) << MoveText(e.move);
    EXPECT_EQ(std::find(seen.begin(), seen.end(), e.move), seen.end());
    seen.push_back(e.move);
    EXPECT_EQ(e.points, e.count);  // no results: every game counts as a draw
  }
}
