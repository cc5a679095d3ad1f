// Exported catalog calls and SQLGetTypeInfo. Each is one call of the frame
// with its descriptor; the handlers are in odbc/info/catalog.cpp.
#include "odbc/core/zora_api.h"
#include "odbc/entry/call_entries.h"

namespace {

// Only the pointer type changes: no text is converted, copied or read, and null stays null. The
// result still points at SQLWCHAR units, so reading it as narrow text would be wrong: on a
// little-endian machine the second byte of a wide "AB" is already zero. The wide descriptor and
// the trailing 'W' of each call carry the fact that the cast hides, so W() belongs only in calls
// that pass both.
SQLCHAR *W(SQLWCHAR *text) { return reinterpret_cast<SQLCHAR *>(text); }

}  // namespace

// --- Catalog functions (odbc/info/catalog.cpp) -------------------------------------------

ZORA_API SQLRETURN SQL_API SQLColumns(SQLHSTMT h, SQLCHAR *c, SQLSMALLINT cl, SQLCHAR *s, SQLSMALLINT sl,
                                      SQLCHAR *t, SQLSMALLINT tl, SQLCHAR *n, SQLSMALLINT nl) {
  // The arguments after the handle keep the order of the exported signature, each pointer followed
  // by its own length. Nothing is checked here: a null name or a length of SQL_NTS (-3) goes on as
  // given, and the result of CallODBC is returned unchanged.
  return CallODBC(ce_Columns, h, c, cl, s, sl, t, tl, n, nl, 'A');
}

ZORA_API SQLRETURN SQL_API SQLColumnsW(SQLHSTMT h, SQLWCHAR *c, SQLSMALLINT cl, SQLWCHAR *s,
                                       SQLSMALLINT sl, SQLWCHAR *t, SQLSMALLINT tl, SQLWCHAR *n,
                                       SQLSMALLINT nl) {
  // The lengths are not scaled to bytes along with the cast: a name of 5 SQLWCHAR units is passed
  // with length 5.
  return CallODBC(ce_ColumnsW, h, W(c), cl, W(s), sl, W(t), tl, W(n), nl, 'W');
}

ZORA_API SQLRETURN SQL_API SQLColumnPrivileges(SQLHSTMT h, SQLCHAR *c, SQLSMALLINT cl, SQLCHAR *s,
                                               SQLSMALLINT sl, SQLCHAR *t, SQLSMALLINT tl, SQLCHAR *n,
                                               SQLSMALLINT nl) {
  // The argument list has the same shape as that of SQLColumns, so the descriptor alone tells the
  // two calls apart.
  return CallODBC(ce_ColumnPrivileges, h, c, cl, s, sl, t, tl, n, nl, 'A');
}

ZORA_API SQLRETURN SQL_API SQLColumnPrivilegesW(SQLHSTMT h, SQLWCHAR *c, SQLSMALLINT cl, SQLWCHAR *s,
                                                SQLSMALLINT sl, SQLWCHAR *t, SQLSMALLINT tl, SQLWCHAR *n,
                                                SQLSMALLINT nl) {
  return CallODBC(ce_ColumnPrivilegesW, h, W(c), cl, W(s), sl, W(t), tl, W(n), nl, 'W');
}

ZORA_API SQLRETURN SQL_API SQLForeignKeys(SQLHSTMT h, SQLCHAR *pc, SQLSMALLINT pcl, SQLCHAR *ps,
                                          SQLSMALLINT psl, SQLCHAR *pt, SQLSMALLINT ptl, SQLCHAR *fc,
                                          SQLSMALLINT fcl, SQLCHAR *fs, SQLSMALLINT fsl, SQLCHAR *ft,
                                          SQLSMALLINT ftl) {
  // The primary key table's three names come first, the foreign key table's three after them. Both
  // groups have the same types, so the compiler would accept them exchanged, and the question
  // would be turned round: keys that refer to a table instead of keys the table holds.
  return CallODBC(ce_ForeignKeys, h, pc, pcl, ps, psl, pt, ptl, fc, fcl, fs, fsl, ft, ftl, 'A');
}

ZORA_API SQLRETURN SQL_API SQLForeignKeysW(SQLHSTMT h, SQLWCHAR *pc, SQLSMALLINT pcl, SQLWCHAR *ps,
                                           SQLSMALLINT psl, SQLWCHAR *pt, SQLSMALLINT ptl, SQLWCHAR *fc,
                                           SQLSMALLINT fcl, SQLWCHAR *fs, SQLSMALLINT fsl, SQLWCHAR *ft,
                                           SQLSMALLINT ftl) {
  // All six names need the cast, while their lengths pass as they are.
  return CallODBC(ce_ForeignKeysW, h, W(pc), pcl, W(ps), psl, W(pt), ptl, W(fc), fcl, W(fs), fsl, W(ft),
                  ftl, 'W');
}

ZORA_API SQLRETURN SQL_API SQLPrimaryKeys(SQLHSTMT h, SQLCHAR *c, SQLSMALLINT cl, SQLCHAR *s,
                                          SQLSMALLINT sl, SQLCHAR *t, SQLSMALLINT tl) {
  return CallODBC(ce_PrimaryKeys, h, c, cl, s, sl, t, tl, 'A');
}

ZORA_API SQLRETURN SQL_API SQLPrimaryKeysW(SQLHSTMT h, SQLWCHAR *c, SQLSMALLINT cl, SQLWCHAR *s,
                                           SQLSMALLINT sl, SQLWCHAR *t, SQLSMALLINT tl) {
  return CallODBC(ce_PrimaryKeysW, h, W(c), cl, W(s), sl, W(t), tl, 'W');
}

ZORA_API SQLRETURN SQL_API SQLProcedureColumns(SQLHSTMT h, SQLCHAR *c, SQLSMALLINT cl, SQLCHAR *s,
                                               SQLSMALLINT sl, SQLCHAR *p, SQLSMALLINT pl, SQLCHAR *n,
                                               SQLSMALLINT nl) {
  // The third name is a procedure and the fourth one of its columns, in the places where
  // SQLColumns has table and column.
  return CallODBC(ce_ProcedureColumns, h, c, cl, s, sl, p, pl, n, nl, 'A');
}

ZORA_API SQLRETURN SQL_API SQLProcedureColumnsW(SQLHSTMT h, SQLWCHAR *c, SQLSMALLINT cl, SQLWCHAR *s,
                                                SQLSMALLINT sl, SQLWCHAR *p, SQLSMALLINT pl, SQLWCHAR *n,
                                                SQLSMALLINT nl) {
  return CallODBC(ce_ProcedureColumnsW, h, W(c), cl, W(s), sl, W(p), pl, W(n), nl, 'W');
}

ZORA_API SQLRETURN SQL_API SQLProcedures(SQLHSTMT h, SQLCHAR *c, SQLSMALLINT cl, SQLCHAR *s,
                                         SQLSMALLINT sl, SQLCHAR *p, SQLSMALLINT pl) {
  return CallODBC(ce_Procedures, h, c, cl, s, sl, p, pl, 'A');
}

ZORA_API SQLRETURN SQL_API SQLProceduresW(SQLHSTMT h, SQLWCHAR *c, SQLSMALLINT cl, SQLWCHAR *s,
                                          SQLSMALLINT sl, SQLWCHAR *p, SQLSMALLINT pl) {
  return CallODBC(ce_ProceduresW, h, W(c), cl, W(s), sl, W(p), pl, 'W');
}

ZORA_API SQLRETURN SQL_API SQLSpecialColumns(SQLHSTMT h, SQLUSMALLINT id, SQLCHAR *c, SQLSMALLINT cl,
                                             SQLCHAR *s, SQLSMALLINT sl, SQLCHAR *t, SQLSMALLINT tl,
                                             SQLUSMALLINT scope, SQLUSMALLINT nullable) {
  // The identifier type stands before the names, scope and nullable after them. All three are
  // SQLUSMALLINT, so a mix-up compiles: scope 2 (SQL_SCOPE_SESSION) with nullable 0
  // (SQL_NO_NULLS), if exchanged, would ask for scope 0, SQL_SCOPE_CURROW.
  return CallODBC(ce_SpecialColumns, h, id, c, cl, s, sl, t, tl, scope, nullable, 'A');
}

ZORA_API SQLRETURN SQL_API SQLSpecialColumnsW(SQLHSTMT h, SQLUSMALLINT id, SQLWCHAR *c, SQLSMALLINT cl,
                                              SQLWCHAR *s, SQLSMALLINT sl, SQLWCHAR *t, SQLSMALLINT tl,
                                              SQLUSMALLINT scope, SQLUSMALLINT nullable) {
  // The three numeric options are the same in both forms; only the names go through W().
  return CallODBC(ce_SpecialColumnsW, h, id, W(c), cl, W(s), sl, W(t), tl, scope, nullable, 'W');
}

ZORA_API SQLRETURN SQL_API SQLStatistics(SQLHSTMT h, SQLCHAR *c, SQLSMALLINT cl, SQLCHAR *s,
                                         SQLSMALLINT sl, SQLCHAR *t, SQLSMALLINT tl, SQLUSMALLINT unique,
                                         SQLUSMALLINT accuracy) {
  // The order of the last two options matters: unique 0 (SQL_INDEX_UNIQUE) with accuracy 1
  // (SQL_ENSURE), if exchanged, would ask for all indexes with quick statistics.
  return CallODBC(ce_Statistics, h, c, cl, s, sl, t, tl, unique, accuracy, 'A');
}

ZORA_API SQLRETURN SQL_API SQLStatisticsW(SQLHSTMT h, SQLWCHAR *c, SQLSMALLINT cl, SQLWCHAR *s,
                                          SQLSMALLINT sl, SQLWCHAR *t, SQLSMALLINT tl,
                                          SQLUSMALLINT unique, SQLUSMALLINT accuracy) {
  return CallODBC(ce_StatisticsW, h, W(c), cl, W(s), sl, W(t), tl, unique, accuracy, 'W');
}

ZORA_API SQLRETURN SQL_API SQLTablePrivileges(SQLHSTMT h, SQLCHAR *c, SQLSMALLINT cl, SQLCHAR *s,
                                              SQLSMALLINT sl, SQLCHAR *t, SQLSMALLINT tl) {
  return CallODBC(ce_TablePrivileges, h, c, cl, s, sl, t, tl, 'A');
}

ZORA_API SQLRETURN SQL_API SQLTablePrivilegesW(SQLHSTMT h, SQLWCHAR *c, SQLSMALLINT cl, SQLWCHAR *s,
                                               SQLSMALLINT sl, SQLWCHAR *t, SQLSMALLINT tl) {
  return CallODBC(ce_TablePrivilegesW, h, W(c), cl, W(s), sl, W(t), tl, 'W');
}

ZORA_API SQLRETURN SQL_API SQLTables(SQLHSTMT h, SQLCHAR *c, SQLSMALLINT cl, SQLCHAR *s, SQLSMALLINT sl,
                                     SQLCHAR *t, SQLSMALLINT tl, SQLCHAR *y, SQLSMALLINT yl) {
  // The last string is the list of table types, passed on whole: "TABLE,VIEW" goes as one text of
  // length 10 and is not split here.
  return CallODBC(ce_Tables, h, c, cl, s, sl, t, tl, y, yl, 'A');
}

ZORA_API SQLRETURN SQL_API SQLTablesW(SQLHSTMT h, SQLWCHAR *c, SQLSMALLINT cl, SQLWCHAR *s,
                                      SQLSMALLINT sl, SQLWCHAR *t, SQLSMALLINT tl, SQLWCHAR *y,
                                      SQLSMALLINT yl) {
  return CallODBC(ce_TablesW, h, W(c), cl, W(s), sl, W(t), tl, W(y), yl, 'W');
}

ZORA_API SQLRETURN SQL_API SQLGetTypeInfo(SQLHSTMT h, SQLSMALLINT sqlType) {
  // A type code takes the place of the names, and SQL_ALL_TYPES (0) is passed on like any other
  // value.
  return CallODBC(ce_GetTypeInfo, h, sqlType, 'A');
}

ZORA_API SQLRETURN SQL_API SQLGetTypeInfoW(SQLHSTMT h, SQLSMALLINT sqlType) {
  // With no text argument there is nothing to cast; the descriptor and the 'W' are all that
  // distinguish this call from the narrow one, so both must stay.
  return CallODBC(ce_GetTypeInfoW, h, sqlType, 'W');
}
