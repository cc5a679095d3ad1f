// The parse tree of the SQL analyser: one ParseNode per grammar construct,
// built bottom-up by the parser's actions (scrs/sql/sql_gram.y) through the
// constructors below, released with SCR_TreeFree, and read through the walks
// and searches below.
//
// Ownership: a tree owns its nodes; each node owns its text and template,
// with two exceptions that keep a long statement from costing three blocks
// per inner node: an inner node's empty text before regeneration is the
// shared scr_NoText, and a template the grammar wrote is its static text
// (templOwned 0). Text and template change only through scr_NodeSetText and
// scr_NodeSetTemplate, and go with SCR_NodeFreeTexts, which know both
// exceptions. Every node is a heap_Malloc block, so the constructors return
// null when memory runs out (or an injected heap failure hits them).
//
// Depth: a left-recursive list builds a tree as deep as the list is long, so
// nothing here recurses once per node. Release needs no memory at all; the
// walks keep their pending nodes on a heap stack and stop early (returning
// 0) only when that stack cannot grow.
//
// Threads: a tree taken from a parse is private to its owner. A parse
// (scr_ParseText) keeps its state in an object of its own, so parses on
// different threads run at once, without a lock.
#pragma once

#include <cstddef>
#include <cstdint>

struct DynArray;  // util/dynarr.h

// Node kinds. The numbers are fixed: callers compare kinds by number. The
// kind of a tree's root is the statement kind (the STMT_ values). 8, 65, 82
// and 83 are not used.
enum NodeKind : int32_t {
  STMT_OTHER = 0,
  NK_SET_FUNCTION_NAME = 1,
  NK_QUANTIFIER = 2,
  NK_FUNCTION_ARGS = 3,
  NK_ASSIGNMENT = 4,
  NK_ASSIGNMENT_LIST = 5,
  NK_BETWEEN = 6,
  NK_HEX_LITERAL = 7,
  NK_COLUMN_ALIAS = 9,
  NK_COLUMN_IDENT = 10,
  NK_COLUMN_REF = 11,
  NK_COLUMN_LIST = 12,
  NK_COMPARISON_OP = 13,
  NK_COMPARISON = 14,
  NK_CORRELATION_NAME = 15,
  NK_CURSOR_NAME = 16,
  NK_DATE_VALUE = 17,
  STMT_DELETE_CURRENT = 18,
  STMT_DELETE = 19,
  NK_PARAMETER = 20,
  NK_ESCAPE_SPEC = 21,
  NK_EXISTS = 22,
  NK_SCALAR_EXPR = 23,
  NK_FACTOR = 24,
  NK_FUNCTION_NAME = 25,
  NK_IN = 26,
  NK_INNER = 27,
  STMT_INSERT = 28,
  NK_JOINED_TABLE = 29,
  NK_JOIN_TYPE = 30,
  NK_LIKE = 31,
  NK_LITERAL = 32,
  NK_NULL_TEST = 33,
  NK_DATE_LITERAL = 34,
  NK_DATETIME_LITERAL = 35,
  NK_ESCAPE_OPEN = 36,
  NK_ESCAPE_CLOSE = 37,
  NK_OJ_ESCAPE = 38,
  NK_FN_ESCAPE = 39,
  NK_TIME_LITERAL = 40,
  NK_TIMESTAMP_LITERAL = 41,
  NK_SET_QUANTIFIER = 42,
  NK_OPT_AS = 43,
  NK_SORT_ORDER = 44,
  NK_INSERT_COLUMNS = 45,
  NK_TABLE_REF = 46,
  NK_GROUP_BY = 47,
  NK_HAVING = 48,
  NK_OPT_ESCAPE = 49,
  NK_ORDER_BY_PART = 50,
  NK_OUTER = 51,
  NK_UNION_PART = 52,
  NK_SELECT_OPTIONS = 53,
  NK_WHERE_PART = 54,
  NK_ORDER_BY = 55,
  NK_OUTER_JOIN = 56,
  NK_OWNER = 57,
  NK_LIKE_PATTERN = 58,
  NK_PREDICATE = 59,
  NK_PRIMARY = 60,
  STMT_CALL = 61,
  NK_JOIN = 62,
  NK_QUALIFIER = 63,
  NK_QUALIFIER_PART = 64,
  NK_QUANTIFIED_COMPARISON = 66,
  NK_FUNCTION_CALL = 67,
  NK_SEARCH_CONDITION = 68,
  NK_SEARCHED_CASE = 69,
  NK_SEARCHED_WHEN_LIST = 70,
  NK_SEARCHED_WHEN = 71,
  NK_QUERY_SPEC = 72,
  NK_SELECT_LIST = 73,
  STMT_SELECT = 74,
  NK_SELECT_ITEM = 75,
  NK_SET_FUNCTION = 76,
  NK_SIMPLE_CASE = 77,
  NK_SIMPLE_WHEN_LIST = 78,
  NK_SIMPLE_WHEN = 79,
  NK_ORDER_ITEM = 80,
  NK_ORDER_LIST = 81,
  NK_OLD_OUTER_JOIN = 84,
  NK_SUBQUERY = 85,
  NK_TABLE_EXPRESSION = 86,
  NK_TABLE_IDENT = 87,
  NK_TABLE_NAME = 88,
  NK_FROM_ITEM = 89,
  NK_FROM_LIST = 90,
  NK_TERM = 91,
  NK_TIME_VALUE = 92,
  NK_TIMESTAMP_VALUE = 93,
  NK_UNION = 94,
  NK_INTEGER = 95,
  STMT_UPDATE_CURRENT = 96,
  STMT_UPDATE = 97,
  NK_VALUE = 98,
  NK_VALUE_LIST = 99,
  NK_INSERT_SOURCE = 100,
  NK_WHERE = 101,
  NK_CAST = 102,            // CAST(expression AS type)
  NK_DATA_TYPE = 103,       // a CAST's type: its name and (length) or (precision, scale)
  NK_DATA_TYPE_NAME = 104,  // a type name's words
};

// One node. Optional parts (NK_WHERE_PART, NK_ORDER_BY_PART, NK_UNION_PART,
// NK_GROUP_BY, NK_HAVING) are an empty leaf when absent and an inner node
// when present: a null template means absent.
struct ParseNode {
  ParseNode *child;      // first child; the others follow through sibling
  ParseNode *sibling;    // next child of the same parent, null for the last
  int32_t kind;          // a NodeKind
  int32_t childCount;    // children linked under child; 0 for a leaf
  char *text;            // owned: a leaf's text; the root's regenerated text; an inner node's
                         // text once scr_NodeText made it (null until then; scr_NoText, "",
                         // before any regeneration)
  const uint8_t *templ;  // an inner node's template (argument n = child n's text); null for a leaf
  ParseNode *built;      // the node built before this one in the same parse (see scr_ParseText);
                         // in a finished tree null, except while SCR_TreeRegenerate lists its nodes
  const char *regenBase; // the regenerated root's text holding this node's text, or null
  uint32_t regenStart;   // where this node's text starts in regenBase (a regenerated text
                         // stays below 4 GB, see SCR_TreeRegenerate)
  uint32_t regenLength;  // its length in bytes
  uint8_t regenCount;    // regeneration's mark: 1 when the last regeneration wrote this node
  uint8_t templOwned;    // 1 when templ is a heap block of the node's own, 0 for the grammar's static text
};
// A long statement makes one node per token and several per list item: the
// node stays within one 80-byte heap chunk.
static_assert(sizeof(ParseNode) <= 72, "ParseNode grew");

// --- Constructors: null when memory runs out ---------------------------------

// The empty text every inner node starts with; shared, never freed.
extern char scr_NoText[1];

// A leaf of kind with a copy of text (null text gives null).
ParseNode *SCR_NodeNew(int32_t kind, const char *text);
// An inner node with empty text (scr_NoText), templ itself (not copied: it
// must outlive the node, as the grammar's static templates do) and count
// children linked in argument order (every child must be a node).
ParseNode *SCR_NodeNewList(int32_t kind, const uint8_t *templ, int32_t count, ...);
// SCR_NodeNewList(kind, templ, 1, child).
ParseNode *SCR_NodeNewUnary(int32_t kind, const uint8_t *templ, ParseNode *child);
// Frees the node's text and template: the destructor for SCR_TreeFree.
void SCR_NodeFreeTexts(ParseNode *node);
// Replaces the node's text by text (a heap block the node takes over, or
// null), freeing the one it had.
void scr_NodeSetText(ParseNode *node, char *text);
// Replaces the node's template by templ (a heap block the node takes over,
// or null), freeing the one it had when it was its own.
void scr_NodeSetTemplate(ParseNode *node, uint8_t *templ);

// --- Release -------------------------------------------------------------------

using ParseNodeDestructor = void (*)(ParseNode *node);
// Frees *slot with its child chain and its sibling chain, calling destructor
// (when given) on each node before freeing it, and clears *slot. On &root it
// frees the whole tree; on &node->child exactly the node's children. Uses no
// memory and no recursion.
void SCR_TreeFree(ParseNode **slot, ParseNodeDestructor destructor);

// --- Walks ---------------------------------------------------------------------

using ParseVisitor = int (*)(ParseNode *node, int32_t kind, void *user);
using ParseVisitor2 = int (*)(ParseNode *node, int32_t kind, int32_t stopKind, void *user);

// Pre-order from node: the node, its subtree, then its later siblings' subtrees.
// A callback answer of 0 skips the node's children and its later siblings; the
// walk goes on after the node's parent. 1 when the walk ran to its end, 0 when
// its stack could not grow (the walk then stopped early).
int SCR_TreeVisit(ParseNode *node, ParseVisitor callback, int32_t kind, void *user);
// The same with two kind arguments.
int SCR_TreeVisit2(ParseNode *node, ParseVisitor2 callback, int32_t kind, int32_t stopKind, void *user);
// The callback on node and, when it answers non-zero, SCR_TreeVisit over its
// children; node's siblings are not visited. Same result as SCR_TreeVisit.
int SCR_TreeVisitSubtree(ParseNode *node, ParseVisitor callback, int32_t kind, void *user);

// --- Callbacks and searches ----------------------------------------------------

// user is a ParseNode**: while it is null, a node of kind is stored there and
// the walk stops (0); other nodes go on (1). Once found, every call answers 0.
int scr_FindKindCb(ParseNode *node, int32_t kind, void *found);
// As scr_FindKindCb, but a node of stopKind is not entered (0).
int scr_FindKindStopCb(ParseNode *node, int32_t kind, int32_t stopKind, void *found);
// user is a DynArray* of ParseNode*: a node of kind is appended and entered
// (nested matches are collected too) unless the append failed (0).
int scr_CollectKindCb(ParseNode *node, int32_t kind, void *out);
// As scr_CollectKindCb, but a node of stopKind is neither collected nor entered.
int scr_CollectKindStopCb(ParseNode *node, int32_t kind, int32_t stopKind, void *out);
// Appends every node of kind among node's descendants, in pre-order (not node
// itself, not its siblings). A null node or array does nothing.
void scr_CollectKind(int32_t kind, ParseNode *node, DynArray *out);
// The first node of kind in SCR_TreeVisit order from *cursor (its subtree and
// its later siblings), or null; *cursor becomes the result.
ParseNode *scr_FindKindIn(int32_t kind, ParseNode **cursor);

// --- Parsing -------------------------------------------------------------------

// Parses one statement: creates the interning table, points the thread's
// scanner at text, switches it to the statement head, runs the parser and
// restarts the scanner, all with state of this call's own. Returns 0 with the tree in *root, 1
// after a syntax error, 2 when memory (or the parser's stack) ran out, 3 when
// the scanner had no memory for its buffers, 4 after any other fatal scanner
// error (*message is then flex's text). On 1 to 4 every node the parse built
// is freed and *root is null; after 3 and 4 the thread's scanner is made anew
// by its next parse. *outText (the
// statement as scanned up to the error, then "^") and *message are heap texts
// or null, the caller's, set whenever the scanner or parser reported one.
int scr_ParseText(const char *text, ParseNode **root, char **outText, char **message);

