// The fetch size the block reader asks of a streamed result
// (JDBC_FetchPortion): about a megabyte of rows, at most 10,000, never
// below the statement's setting; a result with long columns sized by the
// largest long values seen in a row and by the rows read so far, and left
// at the JDBC driver's default when there is no setting.
#include <gtest/gtest.h>

#include <cstdint>

#include "drv_jdbc/agent/j_rowblock.h"

namespace {

struct PortionCase {
  const char *name;     // test name: the situation
  uint32_t rowBytes;    // bytes of one block row
  uint64_t longRowMax;  // most bytes of long values in one row seen
  uint64_t rowsSeen;    // rows read so far
  bool anyLong;         // the result has long columns
  int32_t setting;      // the statement's fetch size setting
  uint32_t expected;    // the portion (0: leave the driver's default)
};

std::ostream &operator<<(std::ostream &out, const PortionCase &c) { return out << c.name; }

class FetchPortion : public ::testing::TestWithParam<PortionCase> {};

TEST_P(FetchPortion, Case) {
  const PortionCase &c = GetParam();
  EXPECT_EQ(JDBC_FetchPortion(c.rowBytes, c.longRowMax, c.rowsSeen, c.anyLong, c.setting), c.expected);
}

constexpr uint64_t kMegabyte = 1u << 20;

const PortionCase kCases[] = {
    // Cells of bounded size: the budget at once, whatever was read.
    {"NarrowRowsCapAt10000", 100, 0, 0, false, 60, 10000},
    {"RowsOf400BytesTakeAMegabyte", 400, 0, 0, false, 60, static_cast<uint32_t>(kMegabyte / 400)},
    {"WideRowsKeepTheSetting", 50000, 0, 0, false, 60, 60},
    {"NoSettingStillWidens", 1000, 0, 0, false, 0, static_cast<uint32_t>(kMegabyte / 1000)},
    {"EmptyRowLayoutCapsAt10000", 0, 0, 0, false, 60, 10000},
    // Long columns: no more rows than were read, sized by the largest row.
    {"LongBeforeAnyRowKeepsTheSetting", 400, 0, 0, true, 60, 60},
    {"LongFewRowsSeenKeepTheSetting", 400, 10, 50, true, 60, 60},
    {"LongFollowsTheRowsSeen", 400, 40, 200, true, 60, 200},
    {"LongShortValuesTakeAMegabyte", 400, 40, 50000, true, 60, static_cast<uint32_t>(kMegabyte / 440)},
    {"LongNullValuesCapAt10000", 20, 0, 1000000, true, 60, 10000},
    {"LongLargeValuesBackToTheSetting", 400, 100000, 5000, true, 60, 60},
    {"LongValueOfAMegabyteKeepsTheSetting", 400, kMegabyte, 5000, true, 1, 1},
    {"LongWithoutSettingKeepsTheDefault", 400, 40, 50000, true, 0, 0},
    {"LongRowMaxSaturates", 400, UINT64_MAX - 100, 50000, true, 60, 60},
};

INSTANTIATE_TEST_SUITE_P(Rows, FetchPortion, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<PortionCase> &info) { return info.param.name; });

}  // namespace
