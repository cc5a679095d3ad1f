// A fetch buffer reused across the fetches of one result: kept whole when the
// shape and the room stay, shaped anew otherwise, and never handing an
// earlier fetch's rows, indicators or long blocks to the next.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "tests/support/capture.h"
#include "util/coldesc.h"
#include "util/errnums.h"
#include "util/heap.h"
#include "util/rowbuf.h"

namespace {

// An INT, a VARCHAR(10) as a C string and a long text column.
struct Shape {
  ColDesc descs[3]{};
  Shape() {
    descs[0].bufferType = BT_I32;
    descs[0].bufferLength = 4;
    descs[1].bufferType = BT_CSTR;
    descs[1].bufferLength = 10;
    descs[2].bufferType = BT_LONGCHAR;
    descs[2].bufferLength = 0;
  }
};

// Fills rows rows with values: ints, "row r" and a heap block per long cell.
void FillRows(RowBuffer *rb, int32_t rows) {
  for (int32_t r = 0; r < rows; ++r) {
    const int32_t v = 100 + r;
    memcpy(CB_Cell(&rb->cols[0], r), &v, sizeof v);
    snprintf(reinterpret_cast<char *>(CB_Cell(&rb->cols[1], r)), rb->cols[1].width, "row %d", r);
    auto *block = static_cast<char *>(heap_Malloc(8));
    ASSERT_NE(block, nullptr);
    memcpy(block, "long!!!", 8);
    CB_SetLong(&rb->cols[2], r, LongCell{7, 0, block});
    for (int c = 0; c < 3; ++c) rb->cols[c].ind[r] = kRbIndValue;
  }
  rb->rowCount = rows;
}

TEST(FetchBufferReuse, SameShapeKeepsTheArraysAndForgetsTheRows) {
  Shape s;
  RowBuffer rb{};
  ASSERT_EQ(RB_ReshapeFromColDescs(s.descs, 3, 8, &rb), ERR_NONE);
  FillRows(&rb, 8);
  const uint8_t *data[3] = {rb.cols[0].data, rb.cols[1].data, rb.cols[2].data};

  // A smaller fetch of the same result: the arrays stay, every indicator of
  // the rows wanted is NULL again, no row is counted, and every long block
  // (of all eight rows) is freed (the sanitizer tree reports a leak).
  ASSERT_EQ(RB_ReshapeFromColDescs(s.descs, 3, 5, &rb), ERR_NONE);
  EXPECT_EQ(rb.rowCount, 0);
  EXPECT_EQ(rb.rowCapacity, 8);
  for (int c = 0; c < 3; ++c) {
    EXPECT_EQ(rb.cols[c].data, data[c]) << "column " << c;
    for (int32_t r = 0; r < 5; ++r) EXPECT_EQ(rb.cols[c].ind[r], kRbIndNull) << "column " << c << " row " << r;
  }
  for (int32_t r = 0; r < 8; ++r) {
    const LongCell cell = CB_GetLong(&rb.cols[2], r);
    EXPECT_EQ(cell.ptr, nullptr) << "row " << r;
    EXPECT_EQ(cell.len, 0) << "row " << r;
  }
  RB_Destroy(&rb);
}

TEST(FetchBufferReuse, AnotherShapeOrMoreRowsShapesAnew) {
  Shape s;
  struct Case {
    const char *name;
    int32_t rows;         // rows of the second call
    uint32_t tag1;        // tag of column 1 in the second call
    int32_t length1;      // its declared length
    uint16_t count;       // columns of the second call
  };
  const Case cases[] = {
      {"more rows than the buffer holds", 9, BT_CSTR, 10, 3},
      {"another tag", 4, BT_VCHAR4, 10, 3},
      {"another width", 4, BT_CSTR, 11, 3},
      {"fewer columns", 4, BT_CSTR, 10, 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    RowBuffer rb{};
    ASSERT_EQ(RB_ReshapeFromColDescs(s.descs, 3, 8, &rb), ERR_NONE);
    FillRows(&rb, 8);
    Shape next;
    next.descs[1].bufferType = static_cast<int32_t>(c.tag1);
    next.descs[1].bufferLength = c.length1;
    ASSERT_EQ(RB_ReshapeFromColDescs(next.descs, c.count, c.rows, &rb), ERR_NONE);
    EXPECT_EQ(rb.colCount, c.count);
    EXPECT_EQ(rb.rowCapacity, c.rows);
    EXPECT_EQ(rb.rowCount, 0);
    EXPECT_EQ(rb.cols[1].tag, c.tag1);
    EXPECT_EQ(rb.cols[1].width, CB_TypeWidth(c.tag1, static_cast<uint32_t>(c.length1)));
    // A fresh buffer: zeroed cells, NULL indicators.
    for (int32_t r = 0; r < c.rows; ++r) {
      EXPECT_EQ(rb.cols[1].ind[r], kRbIndNull);
      EXPECT_EQ(CB_Cell(&rb.cols[1], r)[0], 0);
    }
    RB_Destroy(&rb);
  }
}

// No memory for a buffer of a new shape: 16 and an empty record, nothing of
// the old buffer left behind.
TEST(FetchBufferReuse, NoMemoryLeavesTheRecordEmpty) {
  Shape s;
  RowBuffer rb{};
  ASSERT_EQ(RB_ReshapeFromColDescs(s.descs, 3, 2, &rb), ERR_NONE);
  FillRows(&rb, 2);
  {
    HeapFailAt fail(1);
    EXPECT_EQ(RB_ReshapeFromColDescs(s.descs, 3, 4, &rb), ERR_NO_MEMORY);
  }
  EXPECT_EQ(rb.cols, nullptr);
  EXPECT_EQ(rb.colCount, 0);
  EXPECT_EQ(rb.rowCount, 0);
  RB_Destroy(&rb);
}

}  // namespace
