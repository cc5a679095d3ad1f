// ODBC's rules at the edges, shown without a JVM: SQLPutData's gathering of
// pieces grows its block geometrically; a trace file is appended to, never
// truncated.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "odbc/exec/dae.h"
#include "odbc/entry/trace.h"
#include "tests/unit/trace_file.h"
#include "util/heap.h"

namespace {

// Many small pieces: the value arrives whole, and the block is re-allocated
// a logarithmic number of times, not once per piece. The allocation count
// is read from the heap's fault counter, armed far beyond the test.
TEST(PutDataPieces, GrowGeometrically) {
  constexpr long kArmed = 100000000;
  constexpr int kPieces = 150000;
  const char piece[] = "abcdefg";  // 7 bytes a piece
  void *pieces[1] = {nullptr};
  uint64_t lengths[1] = {0};
  heap_FailAt(kArmed);
  for (int i = 0; i < kPieces; i++) {
    ASSERT_EQ(AppendPiece(pieces, lengths, 1, 0, SQL_C_CHAR, piece, 7), 0) << "piece " << i;
  }
  const long allocations = kArmed - heap_FailPending();
  heap_FailAt(0);
  EXPECT_LE(allocations, 40) << "re-allocations for " << kPieces << " pieces";
  ASSERT_EQ(lengths[0], uint64_t{7} * kPieces);
  const std::string value(static_cast<const char *>(pieces[0]), lengths[0]);
  for (int i = 0; i < kPieces; i += 9973) EXPECT_EQ(value.substr(7 * i, 7), piece) << "piece " << i;
  EXPECT_EQ(value.substr(value.size() - 7), piece);
  heap_Free(pieces[0]);
}

// A failed growth keeps what was gathered, and the next piece carries on.
TEST(PutDataPieces, FailedGrowthKeepsEarlierPieces) {
  void *pieces[1] = {nullptr};
  uint64_t lengths[1] = {0};
  const std::string chunk(40, 'x');
  ASSERT_EQ(AppendPiece(pieces, lengths, 1, 0, SQL_C_BINARY, chunk.data(), 40), 0);
  heap_FailAt(1);
  EXPECT_EQ(AppendPiece(pieces, lengths, 1, 0, SQL_C_BINARY, chunk.data(), 40), 16);  // past 64 bytes
  heap_FailAt(0);
  EXPECT_EQ(lengths[0], 40u);
  ASSERT_EQ(AppendPiece(pieces, lengths, 1, 0, SQL_C_BINARY, "yz", 2), 0);
  EXPECT_EQ(std::string(static_cast<const char *>(pieces[0]), lengths[0]), chunk + "yz");
  heap_Free(pieces[0]);
}

// Two openings of one trace file (as the two builds in one process make):
// what was there stays, and each opening writes one header of its own.
TEST(TraceFileSharing, OpeningAppendsWithOneHeaderEach) {
  TempDir dir;
  const std::string path = dir.File("shared.log");
  {
    FILE *earlier = fopen(path.c_str(), "w");
    ASSERT_NE(earlier, nullptr);
    fputs("earlier line\n", earlier);
    fclose(earlier);
  }
  setenv("KVB_DEBUGFILE", path.c_str(), 1);
  for (int opening = 0; opening < 2; opening++) {
    TRC_Open(TRC_ODBC);
    TRC_Printf("line of opening %d", opening);
    TRC_Close(TRC_ODBC);
  }
  unsetenv("KVB_DEBUGFILE");
  const std::string text = ReadFileText(path);
  EXPECT_EQ(text.find('\0'), std::string::npos);
  EXPECT_EQ(text.rfind("earlier line\n", 0), 0u) << text;
  size_t headers = 0;
  for (size_t at = text.find("** started on"); at != std::string::npos;
       at = text.find("** started on", at + 1))
    headers++;
  EXPECT_EQ(headers, 2u) << text;
  const size_t first = text.find("line of opening 0");
  const size_t second = text.find("line of opening 1");
  ASSERT_NE(first, std::string::npos) << text;
  ASSERT_NE(second, std::string::npos) << text;
  EXPECT_LT(first, second);
}

}  // namespace
