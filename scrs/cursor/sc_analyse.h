// Statement analysis and the cursor-type decision: every statement the
// cursor layer prepares is analysed once, right after the agent below
// prepared it. The analysis decides whether the cursor type and concurrency
// the application asked for can be emulated, lowers them (static,
// read-only) when they cannot, and gathers what the fetch and SetPos paths
// need later: the tables of the FROM list resolved in the catalog, their
// columns, the key columns, the ORDER BY items, the select-list columns and
// the ordering count of dynamic and mixed cursors.
//
// A lowering is remembered (CSF_DOWNGRADED) and undone at the start of the
// next analysis of the same statement: each prepare starts from what the
// application asked for.
//
// Results are internal error numbers (util/errnums.h). Log lines go to
// source "scrs/cursor/sc_analyse.cpp" at LOG_DEBUG. Used under the statement's call lock.
#pragma once

struct CursorState;  // scrs/cursor/cursor_state.h

// Analyses text, the statement the lower agent prepared on the state's agent
// statement, in a fixed order of steps; the first failing step's error is
// returned and later steps do not run. 0 also for statements the analysis
// accepts without emulation data (forward-only without the base- and
// key-column attributes, INSERT, searched UPDATE and DELETE). A SELECT the
// grammar rejects is accepted when the lower agent describes a result:
// forward-only and static read-only cursors keep their type, any other is
// lowered to static read-only after the previous statement's keyset, static
// result and caches were dropped. ERR_GENERAL when an auxiliary statement
// cannot be allocated, whatever the agent said.
[[nodiscard]] int scs_p_AnalyseStatement(CursorState *state, const char *text);
// Whether the analysed statement can back a keyset-driven cursor:
// ERR_NOT_A_SELECT when the analysis-flags copy is exactly 0x200 (not a
// SELECT), else ERR_GROUP_BY_RESULT, ERR_UNION_RESULT, else 0.
[[nodiscard]] int scs_p_CheckKeysetQuery(const CursorState *state);
// Whether the rows of the analysed SELECT may be changed through the
// cursor: ERR_JOIN_RESULT, ERR_GROUP_BY_RESULT, ERR_UNION_RESULT,
// ERR_SCALAR_AGGREGATE, in that order, else 0.
[[nodiscard]] int scs_p_CheckUpdatable(const CursorState *state);
// Lowers the cursor to static and read-only through the lower agent
// (DRV_SetOption), keeping the values in effect as the requested ones and
// setting CSF_DOWNGRADED for each one changed. 0; ERR_NOT_CAPABLE when the
// agent refuses either value.
[[nodiscard]] int scs_p_ChangeCursorType(CursorState *state);
