// SQL text analysis of the JDBC agent: before a Java statement is made, the
// statement text is classified (SELECT, data change, other), its "?"
// markers are counted, procedure-call escapes are recognised and the escape
// sections are checked for balance. Nothing here calls Java; the analysis
// is a pure function of the text.
//
// The scan, at the outermost level and outside quotes:
//   - '...' and "..." are quoted text (a doubled quote stays inside);
//   - "--" up to the end of the line and "/*" through "*/" are comments:
//     copied, never counted, no quote tracking inside. "--*(", "--*)" and
//     any other "--*" are the comment-form escape markers, not comments;
//   - "{" ... "}" and "--*(" ... "--*)" are escape sections (nestable); the
//     content of an outermost section is reduced on its own, where the same
//     rules hold again, and a "CALL" in it (also after "Vendor(..),
//     Product(..)," in the comment form, or as "? = CALL ...") marks a
//     procedure call;
//   - "?" is a marker; sections count theirs with the same counter.
#pragma once

#include <cstdint>

struct AgentSqlAnalysis;

// Deepest nesting of escape sections the scan follows; deeper is refused
// like an unclosed section.
inline constexpr int32_t JDBC_SQL_MAX_DEPTH = 64;

// Analysis bits (AgentSqlAnalysis::analysisFlags).
inline constexpr uint16_t JDBC_SQL_HAS_MARKERS = 0x2;  // a marker outside escape sections
inline constexpr uint16_t JDBC_SQL_IS_CALL = 0x4;      // a procedure-call escape, or a CALL statement

// Statement kinds (AgentSqlAnalysis::kind).
inline constexpr int16_t JDBC_SQL_SELECT = 1;
inline constexpr int16_t JDBC_SQL_DML = 2;  // INSERT, DELETE or UPDATE
inline constexpr int16_t JDBC_SQL_OTHER = 3;

// Fills *analysis from text (null counts as ""), freeing a text it held:
//   text          heap copy from the first non-blank character, with every
//                 empty scalar-function escape ("{fn null}", "{fn ()}",
//                 "{fn (null)}") outside quotes overwritten by "null" and
//                 blanks, so the length stays;
//   markerCount   every "?" outside quotes and comments, sections included;
//   kind          after blanks and comments: SELECT (after any "(") is 1;
//                 INSERT, DELETE, UPDATE (no "(" skipped) 2; else 3. A
//                 keyword must be followed by white space or the end;
//   analysisFlags JDBC_SQL_HAS_MARKERS, JDBC_SQL_IS_CALL (also for a text
//                 that begins, after blanks and comments, with the keyword
//                 CALL).
// Returns 0; ERR_SYNTAX when a section is not closed (the text stays stored,
// the count and flags are those of the scan); ERR_NO_MEMORY when the copy
// cannot be made.
[[nodiscard]] int JDBC_AnalyseSQL(AgentSqlAnalysis *analysis, const char *text);
