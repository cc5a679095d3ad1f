// GetColumn on a statement fixture with cached descriptions: the conversion
// matrix of every source tag against every C type, the entry checks in their
// order, NULL and the indicator, SQL_C_DEFAULT and SQL_ARD_TYPE, the bookmark
// column, continuation over several calls (multi-byte text included), long
// values handed over in pieces by a scripted DRV_GetData, and the
// output-parameter mode.
#include "odbc/conv/getcolumn.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "drv_jdbc/agent_ops.h"
#include "odbc/conv/conv_ctype.h"
#include "odbc/core/trace.h"
#include "tests/unit/trace_file.h"
#include "tests/unit/getcol_testing.h"
#include "util/heap.h"

namespace {

using getcoltest::Guarded;
using getcoltest::Render;
using getcoltest::Utf16;

// A byte that still has this value counts as unwritten, so expected texts can show the unused end
// of a buffer as "~" without confusing it with data.
constexpr unsigned char kFill = 0xFE;  // never part of UTF-8 text
constexpr SQLRETURN OK = SQL_SUCCESS;
constexpr SQLRETURN INFO = SQL_SUCCESS_WITH_INFO;
constexpr SQLRETURN ERR = SQL_ERROR;
constexpr SQLRETURN NODATA = SQL_NO_DATA;
// Tests preset the octet length to this value and look for it afterwards. It is neither a length
// nor SQL_NULL_DATA, so finding it again proves that the call left the length alone.
constexpr int64_t NW = -999;  // octet length not written

// UTF-16 bytes of a UTF-8 text.
std::string WideBytes(const std::string &utf8) {
  // Each UTF-16 unit becomes two bytes in the order the host stores them, so "1" turns into 31 00
  // on a little-endian machine.
  const std::vector<SQLWCHAR> units = Utf16(utf8);
  // The explicit length is needed because the zero high bytes of ASCII characters would otherwise
  // end the string early.
  return std::string(reinterpret_cast<const char *>(units.data()), 2 * units.size());
}

// ---------------------------------------------------------------------------
// The statement services GetColumn calls, answered from the fixture.
struct Services {
  // Index 0 describes column 1. TestDescribe hands out a pointer into this vector, so a new Shape
  // makes earlier pointers stale.
  std::vector<ColDesc> descs;
  // Lets a test prove that the descriptions were not consulted at all, as the output-parameter
  // test with undetermined directions does.
  int describeCalls = 0;
  int32_t describeError = 0;  // not 0: describing fails with it
  // The key holds the descriptor's address as well as the record number, so record 2 of the ARD
  // and record 2 of the APD can exist side by side with different contents.
  std::map<std::pair<OdbcDesc *, uint16_t>, GetColumnDescFields> records;
  int collects = 0;
};
// The service callbacks are plain function pointers without a context argument, so they reach the
// current fixture through this pointer. The fixture's constructor sets it and its destructor
// clears it, which allows one live fixture at a time.
Services *g_services = nullptr;

// Failure is reported in two places at once: a null return and the error number in the statement's
// slot. The count is then left unset, so a caller must look at the pointer first.
const ColDesc *TestDescribe(OdbcStmt *stmt, uint16_t *count) {
  g_services->describeCalls++;
  if (g_services->describeError != 0) {
    stmt->errorNumber = g_services->describeError;
    return nullptr;
  }
  *count = static_cast<uint16_t>(g_services->descs.size());
  return g_services->descs.data();
}
// Answers 1 and copies the record when the test registered one, else answers 0 and leaves *out as
// it was. Clearing the map therefore plays the part of a descriptor without a record.
int32_t TestDescRecord(OdbcDesc *desc, uint16_t n, GetColumnDescFields *out) {
  const auto it = g_services->records.find({desc, n});
  if (it == g_services->records.end()) return 0;
  *out = it->second;
  return 1;
}
void TestCollect(OdbcStmt *) { g_services->collects++; }
// The order is describe, descriptor record, collect messages. GetColumnSetLinks receives the
// address of this object, so it has static lifetime and outlasts each fixture.
constexpr GetColumnLinks kTestLinks{&TestDescribe, &TestDescRecord, &TestCollect};

// ---------------------------------------------------------------------------
// A scripted DRV_GetData: each call hands out the next piece of the script.
struct Piece {
  // Any value other than 0 ends the scripted call before a block is allocated, though the type and
  // the total have been stored by then.
  int rc;              // agent result
  std::string bytes;   // the piece (for pointer tags: the pointed block)
  // A pointer tag here makes ScriptGetData wrap the bytes in a LongCell; other tags get the bytes
  // as a plain block.
  int32_t type;        // BufferType of the piece
  // Counts this piece and what follows it, so a piece whose length equals its total is the last
  // one. The value -1 stands for NULL in LongNullThroughTotalMinusOne.
  int32_t total;       // the agent's total
};
// Works in one of two ways: a fixed list of pieces when the test must control each answer, or one
// value that is cut to the size asked. A filled list takes precedence over the value.
struct GetDataScript {
  std::vector<Piece> pieces;
  size_t next = 0;
  std::vector<uint32_t> maxLengths;  // the piece sizes asked
  std::vector<std::pair<int32_t, int32_t>> cells;  // (column, row) of each call
  // A long value handed out in pieces of at most the size asked (rc 82 at
  // the end); used when pieces is empty.
  std::string value;
  int32_t valueType = BT_CSTR;
  // Bytes of the value already handed out. It moves on with each call and is not reset, so one
  // script serves one pass over the value.
  size_t offset = 0;
};
// Set and cleared together with g_services, for the same reason: the agent entry point has no
// parameter that could carry the fixture.
GetDataScript *g_script = nullptr;

// Stands in for the agent. The request is logged before anything can fail, then a piece is chosen,
// and on success its memory passes to the caller, who has to release it with the heap functions.
int ScriptGetData(uint32_t, int32_t column, int32_t row, uint32_t maxLength, void **outData,
                  int32_t *outLength, int32_t *outType, int32_t *outRemaining) {
  GetDataScript &s = *g_script;
  // Logged on every path, including errors and an exhausted list, so the size of this vector is
  // the number of agent calls.
  s.maxLengths.push_back(maxLength);
  s.cells.emplace_back(column, row);
  Piece p;
  if (!s.pieces.empty()) {
    // An exhausted list answers 82 with the output parameters untouched.
    if (s.next >= s.pieces.size()) return 82;
    p = s.pieces[s.next++];
  } else {
    // The total is what was left before this piece. For "abcdefghij" asked for 4 bytes at a time,
    // the pieces are 4, 4 and 2 bytes long and the totals are 10, 6 and 2.
    const size_t rest = s.value.size() - s.offset;
    const size_t n = rest < maxLength ? rest : maxLength;
    p = Piece{0, s.value.substr(s.offset, n), s.valueType, static_cast<int32_t>(rest)};
    s.offset += n;
  }
  *outType = p.type;
  *outRemaining = p.total;
  // The type and the total are stored above this return, while the data pointer and length stay as
  // the caller had them.
  if (p.rc != 0) return p.rc;
  // The extra byte keeps the request above zero for an empty piece. It is not initialised and is
  // no terminator, so the receiver must rely on the reported length.
  void *block = heap_Malloc(p.bytes.size() + 1);
  memcpy(block, p.bytes.data(), p.bytes.size());
  // Pointer tags need two heap blocks, the LongCell and the bytes it points to, and the receiver
  // owns both.
  if (BT_IsPointer(static_cast<uint32_t>(p.type))) {
    LongCell *pair = static_cast<LongCell *>(heap_Calloc(1, sizeof(LongCell)));
    // The length counts UTF-16 units for BT_LONGWCHAR and bytes otherwise: 6 bytes of wide text
    // give a length of 3.
    pair->len = static_cast<int32_t>(p.type == BT_LONGWCHAR ? p.bytes.size() / 2 : p.bytes.size());
    pair->ptr = block;
    *outData = pair;
    *outLength = sizeof(LongCell);
  } else {
    *outData = block;
    *outLength = static_cast<int32_t>(p.bytes.size());
  }
  return 0;
}

// ---------------------------------------------------------------------------
// A statement with cached descriptions and a row buffer of its columns.
struct ColumnShape {
  // Shape stores this twice in the description, once in full and once narrowed to 16 bits.
  int32_t sqlType;
  uint32_t tag;
  int32_t bufferLength;  // declared length (CB_TypeWidth)
  int16_t decimalDigits;
};

// Builds the smallest statement GetColumn can work on and routes its outside calls back to this
// object. A test first calls Shape, then fills cells with Put or SetIndicator, then calls Get and
// looks at the buffer and at Slot. Continuation state lives in stmt_->getData and lasts from one
// Get to the next.
class StatementFixture {
 protected:
  StatementFixture() {
    // The zeroed memory of these five objects is the starting state the tests count on: bookmarks
    // off, an empty error slot and no continuation in progress.
    env_ = static_cast<OdbcEnv *>(calloc(1, sizeof(OdbcEnv)));
    conn_ = static_cast<OdbcConn *>(calloc(1, sizeof(OdbcConn)));
    stmt_ = static_cast<OdbcStmt *>(calloc(1, sizeof(OdbcStmt)));
    ard_ = static_cast<OdbcDesc *>(calloc(1, sizeof(OdbcDesc)));
    apd_ = static_cast<OdbcDesc *>(calloc(1, sizeof(OdbcDesc)));
    env_->odbcVersion = 3;
    conn_->env = env_;
    stmt_->conn = conn_;
    stmt_->agentStmt = 7;
    stmt_->ard = ard_;
    stmt_->apd = apd_;
    stmt_->cursorState.rowsetSize = 1;
    // The only agent entry point the fixture fills in. LongWithoutAgentSlotIsNotCapable sets it
    // back to null.
    ops_.DRV_GetData = &ScriptGetData;
    holder_.table = &ops_;
    stmt_->holder = &holder_;
    g_services = &services_;
    g_script = &script_;
    // Comes after the two globals are set, because the linked functions dereference g_services
    // without checking it.
    GetColumnSetLinks(&kTestLinks);
  }
  ~StatementFixture() {
    GetColumnSetLinks(nullptr);
    // A test may stop in the middle of a long value and leave a piece attached to the statement.
    // It has to be released before stmt_ is freed, since getData is part of that memory.
    StmtFreeLongDataPiece(&stmt_->getData);
    RB_Destroy(&rows_);
    free(apd_);
    free(ard_);
    free(stmt_);
    free(conn_);
    free(env_);
    g_services = nullptr;
    g_script = nullptr;
  }

  // Shapes the descriptions and a row buffer of rowCount NULL rows.
  void Shape(const std::vector<ColumnShape> &columns, int32_t rowCount = 1) {
    // Starts from empty descriptions, so a second Shape keeps nothing of the first one's columns.
    services_.descs.assign(columns.size(), ColDesc{});
    for (size_t i = 0; i < columns.size(); i++) {
      ColDesc &d = services_.descs[i];
      d.sqlType = columns[i].sqlType;
      d.sqlType16 = static_cast<int16_t>(columns[i].sqlType);
      d.bufferType = static_cast<int32_t>(columns[i].tag);
      d.bufferLength = columns[i].bufferLength;
      d.decimalDigits = columns[i].decimalDigits;
    }
    // The row buffer is built from the same descriptions that TestDescribe returns, so tags and
    // widths agree unless a test changes them later. A fatal assertion in a helper leaves only the
    // helper: the test itself would go on running.
    ASSERT_EQ(RB_FromColDescs(services_.descs.data(), static_cast<uint16_t>(columns.size()),
                              rowCount, &rows_),
              0);
    // Row numbers are valid from 0 to rowCount - 1. With two rows, row 2 is already expected to
    // fail.
    rows_.rowCount = rowCount;
  }

  // Stores a value in a cell the way its tag holds it; wide tags take UTF-16
  // bytes, pointer tags get a heap block.
  void Put(uint16_t column, uint32_t row, const std::string &bytes) {
    // Columns count from 1 and rows from 0, as in GetColumn itself.
    ColumnBuffer *col = &rows_.cols[column - 1];
    uint8_t *cell = CB_Cell(col, row);
    // Clears what an earlier value left in the cell and gives text shorter than the cell its
    // terminating zeros. Nothing below checks the size, so the prefix and the bytes together must
    // fit in col->width.
    memset(cell, 0, col->width);
    const uint32_t n = static_cast<uint32_t>(bytes.size());
    // Writes a length prefix of the given size and then the data. With size 2, "ab" is stored as
    // 02 00 61 62.
    auto prefixed = [&](uint32_t size, uint32_t value) {
      memcpy(cell, &value, size);  // little-endian: the low bytes first
      memcpy(cell + size, bytes.data(), n);
    };
    switch (col->tag) {
      case BT_LONGCHAR:
      case BT_LONGBIN:
      case BT_LONGWCHAR: {
        // Only the pointer goes into the cell. The block must come from heap_Malloc and must not
        // be freed here, as the cell refers to it from now on.
        void *block = heap_Malloc(n + 1);
        memcpy(block, bytes.data(), n);
        // BT_LONGWCHAR counts UTF-16 units, the two other long tags count bytes.
        const int32_t len = static_cast<int32_t>(col->tag == BT_LONGWCHAR ? n / 2 : n);
        CB_SetLong(col, row, LongCell{len, 0, block});
        break;
      }
      case BT_VCHAR1:
      case BT_VBIN1:
        prefixed(1, n);
        break;
      case BT_VCHAR2:
      case BT_VBIN2:
        prefixed(2, n);
        break;
      case BT_VCHAR4:
      case BT_VBIN4:
        prefixed(4, n);
        break;
      case BT_VWCHAR4:
        // The prefix of this tag counts UTF-16 units, so four bytes of wide text get a prefix of
        // 2.
        prefixed(4, n / 2);
        break;
      default:
        // Numbers, date and time structures, fixed-length cells and zero-terminated text have no
        // prefix; their bytes start at the beginning of the cell.
        memcpy(cell, bytes.data(), n);
        break;
    }
    // Shape leaves the cells NULL, so without this line the stored bytes would be ignored and the
    // cell read as NULL.
    col->ind[row] = kRbIndValue;
  }
  template <typename T>
  void PutFixed(uint16_t column, uint32_t row, const T &value) {
    // Copies the object's memory as it is, so T must be a plain type whose layout is that of the
    // column's tag.
    Put(column, row, std::string(reinterpret_cast<const char *>(&value), sizeof value));
  }
  // Changes the state of a cell without touching its bytes. The long-value tests use it with
  // kRbIndLongAside, since their data comes from ScriptGetData and not from the cell.
  void SetIndicator(uint16_t column, uint32_t row, int16_t indicator) {
    rows_.cols[column - 1].ind[row] = indicator;
  }

  // One GetColumn call into out.
  SQLRETURN Get(uint16_t column, int16_t cType, Guarded *out, int64_t bufferLength,
                int64_t *octet, int64_t *indicator = nullptr, uint32_t row = 0) {
    // The target is built anew for each call, so whatever GetColumn changes in it, such as
    // bufferLength, is lost on return. Tests that look at such a change, or need a parameter
    // number in the last field, build their own target and call GetColumn directly.
    ColumnTarget t{column, cType, 0, out != nullptr ? out->data() : nullptr, bufferLength,
                   octet, indicator, 0};
    return GetColumn(stmt_, row, &t, &rows_);
  }
  // GetColumn shares this slot among calls, and an earlier warning in it can colour the next
  // result. Tests therefore set errorNumber to 0 where a new application call begins.
  int32_t Slot() const { return stmt_->errorNumber; }

  OdbcEnv *env_;
  OdbcConn *conn_;
  OdbcStmt *stmt_;
  OdbcDesc *ard_;
  OdbcDesc *apd_;
  AgentOps ops_{};
  AgentHolder holder_{};
  RowBuffer rows_{};
  Services services_;
  GetDataScript script_;
};

// ---------------------------------------------------------------------------
// The conversion matrix: one value per kind of cell, every tag of the kind,
// every C type.
enum Kind { kNarrow, kWide, kBinary, kByte, kShort, kLong, kFloat, kDouble, kDate, kTime, kStamp };

// Tags of one kind share the sample bytes and the expected rows. BT_BIT, BT_I8 and BT_U8, for
// example, must all turn the byte 01 into the same results.
struct TagValue {
  uint32_t tag;
  Kind kind;
  int32_t bufferLength;  // declared length of the column
};
// A new tag needs a line here with a kind whose sample has the right size for its cell. It is then
// run against every C type in kCTypes.
const TagValue kTags[] = {
    {BT_FIXCHAR, kNarrow, 4}, {BT_BIT, kByte, 1},       {BT_I8, kByte, 1},
    {BT_I16, kShort, 2},      {BT_I32, kLong, 4},       {BT_U8, kByte, 1},
    {BT_U16, kShort, 2},      {BT_U32, kLong, 4},       {BT_FLOAT, kFloat, 4},
    {BT_DOUBLE, kDouble, 8},  {BT_DATE, kDate, 6},      {BT_TIME, kTime, 6},
    {BT_TIMESTAMP, kStamp, 16}, {BT_FIXBIN, kBinary, 1}, {BT_LONGCHAR, kNarrow, 4},
    {BT_LONGBIN, kBinary, 1}, {BT_CSTR, kNarrow, 4},    {BT_VCHAR1, kNarrow, 4},
    {BT_VCHAR2, kNarrow, 4},  {BT_VCHAR4, kNarrow, 4},  {BT_VBIN1, kBinary, 1},
    {BT_VBIN2, kBinary, 1},   {BT_VBIN4, kBinary, 1},   {BT_FIXWCHAR, kWide, 1},
    {BT_WSTR, kWide, 2},      {BT_LONGWCHAR, kWide, 2}, {BT_VWCHAR4, kWide, 2},
};

// SQL_C_INTERVAL_DAY belongs to none of the named groups, so it falls through to gRest and shows
// that each kind of cell refuses a C type it does not support.
const int16_t kCTypes[] = {
    SQL_C_CHAR,      SQL_C_WCHAR,     SQL_C_BINARY,    SQL_C_BIT,        SQL_C_TINYINT,
    SQL_C_STINYINT,  SQL_C_UTINYINT,  SQL_C_SHORT,     SQL_C_SSHORT,     SQL_C_USHORT,
    SQL_C_LONG,      SQL_C_SLONG,     SQL_C_ULONG,     SQL_C_SBIGINT,    SQL_C_UBIGINT,
    SQL_C_FLOAT,     SQL_C_DOUBLE,    SQL_C_NUMERIC,   SQL_C_DATE,       SQL_C_TYPE_DATE,
    SQL_C_TIME,      SQL_C_TYPE_TIME, SQL_C_TIMESTAMP, SQL_C_TYPE_TIMESTAMP, SQL_C_GUID,
    SQL_C_INTERVAL_DAY};

// Groups of C types in the expectation rows.
enum Group { gChar, gWchar, gBinary, gIntegers, gFloats, gNumeric, gDates, gTimes, gStamps,
             gDateTimes, gGuid, gRest };

// Groups overlap: gDateTimes is the union of the three groups before it, and gRest accepts
// everything. A C type can thus match several rows of a kind, and the order of the rows decides.
bool InGroup(Group g, int16_t cType) {
  switch (g) {
    case gChar: return cType == SQL_C_CHAR;
    case gWchar: return cType == SQL_C_WCHAR;
    case gBinary: return cType == SQL_C_BINARY;
    case gIntegers:
      return cType == SQL_C_BIT || cType == SQL_C_TINYINT || cType == SQL_C_STINYINT ||
             cType == SQL_C_UTINYINT || cType == SQL_C_SHORT || cType == SQL_C_SSHORT ||
             cType == SQL_C_USHORT || cType == SQL_C_LONG || cType == SQL_C_SLONG ||
             cType == SQL_C_ULONG || cType == SQL_C_SBIGINT || cType == SQL_C_UBIGINT;
    case gFloats: return cType == SQL_C_FLOAT || cType == SQL_C_DOUBLE;
    case gNumeric: return cType == SQL_C_NUMERIC;
    case gDates: return cType == SQL_C_DATE || cType == SQL_C_TYPE_DATE;
    case gTimes: return cType == SQL_C_TIME || cType == SQL_C_TYPE_TIME;
    case gStamps: return cType == SQL_C_TIMESTAMP || cType == SQL_C_TYPE_TIMESTAMP;
    case gDateTimes:
      return InGroup(gDates, cType) || InGroup(gTimes, cType) || InGroup(gStamps, cType);
    case gGuid: return cType == SQL_C_GUID;
    case gRest: return true;
  }
  // Reached only for a value outside the enumeration, as every enumerator returns above.
  return false;
}

// Needed because one row covers C types of different sizes: a row for gIntegers stands for 1 byte
// with SQL_C_BIT and for 8 bytes with SQL_C_SBIGINT. The test replaces it with CTypeOctetSize.
constexpr int64_t SIZE = -2;  // the octet length is the C type's fixed size

// What a kind of cell becomes in a group of C types (the first matching row
// of the kind counts). Text targets have 64 bytes; trailing unwritten bytes
// are not shown.
struct MatrixRow {
  Kind kind;
  Group group;
  SQLRETURN rc;
  int32_t error;
  // NW in the rows that fail: a refused or failed conversion must leave the length unwritten.
  int64_t octetLength;
  // The text that Render followed by TrimFill gives. "\\0" is the visible mark of the terminator,
  // and "~" means that nothing was written.
  const char *target;
};
// The gRest row must stay last for each kind, or it would hide the rows after it; narrow text into
// a GUID would then expect ERR_RESTRICTED_TYPE and not ERR_ASSIGNMENT. Into NUMERIC, text gives
// the precision of its own digits (p1 for "1"), while numbers give one fixed by their kind: p2, p4
// and p9 for integers, p7 for float, p15 for double. The binary rows show memory order: the year
// 2024 is 0x07E8 and appears as e8 07.
const MatrixRow kMatrix[] = {
    // Narrow text "1".
    {kNarrow, gChar, OK, ERR_NONE, 1, "1\\0"},
    {kNarrow, gWchar, OK, ERR_NONE, 2, "1\\0"},
    {kNarrow, gBinary, OK, ERR_NONE, 1, "31"},
    {kNarrow, gIntegers, OK, ERR_NONE, SIZE, "1"},
    {kNarrow, gFloats, OK, ERR_NONE, SIZE, "1"},
    {kNarrow, gNumeric, OK, ERR_NONE, 19, "p1 s0 +1"},
    {kNarrow, gDateTimes, ERR, ERR_ASSIGNMENT, NW, "~"},  // no date, time or timestamp: 22018
    {kNarrow, gGuid, ERR, ERR_ASSIGNMENT, NW, "~"},  // no GUID: 22018
    {kNarrow, gRest, ERR, ERR_RESTRICTED_TYPE, NW, "~"},
    // Wide text "1".
    {kWide, gChar, OK, ERR_NONE, 1, "1\\0"},
    {kWide, gWchar, OK, ERR_NONE, 2, "1\\0"},
    {kWide, gBinary, OK, ERR_NONE, 2, "31 00"},
    {kWide, gIntegers, OK, ERR_NONE, SIZE, "1"},
    {kWide, gFloats, OK, ERR_NONE, SIZE, "1"},
    {kWide, gNumeric, OK, ERR_NONE, 19, "p1 s0 +1"},
    {kWide, gDateTimes, ERR, ERR_ASSIGNMENT, NW, "~"},
    {kWide, gGuid, ERR, ERR_ASSIGNMENT, NW, "~"},  // parsed as narrow text is: no GUID
    {kWide, gRest, ERR, ERR_RESTRICTED_TYPE, NW, "~"},
    // Binary AB.
    {kBinary, gChar, OK, ERR_NONE, 2, "AB\\0"},
    {kBinary, gWchar, OK, ERR_NONE, 4, "AB\\0"},
    {kBinary, gBinary, OK, ERR_NONE, 1, "ab"},
    {kBinary, gRest, ERR, ERR_RESTRICTED_TYPE, NW, "~"},
    // Integers 1.
    {kByte, gChar, OK, ERR_NONE, 1, "1\\0"},
    {kByte, gWchar, OK, ERR_NONE, 2, "1\\0"},
    {kByte, gBinary, OK, ERR_NONE, 1, "01"},
    {kByte, gIntegers, OK, ERR_NONE, SIZE, "1"},
    {kByte, gFloats, OK, ERR_NONE, SIZE, "1"},
    {kByte, gNumeric, OK, ERR_NONE, 19, "p2 s0 +1"},
    {kByte, gRest, ERR, ERR_RESTRICTED_TYPE, NW, "~"},
    {kShort, gChar, OK, ERR_NONE, 1, "1\\0"},
    {kShort, gWchar, OK, ERR_NONE, 2, "1\\0"},
    {kShort, gBinary, OK, ERR_NONE, 2, "01 00"},
    {kShort, gIntegers, OK, ERR_NONE, SIZE, "1"},
    {kShort, gFloats, OK, ERR_NONE, SIZE, "1"},
    {kShort, gNumeric, OK, ERR_NONE, 19, "p4 s0 +1"},
    {kShort, gRest, ERR, ERR_RESTRICTED_TYPE, NW, "~"},
    {kLong, gChar, OK, ERR_NONE, 1, "1\\0"},
    {kLong, gWchar, OK, ERR_NONE, 2, "1\\0"},
    {kLong, gBinary, OK, ERR_NONE, 4, "01 00 00 00"},
    {kLong, gIntegers, OK, ERR_NONE, SIZE, "1"},
    {kLong, gFloats, OK, ERR_NONE, SIZE, "1"},
    {kLong, gNumeric, OK, ERR_NONE, 19, "p9 s0 +1"},
    {kLong, gRest, ERR, ERR_RESTRICTED_TYPE, NW, "~"},
    // Float and double 1.0.
    {kFloat, gChar, OK, ERR_NONE, 1, "1\\0"},
    {kFloat, gWchar, OK, ERR_NONE, 2, "1\\0"},
    {kFloat, gBinary, OK, ERR_NONE, 4, "00 00 80 3f"},
    {kFloat, gIntegers, OK, ERR_NONE, SIZE, "1"},
    {kFloat, gFloats, OK, ERR_NONE, SIZE, "1"},
    {kFloat, gNumeric, OK, ERR_NONE, 19, "p7 s0 +1"},
    {kFloat, gRest, ERR, ERR_RESTRICTED_TYPE, NW, "~"},
    {kDouble, gChar, OK, ERR_NONE, 1, "1\\0"},
    {kDouble, gWchar, OK, ERR_NONE, 2, "1\\0"},
    {kDouble, gBinary, OK, ERR_NONE, 8, "00 00 00 00 00 00 f0 3f"},
    {kDouble, gIntegers, OK, ERR_NONE, SIZE, "1"},
    {kDouble, gFloats, OK, ERR_NONE, SIZE, "1"},
    {kDouble, gNumeric, OK, ERR_NONE, 19, "p15 s0 +1"},
    {kDouble, gRest, ERR, ERR_RESTRICTED_TYPE, NW, "~"},
    // Date 2024-02-29, time 10:20:30, timestamp with fraction .5 and 3 digits.
    {kDate, gChar, OK, ERR_NONE, 10, "2024-02-29\\0"},
    {kDate, gWchar, OK, ERR_NONE, 20, "2024-02-29\\0"},
    {kDate, gBinary, OK, ERR_NONE, 6, "e8 07 02 00 1d 00"},
    {kDate, gDates, OK, ERR_NONE, 6, "2024-02-29"},
    {kDate, gStamps, OK, ERR_NONE, 16, "2024-02-29 00:00:00 f0"},
    {kDate, gRest, ERR, ERR_RESTRICTED_TYPE, NW, "~"},
    {kTime, gChar, OK, ERR_NONE, 8, "10:20:30\\0"},
    {kTime, gWchar, OK, ERR_NONE, 16, "10:20:30\\0"},
    {kTime, gBinary, OK, ERR_NONE, 6, "0a 00 14 00 1e 00"},
    {kTime, gTimes, OK, ERR_NONE, 6, "10:20:30"},
    {kTime, gStamps, OK, ERR_NONE, 16, "0000-00-00 10:20:30 f0"},
    {kTime, gRest, ERR, ERR_RESTRICTED_TYPE, NW, "~"},
    {kStamp, gChar, OK, ERR_NONE, 23, "2024-02-29 10:20:30.500\\0"},
    {kStamp, gWchar, OK, ERR_NONE, 46, "2024-02-29 10:20:30.500\\0"},
    {kStamp, gBinary, OK, ERR_NONE, 16, "e8 07 02 00 1d 00 0a 00 14 00 1e 00 00 65 cd 1d"},
    // The sample's time part (into a date) and fraction (into a time) are
    // dropped with 01S07.
    {kStamp, gDates, INFO, ERR_FRACTION_TRUNCATED, 6, "2024-02-29"},
    {kStamp, gTimes, INFO, ERR_FRACTION_TRUNCATED, 6, "10:20:30"},
    {kStamp, gStamps, OK, ERR_NONE, 16, "2024-02-29 10:20:30 f500000000"},
    {kStamp, gRest, ERR, ERR_RESTRICTED_TYPE, NW, "~"},
};

// Linear search for the first row that fits both the kind and the C type.
const MatrixRow &Expected(Kind kind, int16_t cType) {
  for (const MatrixRow &row : kMatrix)
    if (row.kind == kind && InGroup(row.group, cType)) return row;
  // A combination without a row must fail its test visibly: -99 equals no return code expected
  // here. The object is static because the function returns a reference to it.
  static const MatrixRow kMissing{kind, gRest, -99, -99, NW, "(no row)"};
  return kMissing;
}

// The value of a kind as its cell holds it.
std::string CellBytes(Kind kind) {
  // Takes any plain value and returns its memory as a string, zero bytes included.
  auto bytes = [](const auto &v) {
    return std::string(reinterpret_cast<const char *>(&v), sizeof v);
  };
  // The integer samples are 1 because signed and unsigned types store it alike, so one sample per
  // size serves both. The timestamp's fraction counts billionths of a second, so 500000000 is half
  // a second.
  switch (kind) {
    case kNarrow: return "1";
    case kWide: return WideBytes("1");
    case kBinary: return "\xAB";
    case kByte: return std::string(1, '\x01');
    case kShort: return bytes(uint16_t{1});
    case kLong: return bytes(uint32_t{1});
    case kFloat: return bytes(1.0f);
    case kDouble: return bytes(1.0);
    case kDate: return bytes(DATE_STRUCT{2024, 2, 29});
    case kTime: return bytes(TIME_STRUCT{10, 20, 30});
    case kStamp: return bytes(TIMESTAMP_STRUCT{2024, 2, 29, 10, 20, 30, 500000000});
  }
  return "";
}

// The render without the trailing unwritten bytes of a text or binary target.
std::string TrimFill(std::string text) {
  while (!text.empty() && (text.back() == '~' || text.back() == ' ')) text.pop_back();
  // If nothing but fill was rendered, the loop has removed everything, and "~" is put back so that
  // an untouched target stays distinct from an empty result. The trailing space is stripped too
  // because hexadecimal renders separate their bytes with spaces.
  return text.empty() ? "~" : text;
}

struct MatrixCase {
  TagValue tag;
  int16_t cType;
};
// GoogleTest finds this overload through the argument's type and uses it in failure messages;
// without it the parameter would be printed as raw bytes. The same holds for the other PrintTo
// functions below.
void PrintTo(const MatrixCase &c, std::ostream *os) {
  *os << "tag " << c.tag.tag << " to " << CTypeName(c.cType);
}

// The full product of both tables: 27 tags times 26 C types make 702 cases.
std::vector<MatrixCase> AllMatrixCases() {
  std::vector<MatrixCase> cases;
  for (const TagValue &tag : kTags)
    for (int16_t cType : kCTypes) cases.push_back({tag, cType});
  return cases;
}

// GoogleTest creates a new object for each parameter, so every case starts with a fresh statement
// and no continuation from the case before.
class ConversionMatrixTest : public ::testing::TestWithParam<MatrixCase>,
                             protected StatementFixture {};

// Each column is described as SQL_VARCHAR whatever its tag, so the expected result depends on the
// tag of the cell and the C type alone. The 3 decimal digits matter for the timestamp, whose text
// is 10 + 1 + 8 + 1 + 3 = 23 characters long.
TEST_P(ConversionMatrixTest, CellBecomesTarget) {
  const MatrixCase &c = GetParam();
  Shape({{SQL_VARCHAR, c.tag.tag, c.tag.bufferLength, 3}});
  Put(1, 0, CellBytes(c.tag.kind));
  const int64_t fixed = CTypeOctetSize(c.cType);
  // Fixed-size types get a buffer of exactly their size, so a write that is one byte too long
  // lands in the guard area and is noticed.
  const int64_t bufferLength = fixed > 0 ? fixed : 64;
  Guarded out(static_cast<size_t>(bufferLength), kFill);
  int64_t octet = NW;
  // Neither 0 nor SQL_NULL_DATA, so the 0 checked below must have been written by the call.
  int64_t indicator = -7;
  const SQLRETURN rc = Get(1, c.cType, &out, bufferLength, &octet, &indicator);
  const MatrixRow &e = Expected(c.tag.kind, c.cType);
  EXPECT_EQ(rc, e.rc);
  EXPECT_EQ(Slot(), e.error);
  EXPECT_EQ(octet, e.octetLength == SIZE ? fixed : e.octetLength);
  // Holds for the failing rows as well: the indicator is set before the conversion is tried.
  EXPECT_EQ(indicator, 0);
  EXPECT_EQ(TrimFill(Render(out, c.cType)), e.target);
  EXPECT_TRUE(out.GuardsIntact());
}

INSTANTIATE_TEST_SUITE_P(EveryTagEveryType, ConversionMatrixTest,
                         ::testing::ValuesIn(AllMatrixCases()), [](const auto &info) {
                           // A name that starts with a parenthesis cannot be part of a test name,
                           // which may hold only letters, digits and underscores. The number of
                           // the C type takes its place and also keeps the names distinct.
                           const std::string type = CTypeName(info.param.cType);
                           return "tag" + std::to_string(info.param.tag.tag) + "_" +
                                  (type[0] == '(' ? "ctype" + std::to_string(info.param.cType)
                                                  : type);
                         });

// ---------------------------------------------------------------------------
// Single calls: entry checks, cells, C type resolution and the mends.

class GetColumnTest : public ::testing::Test, protected StatementFixture {};

// Covers both ends of the column range. Column 0 is the bookmark column and counts as out of range
// as long as useBookmarks is 0.
TEST_F(GetColumnTest, ColumnOutOfRangeIsS1002) {
  Shape({{SQL_INTEGER, BT_I32, 4, 0}});
  PutFixed(1, 0, int32_t{5});
  Guarded out(4, kFill);
  int64_t octet = NW;
  EXPECT_EQ(Get(2, SQL_C_LONG, &out, 4, &octet), ERR);
  EXPECT_EQ(Slot(), 17);
  // Emptied so that the second 17 must come from the second call.
  stmt_->errorNumber = 0;
  EXPECT_EQ(Get(0, SQL_C_BINARY, &out, 4, &octet), ERR);  // bookmarks off
  EXPECT_EQ(Slot(), 17);
  EXPECT_TRUE(out.Untouched());
  EXPECT_EQ(octet, NW);
}

// Each call gets one check further than the one before: first a C type not allowed for bookmarks
// (18), then an allowed type without a buffer (21), and last a complete target for which the
// cursor itself refuses.
TEST_F(GetColumnTest, BookmarkChecksComeInOrder) {
  Shape({{SQL_INTEGER, BT_I32, 4, 0}});
  stmt_->cursorState.useBookmarks = 1;
  Guarded out(8, kFill);
  int64_t octet = NW;
  EXPECT_EQ(Get(0, SQL_C_LONG, &out, 8, &octet), ERR);
  EXPECT_EQ(Slot(), 18);
  EXPECT_EQ(Get(0, SQL_C_UBIGINT, nullptr, 8, &octet), ERR);
  EXPECT_EQ(Slot(), 21);
  // Forward-only: the cursor's own answer.
  stmt_->cursorState.cursorType = CS_FORWARD_ONLY;
  stmt_->cursorState.position = 1;
  int32_t bookmark = 0;
  // The expected number is taken from the cursor module, so this test ties GetColumn to that
  // answer and not to a particular value.
  const int32_t expected = SCS_BookmarkGet(&stmt_->cursorState, 0, &bookmark);
  ASSERT_NE(expected, 0);
  EXPECT_EQ(Get(0, SQL_C_UBIGINT, &out, 8, &octet), ERR);
  EXPECT_EQ(Slot(), expected);
  EXPECT_TRUE(out.Untouched());
}

// Accepts either outcome of the cursor call and requires GetColumn to follow it: the bookmark
// widened to 8 bytes on success, the same error number otherwise.
TEST_F(GetColumnTest, BookmarkOfStaticCursorFollowsTheCursor) {
  Shape({{SQL_INTEGER, BT_I32, 4, 0}});
  stmt_->cursorState.useBookmarks = 1;
  stmt_->cursorState.cursorType = CS_STATIC;
  stmt_->cursorState.position = 1;
  stmt_->cursorState.currentRow = 41;
  int32_t bookmark = 0;
  const int32_t expected = SCS_BookmarkGet(&stmt_->cursorState, 0, &bookmark);
  Guarded out(8, kFill);
  int64_t octet = NW;
  const SQLRETURN rc = Get(0, SQL_C_UBIGINT, &out, 8, &octet);
  if (expected == 0) {
    EXPECT_EQ(rc, OK);
    EXPECT_EQ(Render(out, SQL_C_UBIGINT), std::to_string(bookmark));
    EXPECT_EQ(octet, 8);
  } else {
    EXPECT_EQ(rc, ERR);
    EXPECT_EQ(Slot(), expected);
  }
}

struct BookmarkCase {
  const char *name;
  int32_t bookmark;
  int16_t cType;
  int64_t bufferLength;
  SQLRETURN rc;
  int32_t slot;
  const char *target;
};
void PrintTo(const BookmarkCase &c, std::ostream *os) { *os << c.name; }
// The 32-bit bookmark is widened with its sign to 64 bits: -2 becomes 2^64 - 2, and 0x01020304
// becomes 04 03 02 01 followed by four zero bytes. A shorter binary target gets the low bytes and
// a truncation warning, even when the bytes cut off are all zero.
const BookmarkCase kBookmarkCases[] = {
    {"ubigintSignExtended", -2, SQL_C_UBIGINT, 8, OK, 0, "18446744073709551614"},
    {"binaryWhole", 0x01020304, SQL_C_BINARY, 8, OK, 0, "04 03 02 01 00 00 00 00"},
    {"binaryIntoFourBytes", 0x01020304, SQL_C_BINARY, 4, INFO, ERR_TRUNCATED, "04 03 02 01"},
    {"binaryIntoNothing", 0x01020304, SQL_C_BINARY, 0, INFO, ERR_TRUNCATED, "~"},
};
class BookmarkPutTest : public ::testing::TestWithParam<BookmarkCase> {};
TEST_P(BookmarkPutTest, WritesAtMostTheBuffer) {
  const BookmarkCase &c = GetParam();
  const size_t size = static_cast<size_t>(c.cType == SQL_C_UBIGINT ? 8 : c.bufferLength);
  Guarded out(size, kFill);
  int64_t octet = NW;
  int64_t indicator = -7;
  ColumnTarget t{0, c.cType, 0, out.data(), c.bufferLength, &octet, &indicator, 0};
  int32_t slot = 0;
  // Called without a statement, so the error goes into a local slot. The octet length is the full
  // 8 in each case, including those where fewer bytes were written.
  EXPECT_EQ(GetColumnPutBookmark(c.bookmark, &t, &slot), c.rc);
  EXPECT_EQ(slot, c.slot);
  EXPECT_EQ(octet, 8);
  EXPECT_EQ(indicator, 0);
  EXPECT_EQ(Render(out, c.cType), c.target);
  EXPECT_TRUE(out.GuardsIntact());
}
INSTANTIATE_TEST_SUITE_P(Table, BookmarkPutTest, ::testing::ValuesIn(kBookmarkCases),
                         [](const auto &info) { return std::string(info.param.name); });

// Row 0xFFFFFFFF is -1 taken as unsigned, and 2 is one past the last of two rows. Both fail, but
// the indicator has been set to 0 by then while the octet length is untouched, which fixes the
// order of the steps.
TEST_F(GetColumnTest, RowCheckFollowsIndicatorZero) {
  Shape({{SQL_INTEGER, BT_I32, 4, 0}}, 2);
  Guarded out(4, kFill);
  int64_t octet = NW;
  int64_t indicator = -7;
  EXPECT_EQ(Get(1, SQL_C_LONG, &out, 4, &octet, &indicator, 0xFFFFFFFFu), ERR);
  EXPECT_EQ(Slot(), 64);
  EXPECT_EQ(indicator, 0);
  EXPECT_EQ(octet, NW);
  indicator = -7;
  EXPECT_EQ(Get(1, SQL_C_LONG, &out, 4, &octet, &indicator, 2), ERR);
  EXPECT_EQ(Slot(), 64);
  EXPECT_EQ(indicator, 0);
  EXPECT_TRUE(out.Untouched());
}

// Shape leaves the cells NULL, so nothing is stored first.
TEST_F(GetColumnTest, NullCell) {
  Shape({{SQL_INTEGER, BT_I32, 4, 0}, {SQL_BIGINT, BT_CSTR, 20, 0}});
  Guarded out(4, kFill);
  int64_t octet = NW;
  int64_t indicator = 0;
  EXPECT_EQ(Get(1, SQL_C_LONG, &out, 4, &octet, &indicator), OK);
  EXPECT_EQ(indicator, SQL_NULL_DATA);
  EXPECT_EQ(octet, NW);
  // A NULL writes only the indicator: the buffer keeps what it held.
  EXPECT_TRUE(out.Untouched());
  // So does a BIGINT column read as SQL_C_BINARY.
  Guarded small(4, kFill);
  EXPECT_EQ(Get(2, SQL_C_BINARY, &small, 4, &octet, &indicator), OK);
  EXPECT_EQ(indicator, SQL_NULL_DATA);
  EXPECT_TRUE(small.Untouched());
  // Without an indicator.
  Guarded none(4, kFill);
  // Column 1 can be read again only because column 2 was read in between; two calls in a row on a
  // NULL cell give SQL_NO_DATA. With no indicator there is nowhere to report the NULL, so the call
  // fails and does not pass silently.
  EXPECT_EQ(Get(1, SQL_C_LONG, &none, 4, &octet, nullptr), ERR);
  EXPECT_EQ(Slot(), 118);
  EXPECT_TRUE(none.Untouched());
}

TEST_F(GetColumnTest, NullDataPointerAndUnknownTag) {
  Shape({{SQL_INTEGER, BT_I32, 4, 0}, {SQL_INTEGER, BT_I32, 4, 0}});
  PutFixed(1, 0, int32_t{5});
  PutFixed(2, 0, int32_t{6});
  int64_t octet = NW;
  EXPECT_EQ(Get(1, SQL_C_LONG, nullptr, 4, &octet), ERR);
  EXPECT_EQ(Slot(), 21);
  // Changed after Shape, so the description still says BT_I32 and only the tag in the row buffer
  // is unknown.
  rows_.cols[1].tag = BT_VWCHAR4 + 1;  // one past the last tag
  Guarded out(4, kFill);
  EXPECT_EQ(Get(2, SQL_C_LONG, &out, 4, &octet), ERR);
  EXPECT_EQ(Slot(), 49);
  rows_.cols[1].tag = BT_NONE;
  // Column 2 has just been read with an error, which ends the cell. Without this reset the next
  // call would answer SQL_NO_DATA before it looked at the tag.
  stmt_->getData = GetDataState{};
  EXPECT_EQ(Get(2, SQL_C_CHAR, &out, 4, &octet, nullptr), ERR);
  EXPECT_EQ(Slot(), 49);
  EXPECT_TRUE(out.Untouched());
}

// Cells read within their bounds, whatever their content says.
struct CellCase {
  const char *name;
  uint32_t tag;
  int32_t bufferLength;
  std::string raw;  // the cell's bytes as stored (raw: no prefix added)
  int16_t cType;
  int64_t octetLength;
  const char *target;
};
void PrintTo(const CellCase &c, std::ostream *os) { *os << c.name; }
// The bound is the width of the stored cell and not the length its prefix claims. In
// prefix1BeyondCell the prefix 0xC8 claims 200 bytes, but 3 follow it, so 3 are returned. In
// prefix4BeyondCell all 4 bytes behind the prefix come back although the declared length is 2,
// because the cell is that wide. widePrefixBeyondCell claims 16 units and has room for 2.
const CellCase kCellCases[] = {
    {"fixedTextEndsAtNul", BT_FIXCHAR, 5, std::string("ab\0\0\0", 5), SQL_C_CHAR, 2, "ab\\0~~~"},
    {"fixedTextWithoutNulIsWhole", BT_FIXCHAR, 3, "abc", SQL_C_CHAR, 3, "abc\\0~~"},
    {"fixedWideEndsAtNulUnit", BT_FIXWCHAR, 3, std::string("a\0b\0\0\0", 6), SQL_C_WCHAR, 4, "ab\\0"},
    {"cstrBoundByWidth", BT_CSTR, 2, "abc", SQL_C_CHAR, 3, "abc\\0~~"},
    {"prefix1BeyondCell", BT_VCHAR1, 3, "\xC8xyz", SQL_C_CHAR, 3, "xyz\\0~~"},
    {"prefix4BeyondCell", BT_VBIN4, 2, std::string("\xFF\xFF\xFF\x7F\x01\x02\x03\x04", 8), SQL_C_BINARY, 4, "01 02 03 04 ~~ ~~"},
    {"widePrefixBeyondCell", BT_VWCHAR4, 2, std::string("\x10\0\0\0a\0b\0", 8), SQL_C_WCHAR, 4, "ab\\0"},
};
class CellBoundsTest : public ::testing::TestWithParam<CellCase>, protected StatementFixture {};
TEST_P(CellBoundsTest, ReadsWithinTheCell) {
  const CellCase &c = GetParam();
  Shape({{SQL_VARCHAR, c.tag, c.bufferLength, 0}});
  ColumnBuffer *col = &rows_.cols[0];
  ASSERT_LE(c.raw.size(), col->width);
  // Bypasses Put, which would write a correct prefix; these cases need one that disagrees with the
  // cell.
  memcpy(CB_Cell(col, 0), c.raw.data(), c.raw.size());
  col->ind[0] = 0;
  Guarded out(6, kFill);
  int64_t octet = NW;
  EXPECT_EQ(Get(1, c.cType, &out, 6, &octet), OK);
  EXPECT_EQ(octet, c.octetLength);
  EXPECT_EQ(Render(out, c.cType), c.target);
  EXPECT_TRUE(out.GuardsIntact());
}
INSTANTIATE_TEST_SUITE_P(Table, CellBoundsTest, ::testing::ValuesIn(kCellCases),
                         [](const auto &info) { return std::string(info.param.name); });

// For the same wide column, SQL_C_DEFAULT means narrow text to a version 2 application and wide
// text to a version 3 application.
TEST_F(GetColumnTest, DefaultCTypeByVersionAndLength) {
  Shape({{SQL_WVARCHAR, BT_WSTR, 8, 0}, {SQL_INTEGER, BT_I32, 4, 0}});
  Put(1, 0, WideBytes("ab"));
  PutFixed(2, 0, int32_t{-3});
  Guarded narrow(8, kFill);
  int64_t octet = NW;
  env_->odbcVersion = 2;
  EXPECT_EQ(Get(1, SQL_C_DEFAULT, &narrow, 8, &octet), OK);
  EXPECT_EQ(Render(narrow, SQL_C_CHAR), "ab\\0~~~~~");
  // Makes the next read start at the beginning of the cell again, since the first one returned the
  // whole value and ended it.
  stmt_->getData = GetDataState{};
  env_->odbcVersion = 3;
  Guarded wide(8, kFill);
  EXPECT_EQ(Get(1, SQL_C_DEFAULT, &wide, 8, &octet), OK);
  EXPECT_EQ(Render(wide, SQL_C_WCHAR), "ab\\0~");
  // bufferLength 0 receives the size of the resolved type.
  Guarded value(4, kFill);
  // Built here and not through Get, because the length that GetColumn writes back into the target
  // is checked below.
  ColumnTarget t{2, SQL_C_DEFAULT, 0, value.data(), 0, &octet, nullptr, 0};
  EXPECT_EQ(GetColumn(stmt_, 0, &t, &rows_), OK);
  EXPECT_EQ(t.bufferLength, 4);
  EXPECT_EQ(Render(value, SQL_C_LONG), "-3");
}

struct BigintCase {
  const char *name;
  int64_t bufferLength;
  SQLRETURN rc;
  int32_t slot;
  int64_t octetLength;
  const char *target;
};
void PrintTo(const BigintCase &c, std::ostream *os) { *os << c.name; }
// The column holds the text "-123", and SQL_C_BINARY asks for the 8-byte integer, whose low byte
// is 256 - 123 = 133, or 85 in hexadecimal. A buffer of 4 bytes is an error while one of 0 bytes
// is only a truncation, and the octet length is 8 in each case.
const BigintCase kBigintCases[] = {
    {"eightBytes", 8, OK, 0, 8, "85 ff ff ff ff ff ff ff"},
    {"largerBuffer", 10, OK, 0, 8, "85 ff ff ff ff ff ff ff ~~ ~~"},
    {"fourBytesOutOfRange", 4, ERR, ERR_OUT_OF_RANGE, 8, "~"},
    {"zeroBytesTruncated", 0, INFO, ERR_TRUNCATED, 8, "~"},
};
class BigintBinaryTest : public ::testing::TestWithParam<BigintCase>, protected StatementFixture {};
TEST_P(BigintBinaryTest, ApplicationBufferGoverns) {
  const BigintCase &c = GetParam();
  Shape({{SQL_BIGINT, BT_CSTR, 20, 0}});
  Put(1, 0, "-123");
  Guarded out(static_cast<size_t>(c.bufferLength), kFill);
  int64_t octet = NW;
  EXPECT_EQ(Get(1, SQL_C_BINARY, &out, c.bufferLength, &octet), c.rc);
  EXPECT_EQ(Slot(), c.slot);
  EXPECT_EQ(octet, c.octetLength);
  EXPECT_EQ(Render(out, SQL_C_BINARY), c.target);
  EXPECT_TRUE(out.GuardsIntact());
}
INSTANTIATE_TEST_SUITE_P(Table, BigintBinaryTest, ::testing::ValuesIn(kBigintCases),
                         [](const auto &info) { return std::string(info.param.name); });

// The record's fields are C type, precision and scale. With scale 3, "12.345" is stored as the
// integer 12345; SQL_ARD_TYPE takes the C type from the record as well.
TEST_F(GetColumnTest, DescriptorRecordGivesNumericAndArdType) {
  Shape({{SQL_DECIMAL, BT_CSTR, 40, 0}, {SQL_DECIMAL, BT_CSTR, 40, 0}});
  Put(1, 0, "12.345");
  Put(2, 0, "123456789012345678901234567890.5");
  services_.records[{ard_, 1}] = GetColumnDescFields{SQL_C_NUMERIC, 6, 3};
  services_.records[{ard_, 2}] = GetColumnDescFields{SQL_C_NUMERIC, 31, 1};
  Guarded out(19, kFill);
  int64_t octet = NW;
  EXPECT_EQ(Get(1, SQL_C_NUMERIC, &out, 19, &octet), OK);
  EXPECT_EQ(Render(out, SQL_C_NUMERIC), "p6 s3 +12345");
  EXPECT_EQ(Get(2, SQL_ARD_TYPE, &out, 19, &octet), OK);
  EXPECT_EQ(Render(out, SQL_C_NUMERIC), "p31 s1 +1234567890123456789012345678905");
  // Without a record: SQL_C_NUMERIC counts the precision, SQL_ARD_TYPE fails.
  services_.records.clear();
  stmt_->getData = GetDataState{};
  // Without a record the precision is the count of digits, 5 for "12.345", and the scale is 0. The
  // digits .345 are therefore dropped, which gives the warning.
  EXPECT_EQ(Get(1, SQL_C_NUMERIC, &out, 19, &octet), INFO);
  EXPECT_EQ(Render(out, SQL_C_NUMERIC), "p5 s0 +12");
  Guarded untouched(19, kFill);
  stmt_->getData = GetDataState{};
  EXPECT_EQ(Get(1, SQL_ARD_TYPE, &untouched, 19, &octet), ERR);
  EXPECT_EQ(Slot(), 100);
  EXPECT_TRUE(untouched.Untouched());
}

// The cell holds a good value, so the failure can come only from the description service. Its
// error number must reach the application unchanged.
TEST_F(GetColumnTest, DescribeFailureLeavesItsError) {
  Shape({{SQL_INTEGER, BT_I32, 4, 0}});
  PutFixed(1, 0, int32_t{5});
  services_.describeError = 54;
  Guarded out(4, kFill);
  int64_t octet = NW;
  EXPECT_EQ(Get(1, SQL_C_LONG, &out, 4, &octet), ERR);
  EXPECT_EQ(Slot(), 54);
  EXPECT_TRUE(out.Untouched());
}

// The description asks for 6 digits, so the fraction .12 is padded to .120000 and the text is 10 +
// 1 + 8 + 1 + 6 = 26 characters long.
TEST_F(GetColumnTest, TimestampDigitsComeFromTheDescription) {
  Shape({{SQL_TYPE_TIMESTAMP, BT_TIMESTAMP, 16, 6}});
  PutFixed(1, 0, TIMESTAMP_STRUCT{2024, 2, 29, 10, 20, 30, 120000000});
  Guarded out(32, kFill);
  int64_t octet = NW;
  EXPECT_EQ(Get(1, SQL_C_CHAR, &out, 32, &octet), OK);
  EXPECT_EQ(TrimFill(Render(out, SQL_C_CHAR)), "2024-02-29 10:20:30.120000\\0");
  EXPECT_EQ(octet, 26);
}

// The shared slot: a truncation keeps answering SQL_SUCCESS_WITH_INFO for the
// later columns of the same call, and parsing never clears it.
TEST_F(GetColumnTest, TruncationWarningSurvivesLaterColumns) {
  // The slot is deliberately not cleared between these calls. Columns 2 and 3 fit their buffers
  // completely, yet they answer SQL_SUCCESS_WITH_INFO because 19 from the first column is still
  // there.
  Shape({{SQL_VARCHAR, BT_CSTR, 10, 0}, {SQL_DECIMAL, BT_CSTR, 10, 0},
         {SQL_VARCHAR, BT_CSTR, 10, 0}});
  Put(1, 0, "abcdefgh");
  Put(2, 0, "42");
  Put(3, 0, "xy");
  Guarded a(4, kFill), b(4, kFill), c(8, kFill);
  int64_t octet = NW;
  EXPECT_EQ(Get(1, SQL_C_CHAR, &a, 4, &octet), INFO);
  EXPECT_EQ(Get(2, SQL_C_LONG, &b, 4, &octet), INFO);
  EXPECT_EQ(Render(b, SQL_C_LONG), "42");
  EXPECT_EQ(Get(3, SQL_C_CHAR, &c, 8, &octet), INFO);
  EXPECT_EQ(Slot(), 19);
}

// The digits after the point cannot be stored in an integer: 12 is written, and the loss is
// reported as a warning and not as an error.
TEST_F(GetColumnTest, DecimalTextIntoLongWarns) {
  Shape({{SQL_DECIMAL, BT_CSTR, 10, 2}});
  Put(1, 0, "12.50");
  Guarded out(4, kFill);
  int64_t octet = NW;
  EXPECT_EQ(Get(1, SQL_C_LONG, &out, 4, &octet), INFO);
  EXPECT_EQ(Slot(), 104);
  EXPECT_EQ(Render(out, SQL_C_LONG), "12");
}

// ---------------------------------------------------------------------------
// Output-parameter mode.

TEST_F(GetColumnTest, OutputModeReadsTheParametersOwnApdRecord) {
  Shape({{SQL_DECIMAL, BT_CSTR, 10, 0}, {SQL_DECIMAL, BT_CSTR, 10, 0}});
  Put(2, 0, "7.25");
  // The three records differ in precision and scale, so the rendered result tells which one was
  // read: only parameter 5 leads to p6 s2 and the unscaled value 725.
  services_.records[{apd_, 2}] = GetColumnDescFields{SQL_C_NUMERIC, 9, 1};   // another parameter
  services_.records[{apd_, 5}] = GetColumnDescFields{SQL_C_NUMERIC, 6, 2};   // this one
  services_.records[{ard_, 2}] = GetColumnDescFields{SQL_C_NUMERIC, 4, 0};   // not read
  // The caller switches on output-parameter mode by leaving this mark in the error slot before the
  // call.
  stmt_->errorNumber = ERR_OUTPUT_PARAMETERS;
  Guarded out(19, kFill);
  int64_t octet = NW;
  // The first field is the column in the row buffer and the last one the parameter number. They
  // differ here because only the second may be used to find the APD record.
  ColumnTarget t{2, SQL_ARD_TYPE, 0, out.data(), 19, &octet, nullptr, 5};
  EXPECT_EQ(GetColumn(stmt_, 0, &t, &rows_), OK);
  EXPECT_EQ(Slot(), 0);  // the mark is consumed
  EXPECT_EQ(Render(out, SQL_C_NUMERIC), "p6 s2 +725");
}

// While directions are undetermined the statement must not be described, so the 6 digits in the
// description have no effect: the fraction comes out as .12 and not as .120000.
TEST_F(GetColumnTest, OutputModeWithUndeterminedDirectionsTakesTargetDigits) {
  Shape({{SQL_TYPE_TIMESTAMP, BT_TIMESTAMP, 16, 6}});
  PutFixed(1, 0, TIMESTAMP_STRUCT{2024, 2, 29, 10, 20, 30, 120000000});
  stmt_->unresolvedKinds = 1;
  stmt_->errorNumber = ERR_OUTPUT_PARAMETERS;
  Guarded out(32, kFill);
  int64_t octet = NW;
  ColumnTarget t{1, SQL_C_CHAR, 1, out.data(), 32, &octet, nullptr, 0};
  EXPECT_EQ(GetColumn(stmt_, 0, &t, &rows_), OK);
  EXPECT_EQ(TrimFill(Render(out, SQL_C_CHAR)), "2024-02-29 10:20:30.12\\0");
  EXPECT_EQ(services_.describeCalls, 0);
  EXPECT_EQ(Slot(), 0);
}

// ---------------------------------------------------------------------------
// Continuation over several calls.

TEST_F(GetColumnTest, TextInPiecesThenNoData) {
  // A 5-byte buffer holds 4 characters and the terminator. The octet length is what was left
  // before the call, so it falls from 8 to 4, and a call after the last piece finds nothing.
  Shape({{SQL_VARCHAR, BT_CSTR, 10, 0}});
  Put(1, 0, "abcdefgh");
  int64_t octet = NW;
  Guarded first(5, kFill);
  EXPECT_EQ(Get(1, SQL_C_CHAR, &first, 5, &octet), INFO);
  EXPECT_EQ(Render(first, SQL_C_CHAR), "abcd\\0");
  EXPECT_EQ(octet, 8);
  stmt_->errorNumber = 0;  // a new call
  Guarded second(5, kFill);
  EXPECT_EQ(Get(1, SQL_C_CHAR, &second, 5, &octet), OK);
  EXPECT_EQ(Render(second, SQL_C_CHAR), "efgh\\0");
  EXPECT_EQ(octet, 4);
  Guarded third(5, kFill);
  EXPECT_EQ(Get(1, SQL_C_CHAR, &third, 5, &octet), NODATA);
  EXPECT_TRUE(third.Untouched());
}

TEST_F(GetColumnTest, OtherTypeEndsDefaultContinues) {
  Shape({{SQL_VARCHAR, BT_CSTR, 10, 0}});
  Put(1, 0, "abcdefgh");
  int64_t octet = NW;
  Guarded out(5, kFill);
  EXPECT_EQ(Get(1, SQL_C_CHAR, &out, 5, &octet), INFO);
  // Another C type in the middle of a value gets SQL_NO_DATA, but the reading position survives.
  // SQL_C_DEFAULT then goes on with the C type of the first call and returns the remaining "efgh".
  EXPECT_EQ(Get(1, SQL_C_WCHAR, &out, 5, &octet), NODATA);
  stmt_->errorNumber = 0;
  Guarded rest(5, kFill);
  EXPECT_EQ(Get(1, SQL_C_DEFAULT, &rest, 5, &octet), OK);
  EXPECT_EQ(Render(rest, SQL_C_CHAR), "efgh\\0");
}

// SQL_ARD_TYPE resolves to SQL_C_CHAR through the record on both calls, so the second one
// continues and does not start again.
TEST_F(GetColumnTest, ArdTypeContinues) {
  Shape({{SQL_VARCHAR, BT_CSTR, 10, 0}});
  Put(1, 0, "abcdefgh");
  services_.records[{ard_, 1}] = GetColumnDescFields{SQL_C_CHAR, 0, 0};
  int64_t octet = NW;
  Guarded first(5, kFill);
  EXPECT_EQ(Get(1, SQL_ARD_TYPE, &first, 5, &octet), INFO);
  EXPECT_EQ(Render(first, SQL_C_CHAR), "abcd\\0");
  stmt_->errorNumber = 0;
  Guarded rest(5, kFill);
  EXPECT_EQ(Get(1, SQL_ARD_TYPE, &rest, 5, &octet), OK);
  EXPECT_EQ(Render(rest, SQL_C_CHAR), "efgh\\0");
}

// Each byte needs two digits and is never split between calls. Of 6 bytes, one is for the
// terminator and one stays unused, so 2 source bytes fit; the octet length counts digits, 8 and
// then 4.
TEST_F(GetColumnTest, BinaryAsHexInPieces) {
  Shape({{SQL_VARBINARY, BT_VBIN2, 4, 0}});
  Put(1, 0, "\x01\x02\x03\x04");
  int64_t octet = NW;
  Guarded first(6, kFill);
  EXPECT_EQ(Get(1, SQL_C_CHAR, &first, 6, &octet), INFO);
  EXPECT_EQ(Render(first, SQL_C_CHAR), "0102\\0~");
  EXPECT_EQ(octet, 8);
  stmt_->errorNumber = 0;
  Guarded second(6, kFill);
  EXPECT_EQ(Get(1, SQL_C_CHAR, &second, 6, &octet), OK);
  EXPECT_EQ(Render(second, SQL_C_CHAR), "0304\\0~");
  EXPECT_EQ(octet, 4);
  EXPECT_EQ(Get(1, SQL_C_CHAR, &second, 6, &octet), NODATA);
}

TEST_F(GetColumnTest, BufferLengthZeroThenWhole) {
  Shape({{SQL_VARCHAR, BT_CSTR, 10, 0}});
  Put(1, 0, "abcdefgh");
  int64_t octet = NW;
  EXPECT_EQ(Get(1, SQL_C_CHAR, nullptr, 0, &octet), ERR);  // no buffer at all: 21
  EXPECT_EQ(Slot(), 21);
  stmt_->getData = GetDataState{};
  stmt_->errorNumber = 0;
  // One real byte gives a valid pointer while the call below declares a length of 0. That is a
  // legal way to ask for the length, unlike the null pointer above, and it consumes nothing: the
  // next call starts with the first character.
  Guarded none(1, kFill);
  EXPECT_EQ(Get(1, SQL_C_CHAR, &none, 0, &octet), INFO);
  EXPECT_EQ(octet, 8);
  EXPECT_TRUE(none.Untouched());
  stmt_->errorNumber = 0;
  Guarded whole(9, kFill);
  EXPECT_EQ(Get(1, SQL_C_CHAR, &whole, 9, &octet), OK);
  EXPECT_EQ(Render(whole, SQL_C_CHAR), "abcdefgh\\0");
}

TEST_F(GetColumnTest, SecondCallOnFixedOrNullCellIsNoData) {
  // A truncated text comes first so that its leftover state could disturb the columns after it.
  // The integer is copied directly and the NULL needs no conversion, so both answer SQL_SUCCESS
  // although the warning is still in the slot.
  Shape({{SQL_VARCHAR, BT_CSTR, 10, 0}, {SQL_INTEGER, BT_I32, 4, 0}, {SQL_INTEGER, BT_I32, 4, 0}});
  Put(1, 0, "abcdefgh");
  PutFixed(2, 0, int32_t{9});
  int64_t octet = NW;
  int64_t indicator = 0;
  Guarded text(4, kFill), value(4, kFill);
  EXPECT_EQ(Get(1, SQL_C_CHAR, &text, 4, &octet), INFO);  // a truncated text first
  EXPECT_EQ(Get(2, SQL_C_LONG, &value, 4, &octet), OK);  // written directly
  EXPECT_EQ(Get(2, SQL_C_LONG, &value, 4, &octet), NODATA);
  EXPECT_EQ(Get(3, SQL_C_LONG, &value, 4, &octet, &indicator), OK);
  EXPECT_EQ(indicator, SQL_NULL_DATA);
  EXPECT_EQ(Get(3, SQL_C_LONG, &value, 4, &octet, &indicator), NODATA);
}

TEST_F(GetColumnTest, FailedConversionEndsTheCell) {
  Shape({{SQL_VARCHAR, BT_CSTR, 10, 0}});
  Put(1, 0, "abc");
  int64_t octet = NW;
  Guarded out(4, kFill);
  EXPECT_EQ(Get(1, SQL_C_LONG, &out, 4, &octet), ERR);
  EXPECT_EQ(Slot(), 59);
  stmt_->errorNumber = 0;
  // The text would fit as SQL_C_CHAR, but the failed attempt has used up the cell; an application
  // cannot retry with another type.
  EXPECT_EQ(Get(1, SQL_C_CHAR, &out, 4, &octet), NODATA);
}

// Multi-byte text returned over many calls: the pieces concatenate to the
// value, and none ends inside a character.
struct PiecesCase {
  const char *name;
  uint32_t tag;     // source column
  int16_t cType;    // target
  int64_t bufferLength;
};
void PrintTo(const PiecesCase &c, std::ostream *os) { *os << c.name; }
// Each buffer holds at least the longest character and a terminator: 4 + 1 bytes for narrow
// targets, a surrogate pair of 4 bytes + 2 for wide ones. With 7 bytes the odd one cannot be used.
const PiecesCase kPiecesCases[] = {
    {"narrowToNarrow", BT_CSTR, SQL_C_CHAR, 5},
    {"narrowToWide", BT_CSTR, SQL_C_WCHAR, 6},
    {"narrowToWideOdd", BT_VCHAR4, SQL_C_WCHAR, 7},
    {"wideToNarrow", BT_WSTR, SQL_C_CHAR, 5},
    {"wideToWide", BT_WSTR, SQL_C_WCHAR, 6},
    {"longWideToNarrow", BT_LONGWCHAR, SQL_C_CHAR, 5},
    {"fixedWideToWide", BT_FIXWCHAR, SQL_C_WCHAR, 8},
};
class TextPiecesTest : public ::testing::TestWithParam<PiecesCase>, protected StatementFixture {};
TEST_P(TextPiecesTest, ConcatenateToTheValue) {
  const PiecesCase &c = GetParam();
  const std::string value = "é€日本\U0001F600abc";
  const bool wideSource = BT_IsWide(c.tag);
  Shape({{SQL_VARCHAR, c.tag, 32, 0}});
  Put(1, 0, wideSource ? WideBytes(value) : value);
  std::string joined;  // UTF-8 of every piece
  SQLRETURN rc = INFO;
  int calls = 0;
  // The limit of 40 ends the loop if calls stop making progress; rc is then still INFO and the
  // check after the loop fails.
  while (rc == INFO && calls < 40) {
    // Without this the warning of the previous piece would remain, and even the last piece would
    // answer SQL_SUCCESS_WITH_INFO.
    stmt_->errorNumber = 0;
    Guarded out(static_cast<size_t>(c.bufferLength), kFill);
    int64_t octet = NW;
    rc = Get(1, c.cType, &out, c.bufferLength, &octet);
    ASSERT_TRUE(rc == OK || rc == INFO) << rc;
    ASSERT_TRUE(out.GuardsIntact());
    // Each piece is whole characters and a terminator.
    const std::string shown = c.cType == SQL_C_CHAR ? Render(out, SQL_C_CHAR)
                                                    : getcoltest::Render(out, SQL_C_WCHAR);
    // Only the part before the terminator belongs to the piece; the fill after it is rendered too.
    const size_t nul = shown.find("\\0");
    ASSERT_NE(nul, std::string::npos);
    const std::string piece = shown.substr(0, nul);
    ASSERT_EQ(piece.find("\\u"), std::string::npos) << "a split surrogate pair";
    ASSERT_TRUE(value.find(piece) != std::string::npos) << "not whole characters: " << piece;
    joined += piece;
    calls++;
  }
  EXPECT_EQ(rc, OK);
  EXPECT_EQ(joined, value);
  Guarded after(static_cast<size_t>(c.bufferLength), kFill);
  int64_t octet = NW;
  EXPECT_EQ(Get(1, c.cType, &after, c.bufferLength, &octet), NODATA);
}
INSTANTIATE_TEST_SUITE_P(Table, TextPiecesTest, ::testing::ValuesIn(kPiecesCases),
                         [](const auto &info) { return std::string(info.param.name); });

// Buffers too small for the next whole character, for every pair of text
// source and text target: each call hands out at least one byte (one UTF-16
// unit), the octet length is what is left in the target's form, and the
// pieces concatenate to the value in the target's form exactly.
struct SplitCase {
  const char *name;
  uint32_t tag;  // source column
  int16_t cType;
  int64_t bufferLength;
  int calls;     // calls that return data
};
void PrintTo(const SplitCase &c, std::ostream *os) { *os << c.name; }
// The value has 10 bytes in UTF-8 and 7 units in UTF-16, with characters of 1, 2, 4, 1, 1 and 1
// bytes. With room for 2 bytes the pieces are 1, 2, 2, 2, 2 and 1 bytes, so 6 calls: a character
// that would fit alone waits for the next call, one that cannot fit is split. With room for 3 they
// are 3, 3, 3 and 1 bytes.
const SplitCase kSplitCases[] = {
    {"narrowToNarrowOneByte", BT_CSTR, SQL_C_CHAR, 2, 10},
    {"narrowToNarrowTwoBytes", BT_VCHAR4, SQL_C_CHAR, 3, 6},
    {"narrowToWideOneUnit", BT_CSTR, SQL_C_WCHAR, 4, 7},
    {"wideToNarrowOneByte", BT_WSTR, SQL_C_CHAR, 2, 10},
    {"wideToNarrowThreeBytes", BT_WSTR, SQL_C_CHAR, 4, 4},
    {"wideToWideOneUnit", BT_WSTR, SQL_C_WCHAR, 4, 7},
};
class TextSplitTest : public ::testing::TestWithParam<SplitCase>, protected StatementFixture {};
TEST_P(TextSplitTest, EveryCallMakesProgress) {
  const SplitCase &c = GetParam();
  const std::string value = "h\xC3\xA9\xF0\x9F\x98\x80llo";
  // The exact bytes expected in the target's form. Its size minus what has been joined is also the
  // octet length expected from the next call.
  const std::string whole = c.cType == SQL_C_CHAR ? value : WideBytes(value);
  const size_t terminator = c.cType == SQL_C_CHAR ? 1 : 2;
  Shape({{SQL_VARCHAR, c.tag, 32, 0}});
  Put(1, 0, BT_IsWide(c.tag) ? WideBytes(value) : value);
  std::string joined;
  for (int call = 0; call < c.calls; call++) {
    stmt_->errorNumber = 0;
    Guarded out(static_cast<size_t>(c.bufferLength), kFill);
    int64_t octet = NW;
    const SQLRETURN rc = Get(1, c.cType, &out, c.bufferLength, &octet);
    ASSERT_EQ(rc, call + 1 == c.calls ? OK : INFO) << "call " << call;
    ASSERT_TRUE(out.GuardsIntact()) << "call " << call;
    EXPECT_EQ(octet, static_cast<int64_t>(whole.size() - joined.size())) << "call " << call;
    // The piece ends at the first terminator that the data leaves room for.
    const auto *bytes = reinterpret_cast<const char *>(out.bytes());
    // Looks at raw bytes and not at a rendered text, because a piece may be part of a character.
    // It advances by whole terminators, so a zero high byte in wide text does not end the piece.
    size_t n = 0;
    while (n + terminator <= static_cast<size_t>(c.bufferLength) &&
           std::string(bytes + n, terminator) != std::string(terminator, '\0'))
      n += terminator;
    ASSERT_GT(n, 0u) << "call " << call << " handed out nothing";
    joined.append(bytes, n);
  }
  EXPECT_EQ(joined, whole);
  Guarded after(static_cast<size_t>(c.bufferLength), kFill);
  int64_t octet = NW;
  EXPECT_EQ(Get(1, c.cType, &after, c.bufferLength, &octet), NODATA);
}
INSTANTIATE_TEST_SUITE_P(Table, TextSplitTest, ::testing::ValuesIn(kSplitCases),
                         [](const auto &info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Long values kept aside by the back end (indicator -3).

struct PieceSizeCase {
  const char *name;
  uint32_t columnTag;  // as described
  int16_t cType;
  int64_t bufferLength;
  uint32_t asked;
};
void PrintTo(const PieceSizeCase &c, std::ostream *os) { *os << c.name; }
// The size asked allows for what the conversion adds. Of 10 bytes, narrow text leaves 9 beside its
// terminator, and wide text leaves 10 / 2 - 1 = 4 characters. Binary from a wide column asks for
// half. A buffer of 0 asks for 0: subtracting the terminator must not wrap below zero.
const PieceSizeCase kPieceSizeCases[] = {
    {"charLessTerminator", BT_LONGCHAR, SQL_C_CHAR, 10, 9},
    {"wcharHalfLessTerminator", BT_LONGCHAR, SQL_C_WCHAR, 10, 4},
    {"binaryOfWideColumnHalf", BT_LONGWCHAR, SQL_C_BINARY, 10, 5},
    {"binaryOfNarrowColumnWhole", BT_LONGBIN, SQL_C_BINARY, 10, 10},
    {"otherTypesWhole", BT_LONGCHAR, SQL_C_LONG, 4, 4},
    {"charOfZeroBuffer", BT_LONGCHAR, SQL_C_CHAR, 0, 0},
};
class LongPieceSizeTest : public ::testing::TestWithParam<PieceSizeCase>,
                          protected StatementFixture {};
TEST_P(LongPieceSizeTest, AsksThePieceSizeOfTheType) {
  const PieceSizeCase &c = GetParam();
  Shape({{SQL_LONGVARCHAR, c.columnTag, 16, 0}});
  SetIndicator(1, 0, kRbIndLongAside);
  // One short piece is enough for each C type. The result of the call is ignored, since only the
  // recorded request matters here.
  script_.pieces = {Piece{0, "1", BT_CSTR, 1}};
  Guarded out(static_cast<size_t>(c.bufferLength > 4 ? c.bufferLength : 4), kFill);
  int64_t octet = NW;
  (void)Get(1, c.cType, &out, c.bufferLength, &octet);
  ASSERT_EQ(script_.maxLengths.size(), 1u);
  EXPECT_EQ(script_.maxLengths[0], c.asked);
  EXPECT_EQ(script_.cells[0], (std::pair<int32_t, int32_t>{1, 1}));  // column, then row + 1
  EXPECT_TRUE(out.GuardsIntact());
}
INSTANTIATE_TEST_SUITE_P(Table, LongPieceSizeTest, ::testing::ValuesIn(kPieceSizeCases),
                         [](const auto &info) { return std::string(info.param.name); });

// Each call asks for 4 bytes, the buffer less its terminator. The third piece is 2 bytes with a
// total of 2, so the value is known to be finished without asking again. The value sits in row
// index 1, which the agent sees as row 2.
TEST_F(GetColumnTest, LongValueInPiecesThenNoData) {
  Shape({{SQL_LONGVARCHAR, BT_LONGCHAR, 16, 0}}, 2);
  SetIndicator(1, 1, kRbIndLongAside);
  script_.value = "abcdefghij";
  std::string joined;
  const SQLRETURN expected[] = {INFO, INFO, OK};
  const int64_t octets[] = {10, 6, 2};
  for (int i = 0; i < 3; i++) {
    stmt_->errorNumber = 0;
    Guarded out(5, kFill);
    int64_t octet = NW;
    EXPECT_EQ(Get(1, SQL_C_CHAR, &out, 5, &octet, nullptr, 1), expected[i]);
    EXPECT_EQ(octet, octets[i]);
    const std::string shown = Render(out, SQL_C_CHAR);
    joined += shown.substr(0, shown.find("\\0"));
  }
  EXPECT_EQ(joined, "abcdefghij");
  Guarded out(5, kFill);
  int64_t octet = NW;
  EXPECT_EQ(Get(1, SQL_C_CHAR, &out, 5, &octet, nullptr, 1), NODATA);
  EXPECT_EQ(script_.maxLengths.size(), 3u);  // finished: no further agent call
  for (const auto &cell : script_.cells) EXPECT_EQ(cell, (std::pair<int32_t, int32_t>{1, 2}));
}

// Each of these characters takes 2 bytes in UTF-16 but 3 in UTF-8, so a piece with two of them
// needs 6 bytes while 4 are free. The character left over has to be returned before the next piece
// is fetched, or the joined text would have a gap.
TEST_F(GetColumnTest, LongWidePieceCutIsReturnedBeforeTheNext) {
  Shape({{SQL_WLONGVARCHAR, BT_LONGWCHAR, 16, 0}});
  SetIndicator(1, 0, kRbIndLongAside);
  script_.value = WideBytes("日本語");
  script_.valueType = BT_WSTR;
  std::string joined;
  for (int i = 0; i < 6; i++) {
    stmt_->errorNumber = 0;
    Guarded out(5, kFill);
    int64_t octet = NW;
    const SQLRETURN rc = Get(1, SQL_C_CHAR, &out, 5, &octet);
    if (rc == NODATA) break;
    ASSERT_TRUE(rc == OK || rc == INFO);
    const std::string shown = Render(out, SQL_C_CHAR);
    joined += shown.substr(0, shown.find("\\0"));
  }
  EXPECT_EQ(joined, "日本語");
}

TEST_F(GetColumnTest, LongPointerPiecesAreOwnedAndFreed) {
  Shape({{SQL_LONGVARCHAR, BT_LONGCHAR, 16, 0}, {SQL_INTEGER, BT_I32, 4, 0}});
  SetIndicator(1, 0, kRbIndLongAside);
  PutFixed(2, 0, int32_t{1});
  // The script has a single piece, so the second call must be served from the one kept in the
  // statement; another agent call would get 82.
  script_.pieces = {Piece{0, "abcdef", BT_LONGCHAR, 6}};
  Guarded out(4, kFill);
  int64_t octet = NW;
  EXPECT_EQ(Get(1, SQL_C_CHAR, &out, 4, &octet), INFO);
  EXPECT_EQ(Render(out, SQL_C_CHAR), "abc\\0");
  EXPECT_EQ(stmt_->getData.ownsPiece, 1);
  stmt_->errorNumber = 0;
  EXPECT_EQ(Get(1, SQL_C_CHAR, &out, 4, &octet), OK);  // the rest of the same piece
  EXPECT_EQ(Render(out, SQL_C_CHAR), "def\\0");
  // Another cell releases the piece and its pointed block (LSan checks).
  Guarded value(4, kFill);
  EXPECT_EQ(Get(2, SQL_C_LONG, &value, 4, &octet), OK);
  // The piece stays attached after its last byte was returned and goes away only when another cell
  // is read.
  EXPECT_EQ(stmt_->getData.ownsPiece, 0);
  EXPECT_EQ(stmt_->getData.pieceData, nullptr);
}

// The row buffer cannot tell that this value is NULL, because its indicator only says that the
// data is kept aside. The total -1 reports it, and the result is the same as for a NULL cell.
TEST_F(GetColumnTest, LongNullThroughTotalMinusOne) {
  Shape({{SQL_LONGVARCHAR, BT_LONGCHAR, 16, 0}});
  SetIndicator(1, 0, kRbIndLongAside);
  script_.pieces = {Piece{0, "", BT_CSTR, -1}};
  Guarded out(4, kFill);
  int64_t octet = NW;
  int64_t indicator = 0;
  EXPECT_EQ(Get(1, SQL_C_LONG, &out, 4, &octet, &indicator), OK);
  EXPECT_EQ(indicator, SQL_NULL_DATA);
  EXPECT_TRUE(out.Untouched());
  EXPECT_EQ(octet, NW);
}

// The buffer had room and the agent still returned no bytes, so the value counts as ended even
// though the total says 5.
TEST_F(GetColumnTest, LongEmptyPieceIsNoData) {
  Shape({{SQL_LONGVARCHAR, BT_LONGCHAR, 16, 0}});
  SetIndicator(1, 0, kRbIndLongAside);
  script_.pieces = {Piece{0, "", BT_CSTR, 5}};
  Guarded out(8, kFill);
  int64_t octet = NW;
  EXPECT_EQ(Get(1, SQL_C_CHAR, &out, 8, &octet), NODATA);
  EXPECT_TRUE(out.Untouched());
}

// Here the empty piece is what was asked for, since the buffer has room for nothing. It reports
// the length from the total and must not end the value, so the next call fetches "hello".
TEST_F(GetColumnTest, LongEmptyPieceForZeroBufferIsData) {
  Shape({{SQL_LONGVARCHAR, BT_LONGCHAR, 16, 0}});
  SetIndicator(1, 0, kRbIndLongAside);
  script_.pieces = {Piece{0, "", BT_CSTR, 5}, Piece{0, "hello", BT_CSTR, 5}};
  Guarded none(1, kFill);
  int64_t octet = NW;
  EXPECT_EQ(Get(1, SQL_C_CHAR, &none, 0, &octet), INFO);
  EXPECT_EQ(octet, 5);
  stmt_->errorNumber = 0;
  Guarded out(8, kFill);
  EXPECT_EQ(Get(1, SQL_C_CHAR, &out, 8, &octet), OK);
  EXPECT_EQ(Render(out, SQL_C_CHAR), "hello\\0~~");
}

// The agent's return code becomes the statement's error as it is, and the messages are collected
// exactly once.
TEST_F(GetColumnTest, LongAgentErrorCollectsMessages) {
  Shape({{SQL_LONGVARCHAR, BT_LONGCHAR, 16, 0}});
  SetIndicator(1, 0, kRbIndLongAside);
  script_.pieces = {Piece{54, "", BT_CSTR, 0}};
  Guarded out(8, kFill);
  int64_t octet = NW;
  EXPECT_EQ(Get(1, SQL_C_CHAR, &out, 8, &octet), ERR);
  EXPECT_EQ(Slot(), 54);
  EXPECT_EQ(services_.collects, 1);
  EXPECT_TRUE(out.Untouched());
}

TEST_F(GetColumnTest, LongWithoutAgentSlotIsNotCapable) {
  Shape({{SQL_LONGVARCHAR, BT_LONGCHAR, 16, 0}});
  SetIndicator(1, 0, kRbIndLongAside);
  ops_.DRV_GetData = nullptr;
  Guarded out(8, kFill);
  int64_t octet = NW;
  EXPECT_EQ(Get(1, SQL_C_CHAR, &out, 8, &octet), ERR);
  EXPECT_EQ(Slot(), 43);
}

// ---------------------------------------------------------------------------
// Trace lines of the two checks.
class GetColumnTraceTest : public ::testing::Test, protected StatementFixture {
 protected:
  // The trace_ member is constructed before SetUp runs, so the trace has to be on by now. Without
  // it the expected lines could never appear, and the assertion stops the test early.
  void SetUp() override { ASSERT_TRUE(TRC_On()); }
  // The lines written between the header and the footer.
  std::string Body() { return LinesStartingWith(trace_.Finish(), {"GetColumn"}); }
  TraceFile trace_;
};

// The pairs show the requested number and the limit: column 3 of 1, then row 0xFFFFFFFF, printed
// as the signed number -1, of 2 rows.
TEST_F(GetColumnTraceTest, RangeChecksWriteTheirLines) {
  Shape({{SQL_INTEGER, BT_I32, 4, 0}}, 2);
  Guarded out(4, kFill);
  int64_t octet = NW;
  EXPECT_EQ(Get(3, SQL_C_LONG, &out, 4, &octet), ERR);
  EXPECT_EQ(Get(1, SQL_C_LONG, &out, 4, &octet, nullptr, 0xFFFFFFFFu), ERR);
  EXPECT_EQ(Body(),
            "GetColumn: col out of range (3,1)\n"
            "GetColumn: row out of range (-1,2)\n");
}

}  // namespace
