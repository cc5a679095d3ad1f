// Key columns: the columns that identify a row of every table of a statement,
// found through the agent's catalog operations for keyset-driven, mixed and
// dynamic cursors, and remembered per agent connection.
//
// Three ways are tried in a fixed order: the best row identifier (special
// columns), the columns of the first unique index (statistics), and the
// primary key. Each way handles only the tables that no earlier way found
// keys for (flag 0), and sets a table's flag to 1 once it appended a key
// column of it. Catalog calls run on the cursor's auxiliary statement 1
// through its lower holder, with the names unquoted; names read back are
// quoted with the cursor's quote character (pseudo-columns excepted) and cut
// to 508 bytes at a whole UTF-8 character.
//
// The list found for a table list is kept in the agent connection's
// key-column cache under the MD5 digest of the tables' qualifier, owner, name
// and alias (each followed by a 0 byte), so a statement over the same tables
// with the same aliases makes no catalog call. Entries are private copies,
// freed with the cache when the connection closes, and all at once when the
// connection prepares or runs a statement that may change a table's keys
// (anything but a query or a change of rows: scs_p_ForgetKeyColumns). A
// connection without a cache (the agent without the cursor layer) is
// searched every time.
//
// Results are internal error numbers (util/errnums.h). Everything runs under
// the call lock of the cursor's connection.
#pragma once

#include <cstddef>
#include <cstdint>

struct CursorState;  // scrs/cursor/cursor_state.h
struct DynArray;     // util/dynarr.h
struct TblDesc;      // scrs/sql/sql_analysis.h

// Replaces the cursor keyset's key-column list by the key columns of every
// table of tables (TblDesc, FROM-clause order) and sets its table count.
// 0 when every table has key columns (the list is then cached); 84 when some
// table has none; an error of a catalog call or of DRV_Fetch as it came;
// 15 for a missing argument, a result column of an unusable buffer type or a
// type completion that did not find exactly one column; 16 when memory runs
// out. Nothing is cached unless the result is 0; the keyset keeps what was
// collected.
int KS_GetKeyColDescs(CursorState *cursor, DynArray *tables);

// The three ways over count tables. flags holds one int32_t per table (0 to
// handle it, set to 1 once keys were found); null handles every table and
// marks nothing. Each appends to the keyset's key-column list (which must
// exist). 0; 84 when a handled table had an empty result or the last one gave
// no key column; the first error met.
int KS_GetKeyColDescs_SpCols(CursorState *cursor, const TblDesc *tables, uint32_t count, int32_t *flags);
int KS_GetKeyColDescs_Stats(CursorState *cursor, const TblDesc *tables, uint32_t count, int32_t *flags);
int KS_GetKeyColDescs_PKeys(CursorState *cursor, const TblDesc *tables, uint32_t count, int32_t *flags);

// MD5 (RFC 1321) of length bytes.
void ks_Md5(const void *data, size_t length, uint8_t digest[16]);
// The cache key of a table list: MD5 over each table's qualifier, owner,
// name and alias, each followed by a 0 byte.
void ks_TableListDigest(const TblDesc *tables, uint32_t count, uint8_t digest[16]);
