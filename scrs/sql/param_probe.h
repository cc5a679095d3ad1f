// Parameter description by probe queries. A statement is parsed with the
// cursor layer's grammar and, for each of its query specifications (SELECT),
// its SET list and WHERE clause (UPDATE, DELETE) or its column list (INSERT),
// a SELECT that returns no rows ("WHERE 1=0") is built whose select list
// holds, marker by marker, the column or expression the marker is compared
// with, assigned to or inserted into. The agent runs the probes and copies
// the types of their result columns into the parameter descriptions in
// marker order; it uses them only when itemTotal equals the marker count
// (or a value map is given), so a probe that falls short describes nothing.
//
// Ownership: a ParamProbe owns its texts, tree, probes and value map; the
// placeholder is the caller's. Threads: the parse keeps its state
// in the call and takes no lock; the rest works on the caller's probe.
#pragma once

#include <cstdint>

struct ParseNode;  // scrs/sql/parse_tree.h

struct ParamProbe {
  char *text;               // owned: the statement from its first non-blank character
  char *outText;            // owned: the parser's output text (up to an error, then "^")
  char *message;            // owned: the parser's message, or null
  ParseNode *root;          // owned: the parse tree
  int32_t kind;             // the root's kind; 0 after a rejected parse; -1 before any analysis
  int16_t flags;            // always 0
  char **probes;            // owned: the probe texts, each owned
  int32_t probeCount;       // texts in probes
  int32_t itemTotal;        // select items written over all probes (table probe: values in valueMap)
  char *valueMap;           // owned: INSERT ... VALUES without a column list: '?' per value holding
                            // a marker, 'X' otherwise; else null
  const char *placeholder;  // not owned: written for an IS NULL marker, which has no counterpart
};

// Empties probe (kind -1) and keeps placeholder. Null is ignored.
void PD_Init(ParamProbe *probe, const char *placeholder);
// Parses text and builds its probes. 0 (probe-building problems leave fewer
// probes or items, never an error); ERR_SYNTAX when the parser rejects the
// text, or the text is too large to regenerate (message "memory exhausted");
// ERR_NO_MEMORY or ERR_GENERAL as scr_ParseStatement answers them.
[[nodiscard]] int PD_AnalyseSQL(ParamProbe *probe, const char *text);
// Builds the probes of the tree the probe holds, replacing any it held
// (PD_AnalyseSQL's last step). A failed allocation leaves no probe at all.
void pd_BuildProbes(ParamProbe *probe);
// Frees everything the probe owns; kind -1, counts 0; the placeholder stays.
void PD_Free(ParamProbe *probe);

// The agent's hooks (drv_jdbc/agent_ops.h): build the probes of a text into
// a set that owns a ParamProbe, and release it.
struct AgentProbeSet;
int PD_AgentBuild(const char *text, const char *placeholder, AgentProbeSet *out);
void PD_AgentRelease(AgentProbeSet *set);
