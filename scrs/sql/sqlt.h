// SQL templates: byte strings of plain text in which the byte 0xFF starts a
// control sequence that stands for an argument or opens a conditional
// section. Parse-tree nodes carry templates whose arguments are their
// children's texts; the query builders expand a statement's regenerated text
// with one argument, the fragment spliced in at the marker.
//
//   FF 01 n          text of argument n (1-based); "NULL" when n is 0 or
//                    beyond the count; nothing for a null argument
//   FF 02 id test n  if: a section id, taken when test holds for argument n
//   FF 03 id test n  else if, within section id
//   FF 04 id         else, within section id
//   FF 05 id         end of section id
//   FF c             any other code: nothing written
//
// Tests: 1 SQLT_IsAnyValue, 2 its negation, 3 SQLT_IsPattern, 4 its negation,
// anything else never holds; argument 0 or beyond the count tests as "".
// Sections of different ids may nest; branches are found by id alone.
//
// Templates are written by the driver itself; user text is never expanded
// as a template. A malformed one (a control sequence cut off by the NUL, a
// section without its end) still never makes the expansion read past the
// NUL: the expansion ends there (debug builds assert).
#pragma once

#include <cstdint>

struct MemPool;  // util/mpl.h

// Appends the expansion of templ and a NUL to builder's open object; the
// caller closes it (mpl_Finish). Always 0.
int SQLT_Expand(MemPool *builder, const uint8_t *templ, char **args, uint32_t count);
// 1 when text is null, exactly "%", or spaces only (the empty text included).
int SQLT_IsAnyValue(const char *text);
// 1 when text holds "_" or "%" not preceded by a backslash, else 0 (null: 0).
// When it holds only escaped wildcards, the backslashes before them are
// removed in place before 0 is returned; other backslashes stay.
int SQLT_IsPattern(char *text);
