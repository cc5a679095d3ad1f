// Records that the agent, the ODBC layer, the conversions and the cursor
// layer all share: column descriptions (ColDesc), the rows of a result's
// column attribute table (ColAttrValue) and the counted text list that an
// agent hands its error messages over in (AgentErrorTexts). This file is the
// one definition of their layouts; the agent contract header includes it.
//
// Also here: allocation and release of description arrays, release of the
// string-holding records, and the column attribute table operations
// (compaction before hand-over, lookup through a statement's hash table).
//
// Nothing here logs or ends the process. All memory comes from the C heap
// (util/heap.h) and is released with free / heap_Free.
#pragma once

#include <cstddef>
#include <cstdint>

struct HashTable;

// Description of one result column or parameter. Field order and sizes are
// part of the agent contract; the record is 112 bytes on x86-64. Copy it by
// sizeof, never by a literal size.
struct ColDesc {
  char name[41];          // column name, NUL-terminated, at most 40 bytes; the
                          // writer cuts at a whole UTF-8 character
  char *catalog;          // catalog name, heap-owned, may be NULL
  char *schema;           // schema name, heap-owned, may be NULL
  char *table;            // table name, heap-owned, may be NULL
  char *label;            // label, heap-owned, may be NULL; preferred over name
  int16_t sqlType16;      // SQL type as 16 bits
  int32_t sqlType;        // SQL type as 32 bits
  uint32_t flags;         // bits 0-3 nullability (0 no nulls, 1 nullable,
                          // 2 unknown); bits 4-7 updatability + 1 (0 = not known);
                          // bit 8 a timestamp with time zone; bit 9 no base
                          // column; bit 10 money
  int32_t columnSize;     // column size, also the precision of numeric types
  int16_t decimalDigits;  // decimal digits (fraction digits of a timestamp)
  int32_t displaySize;    // display size
  int32_t bufferType;     // BufferType tag of the column's storage (util/rowbuf.h)
  int32_t bufferLength;   // declared length from which CB_TypeWidth derives the
                          // element width: bytes for narrow text and binary,
                          // characters for UTF-16 text
};
static_assert(sizeof(ColDesc) == 112, "ColDesc layout is part of the agent contract");
static_assert(offsetof(ColDesc, catalog) == 48 && offsetof(ColDesc, sqlType16) == 80 &&
                  offsetof(ColDesc, bufferLength) == 108,
              "ColDesc field offsets are part of the agent contract");

// Flag masks of ColDesc::flags.
inline constexpr uint32_t kColDescNullableMask = 0x0F;   // nullability
inline constexpr uint32_t kColDescUpdatableMask = 0xF0;  // updatability + 1, shifted by 4
inline constexpr unsigned kColDescUpdatableShift = 4;
// A timestamp with time zone: fetched as the local date-time of the Java
// VM's default zone (which the JDBC driver made the session's zone).
inline constexpr uint32_t kColDescZoned = 0x100;
// A result column that names no underlying column (an expression, or a back
// end that cannot tell a column from its select-list alias): its base column
// name is empty, whatever `name` holds.
inline constexpr uint32_t kColDescNoBaseColumn = 0x200;
// PostgreSQL's money: described as DECIMAL(19,2) and fetched as its text
// with the currency sign and group separators taken out (str_PlainMoney).
inline constexpr uint32_t kColDescMoney = 0x400;

// Value kinds of a ColAttrValue (compare the low 16 bits of `kind`).
enum ColAttrKind : int16_t {
  CAK_TEXT = 0,     // value.text, a heap text or NULL
  CAK_INT = 1,      // value.i32
  CAK_INT2 = 2,     // value.i32 as well
  CAK_DOUBLE = 3,   // value.dbl
};

// One row of a result's column attribute table. The rows of one attribute
// follow each other, its default row (column 0) first. The first four bytes,
// read as one 32-bit number, are attrId * 65,536 + column on x86-64.
struct ColAttrValue {
  int16_t column;   // column number, read as unsigned 16 bits; 0 = default row
  int16_t attrId;   // ODBC column attribute; negative = never reported
  int32_t kind;     // ColAttrKind in its low 16 bits
  union {
    char *text;     // kind 0: the row's text once copied with duplication
    int32_t i32;    // kinds 1 and 2
    double dbl;     // kind 3
    uint64_t raw;   // the 8 bytes as one number
  } value;
};
static_assert(sizeof(ColAttrValue) == 16 && offsetof(ColAttrValue, value) == 8,
              "ColAttrValue layout is part of the agent contract");

// Copy modes of ColAttr_CopyRow / ColAttr_Compact.
inline constexpr int kColAttrMove = 1;  // text pointers are taken over as they are
inline constexpr int kColAttrDup = 2;   // every text gets its own heap copy

// Error messages an agent hands over: the native code of its first record,
// the number of texts and a heap array of heap texts (entries may be NULL).
struct AgentErrorTexts {
  int32_t nativeCode;  // native error code of the first record
  uint32_t count;      // entries in texts
  char **texts;        // heap array of count heap texts, or NULL when count is 0
};

// Two heap texts at the head of a record.
struct StrPair {
  char *first;
  char *second;
};

// A record that opens with ten heap texts; its other fields follow them and
// are not touched by StrRec_Free10.
inline constexpr uint32_t kStrRecTexts = 10;
struct StrRec {
  char *texts[kStrRecTexts];
};

// A 16-byte parameter record, allocated zeroed in arrays by ParamRecs_Alloc.
struct ParamRec {
  unsigned char bytes[16];
};
static_assert(sizeof(ParamRec) == 16, "parameter records are 16 bytes");

// A tagged record of two lengths followed by len1 + len2 bytes of data. The
// record is variable-sized: LenRec_Size gives the bytes a copy needs.
struct LenRec {
  uint32_t tag;
  uint32_t len1;
  uint32_t len2;
  unsigned char data[4];  // len1 + len2 bytes in fact; at least the header's padding
};
static_assert(offsetof(LenRec, data) == 12, "the data follows the three 32-bit fields");

// --- Description arrays ------------------------------------------------------

// Zeroed array of count records (one record when count is 0), or NULL.
[[nodiscard]] ColDesc *ColDescs_Alloc(uint16_t count);
// Frees the four optional texts of each of the count records, then the array.
// A NULL array is ignored.
void ColDescs_Free(ColDesc *descs, uint16_t count);
// Zeroed array of count parameter records (one record when count is 0), or NULL.
[[nodiscard]] ParamRec *ParamRecs_Alloc(uint16_t count);

// --- String-holding records --------------------------------------------------

// Frees and clears both texts; returns the record (NULL stays NULL).
StrPair *StrPair_Free(StrPair *pair);
// The same as StrPair_Free, under the second name the agent contract gives it.
StrPair *StrPair_Free2(StrPair *pair);
// Frees and clears the ten texts at the head of the record; returns it (NULL
// stays NULL).
StrRec *StrRec_Free10(StrRec *record);
// Frees every text and the array, clears the array pointer, sets count 0;
// returns the list (NULL stays NULL).
AgentErrorTexts *StrList_Free(AgentErrorTexts *list);

// Bytes a LenRec with its data occupies: the header and len1 + len2 bytes.
inline size_t LenRec_Size(const LenRec *rec) {
  return offsetof(LenRec, data) + size_t{rec->len1} + size_t{rec->len2};
}
// Copies source into target field by field, data included; target must have
// room for LenRec_Size(source) bytes. Returns 1, or 0 when either is NULL.
int LenRec_Copy(LenRec *target, const LenRec *source);
// The same as LenRec_Copy, under the second name the agent contract gives it.
int LenRec_Copy2(LenRec *target, const LenRec *source);

// --- Column attributes -------------------------------------------------------

// Key of a row in a statement attribute table (4-byte key, memcpy'd by value).
inline uint32_t ColAttr_Key(uint16_t attrId, uint16_t column) {
  return (uint32_t)attrId << 16 | column;
}

// Reads an attribute from a statement attribute table: a HashTable with
// 4-byte keys (ColAttr_Key) whose values are pointers to heap rows. Falls back
// to the attribute's default row (column 0). Delivers the integer (kinds 1, 2),
// the text (kind 0; the pointer stays the row's) or the double (kind 3) when
// the matching out is given. Returns 1 when a value was delivered, else 0 and
// the outs stay untouched. A row with a negative id is never reported.
int ColAttr_Lookup(const HashTable *table, uint16_t attrId, uint16_t column, int32_t *outInt,
                   const char **outText, double *outDouble);

// Frees and clears the text of a kind-0 row.
void ColAttr_FreeValue(ColAttrValue *row);
// hash_ForEach visitor that releases one heap row of a statement attribute
// table (its text, then the row). Returns 0.
int ColAttr_FreeEntry(uint64_t value, const void *key, void *user);
// 1 when both rows have the same kind and equal values: texts by pointer
// identity, integers by their 32 bits, doubles by == (NaN equals nothing).
int ColAttr_ValueEquals(const ColAttrValue *a, const ColAttrValue *b);

// Copies the whole row; in kColAttrDup mode a kind-0 text gets its own copy.
// Returns the target, or NULL when either is NULL or the text copy fails (the
// target's text is then NULL, so it can be freed safely).
ColAttrValue *ColAttr_CopyRow(ColAttrValue *target, const ColAttrValue *source, int copyMode);

// Walks the rows (one attribute after another, default row first) and keeps
// every default row and every column row whose value differs from its
// attribute's default; drops rows with a negative id. Writes kept rows to
// out (when given) up to capacity. Returns the count kept, or -1 when a text
// copy failed (the rows written so far are then out's to release).
int32_t ColAttr_CompactRows(int32_t rowCount, const ColAttrValue *rows, int32_t capacity,
                            ColAttrValue *out, int copyMode);

// New compacted array of the rows that ColAttr_CompactRows keeps. Returns 0
// (out rows NULL and count 0 when nothing is kept), ERR_NO_MEMORY, or
// ERR_GENERAL when more than 32,767 rows would be kept; on failure nothing is handed out.
// In kColAttrMove mode the kept texts are shared with the input rows, whose
// owner then gives them up; in kColAttrDup mode the output owns copies.
[[nodiscard]] int32_t ColAttr_Compact(int32_t rowCount, const ColAttrValue *rows,
                                      int16_t *outCount, ColAttrValue **outRows, int copyMode);
