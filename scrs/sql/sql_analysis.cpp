// SQL analysis: the parse of a statement into an SqlAnalysis, its clause
// flags, and the readers and marks of its tree.
//
// Paths: S is the SELECT statement node, Q its own query specification, T
// Q's own table expression. T's children are exactly its clause holders
// (FROM list, WHERE, GROUP BY, HAVING, UNION, ORDER BY parts), so the clause
// lookups take T's own child: a pre-order search from T would reach the FROM
// list's derived tables and the WHERE clause's subqueries first. The ORDER
// BY is the exception: the grammar hangs it on the innermost table
// expression or derived table before it, so the first ORDER BY part in
// pre-order is used (a derived table's own, empty one when the FROM list
// holds a derived table).
#include "scrs/sql/sql_analysis.h"

#include <cstring>
#include <strings.h>

#include "scrs/sql/parse_tree.h"
#include "scrs/sql/sql_regen.h"
#include "util/dynarr.h"
#include "util/errnums.h"
#include "util/heap.h"
#include "util/str.h"

namespace {

constexpr size_t kNameMax = TCD_NAME_SIZE - 1;     // bytes of text in a name field
constexpr size_t kOrderTextMax = OBD_TEXT_SIZE - 1;  // bytes of text in an ORDER BY item

// White space before a statement, whatever the host's locale.
bool IsSqlSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

uint16_t WithFlag(uint16_t flags, uint16_t bit, bool on) {
  return static_cast<uint16_t>(on ? (flags | bit) : (flags & ~bit));
}

// The searches below keep their pending nodes on a heap stack: when it
// cannot grow they answer null and set *rc to ERR_NO_MEMORY (a search that
// ran short must not read as "no such clause").

// First node of kind in pre-order from node (its subtree, then its later
// siblings' subtrees), or null.
ParseNode *FirstFrom(int32_t kind, ParseNode *node, int *rc) {
  ParseNode *found = nullptr;
  if (node != nullptr && SCR_TreeVisit(node, scr_FindKindCb, kind, &found) == 0 && found == nullptr) {
    *rc = ERR_NO_MEMORY;
  }
  return found;
}

// First node of kind within node's own subtree (node included), or null.
ParseNode *FirstWithin(int32_t kind, ParseNode *node, int *rc) {
  ParseNode *found = nullptr;
  if (node != nullptr && SCR_TreeVisitSubtree(node, scr_FindKindCb, kind, &found) == 0 && found == nullptr) {
    *rc = ERR_NO_MEMORY;
  }
  return found;
}

// Node's own child of kind, or null.
ParseNode *OwnChild(ParseNode *node, int32_t kind) {
  if (node == nullptr) return nullptr;
  for (ParseNode *c = node->child; c != nullptr; c = c->sibling) {
    if (c->kind == kind) return c;
  }
  return nullptr;
}

// An optional part is present when it has a template (absent: an empty leaf).
bool Present(const ParseNode *part) { return part != nullptr && part->templ != nullptr; }

struct Collector {
  DynArray *out;   // of ParseNode*
  int32_t stop;    // kind not entered (0: none)
  bool failed;     // an append or the walk failed
};

int CollectCb(ParseNode *node, int32_t kind, void *user) {
  auto *c = static_cast<Collector *>(user);
  if (c->failed || (c->stop != 0 && node->kind == c->stop)) return 0;
  if (node->kind == kind && !arr_Append(c->out, &node)) {
    c->failed = true;
    return 0;
  }
  return 1;
}

// A new array of every node of kind among node's descendants, in pre-order,
// not entering nodes of kind stop (0: none). null when memory runs out.
DynArray *CollectBelow(int32_t kind, ParseNode *node, int32_t stop) {
  DynArray *out = arr_New(sizeof(ParseNode *));
  if (out == nullptr) return nullptr;
  Collector c{out, stop, false};
  if (node != nullptr && (SCR_TreeVisit(node->child, CollectCb, kind, &c) == 0 || c.failed)) {
    arr_Free(&out, nullptr);
  }
  return out;
}

ParseNode *NodeAt(const DynArray *nodes, uint32_t i) { return *static_cast<ParseNode **>(arr_At(nodes, i)); }

// Copies text into a name field; false when it holds more than max bytes.
bool CopyBounded(char *field, const char *text, size_t max) {
  const size_t n = strlen(text);
  if (n > max) return false;
  memcpy(field, text, n + 1);
  return true;
}

// Copies at most max bytes of text into field, cut before a partial UTF-8
// character.
void CopyCut(char *field, const char *text, size_t max) {
  const size_t n = str_CutUtf8(text, strlen(text), max);
  memcpy(field, text, n);
  field[n] = '\0';
}

char *DupRange(const char *begin, const char *end) {
  const size_t n = static_cast<size_t>(end - begin);
  auto *out = static_cast<char *>(heap_Malloc(n + 1));
  if (out == nullptr) return nullptr;
  memcpy(out, begin, n);
  out[n] = '\0';
  return out;
}

// The five names of a column reference written as column, table.column or
// owner.table.column. 0, or ERR_GENERAL for more parts or a part too long.
int SplitColumnText(const char *text, char *column, char *table, char *alias, char *owner, char *catalog) {
  const char *parts[3] = {};
  size_t lengths[3] = {};
  int count = 0;
  const char *start = text;
  for (const char *p = text;; ++p) {
    if (*p != '.' && *p != '\0') continue;
    if (count == 3) return ERR_GENERAL;
    parts[count] = start;
    lengths[count] = static_cast<size_t>(p - start);
    if (lengths[count] > kNameMax) return ERR_GENERAL;
    ++count;
    if (*p == '\0') break;
    start = p + 1;
  }
  char *fields[3] = {owner, table, column};  // the last part is the column
  owner[0] = table[0] = column[0] = '\0';
  for (int i = 0; i < count; ++i) {
    char *field = fields[3 - count + i];
    memcpy(field, parts[i], lengths[i]);
    field[lengths[i]] = '\0';
  }
  alias[0] = catalog[0] = '\0';
  return 0;
}

// The statement's path: S, Q and T. ERR_GENERAL when a node is missing.
int SelectPath(SqlAnalysis *a, ParseNode **s, ParseNode **q, ParseNode **t) {
  if (a == nullptr || a->root == nullptr) return ERR_GENERAL;
  int rc = 0;
  *s = FirstFrom(STMT_SELECT, a->root, &rc);
  *q = OwnChild(*s, NK_QUERY_SPEC);
  *t = OwnChild(*q, NK_TABLE_EXPRESSION);
  if (rc != 0) return rc;
  return *t != nullptr ? 0 : ERR_GENERAL;
}

// Regenerates after a change: 0, or ERR_NO_MEMORY when the tree is too large
// for the work stacks or memory ran out.
int Regenerate(SqlAnalysis *a) { return SCR_TreeRegenerate(a->root) != 0 ? 0 : ERR_NO_MEMORY; }

// Replaces a node's text by a copy of text. false when memory runs out.
bool SetText(ParseNode *node, const char *text) {
  char *copy = heap_Strdup(text);
  if (copy == nullptr) return false;
  scr_NodeSetText(node, copy);
  return true;
}

// --- Flag steps --------------------------------------------------------------------

int FlagOrderBy(SqlAnalysis *a, ParseNode **outPart) {
  ParseNode *s, *q, *t;
  if (const int rc = SelectPath(a, &s, &q, &t); rc != 0) return rc;
  int rc = 0;
  ParseNode *part = FirstFrom(NK_ORDER_BY_PART, s, &rc);
  if (rc != 0) return rc;
  a->flags = WithFlag(a->flags, AF_ORDER_BY, Present(part));
  if (outPart != nullptr) *outPart = part;
  return 0;
}

// Sets or clears bit from T's own clause of kind.
int FlagOwnClause(SqlAnalysis *a, int32_t kind, uint16_t bit) {
  ParseNode *s, *q, *t;
  if (const int rc = SelectPath(a, &s, &q, &t); rc != 0) return rc;
  a->flags = WithFlag(a->flags, bit, Present(OwnChild(t, kind)));
  return 0;
}

int FlagJoin(SqlAnalysis *a, int32_t keepQualifier) {
  DynArray *tables = arr_New(sizeof(TblDesc));
  if (tables == nullptr) return ERR_NO_MEMORY;
  const int rc = SCR_TablesGet(a, tables, keepQualifier);
  a->flags = WithFlag(a->flags, AF_JOIN, tables->count >= 2);
  arr_Free(&tables, scr_FreeTableRec);
  return rc;
}

int FlagAggregate(SqlAnalysis *a) {
  ParseNode *s, *q, *t;
  if (const int rc = SelectPath(a, &s, &q, &t); rc != 0) return rc;
  int rc = 0;
  const bool found = FirstFrom(NK_SET_FUNCTION, q, &rc) != nullptr;
  a->flags = WithFlag(a->flags, AF_SET_FUNCTION, found);
  return rc;
}

int FlagOuterJoin(SqlAnalysis *a) {
  if (a == nullptr || a->root == nullptr) return ERR_GENERAL;
  int rc = 0;
  const bool found = FirstFrom(NK_OUTER_JOIN, a->root, &rc) != nullptr;
  a->flags = WithFlag(a->flags, AF_OUTER_JOIN, found);
  return rc;
}

// --- Tables ------------------------------------------------------------------------

// Splits a table name without an at sign: [qualifier.]owner.name,
// qualifier..name, qualifier:owner.name, qualifier:name or name. Sets the
// three ranges (empty: begin == end).
struct Range {
  const char *begin = nullptr;
  const char *end = nullptr;
};

void SplitTableText(const char *text, Range *qualifier, Range *owner, Range *name) {
  const char *end = text + strlen(text);
  *qualifier = *owner = Range{end, end};
  if (const char *lastDot = strrchr(text, '.'); lastDot != nullptr) {
    *name = Range{lastDot + 1, end};
    const char *dot = static_cast<const char *>(memchr(text, '.', static_cast<size_t>(lastDot - text)));
    const char *colon = static_cast<const char *>(memchr(text, ':', static_cast<size_t>(lastDot - text)));
    if (dot != nullptr) {
      *qualifier = Range{text, dot};
      *owner = Range{dot + 1, lastDot};
    } else if (colon != nullptr) {
      *qualifier = Range{text, colon};
      *owner = Range{colon + 1, lastDot};
    } else {
      *owner = Range{text, lastDot};
    }
  } else if (const char *colon = strchr(text, ':'); colon != nullptr) {
    *qualifier = Range{text, colon};
    *name = Range{colon + 1, end};
  } else {
    *name = Range{text, end};
  }
}

// Appends the TblDesc of table reference R. 0, ERR_GENERAL (no table name),
// ERR_NO_MEMORY.
int TableRefGet(ParseNode *ref, DynArray *out, int32_t keepQualifier) {
  int rc = 0;
  ParseNode *nameNode = FirstWithin(NK_TABLE_NAME, ref, &rc);
  ParseNode *corr = FirstWithin(NK_CORRELATION_NAME, ref, &rc);
  if (rc != 0) return rc;
  if (nameNode == nullptr) return ERR_GENERAL;
  const char *text = scr_NodeText(nameNode);
  const char *alias = corr != nullptr ? scr_NodeText(corr) : "";
  if (text == nullptr || alias == nullptr) return ERR_NO_MEMORY;
  const char *end = text + strlen(text);
  Range qualifier, owner, name;
  if (const char *at = strchr(text, '@'); at != nullptr) {
    if (const char *colon = strchr(at, ':'); colon != nullptr) {
      // node@database:owner.table: the qualifier runs up to the colon.
      SplitTableText(colon + 1, &qualifier, &owner, &name);
      qualifier = Range{text, colon};
    } else {
      // owner.table@node: the node is dropped.
      qualifier = Range{end, end};
      if (const char *dot = static_cast<const char *>(memchr(text, '.', static_cast<size_t>(at - text)));
          dot != nullptr) {
        owner = Range{text, dot};
        name = Range{dot + 1, at};
      } else {
        owner = Range{end, end};
        name = Range{text, at};
      }
    }
  } else {
    SplitTableText(text, &qualifier, &owner, &name);
  }
  if (keepQualifier == 0) qualifier = Range{end, end};
  TblDesc record{DupRange(qualifier.begin, qualifier.end), DupRange(owner.begin, owner.end),
                 DupRange(name.begin, name.end), heap_Strdup(alias)};
  if (record.qualifier == nullptr || record.owner == nullptr || record.name == nullptr || record.alias == nullptr ||
      !arr_Append(out, &record)) {
    scr_FreeTableRec(&record);
    return ERR_NO_MEMORY;
  }
  return 0;
}

// --- Select items ------------------------------------------------------------------

// Decides kind 3 or 4 for a select item that is not a table wildcard, and
// splits a plain column's name. 0 or ERR_GENERAL.
int ClassifyItem(ParseNode *item, TblColDesc *record) {
  int rc = 0;
  ParseNode *e = FirstWithin(NK_SCALAR_EXPR, item, &rc);
  if (rc != 0) return rc;
  if (e == nullptr) return ERR_GENERAL;
  for (;;) {
    // A CASE, an operator or a second term: an expression.
    if (e->childCount != 1 || e->child->kind != NK_TERM) return 0;
    ParseNode *term = e->child;
    if (term->childCount != 1) return 0;
    ParseNode *factor = term->child;
    if (factor->kind != NK_FACTOR) return ERR_GENERAL;
    const char *factorText = scr_NodeText(factor);
    if (factorText == nullptr) return ERR_NO_MEMORY;
    if (strchr(factorText, '+') != nullptr || strchr(factorText, '-') != nullptr) return 0;
    ParseNode *primary = factor->child;
    if (primary == nullptr || primary->kind != NK_PRIMARY) return ERR_GENERAL;
    const char *primaryText = scr_NodeText(primary);
    if (primaryText == nullptr) return ERR_NO_MEMORY;
    if (primaryText[0] == '(' || primary->child == nullptr) return 0;
    ParseNode *inner = primary->child;
    if (inner->kind == NK_SCALAR_EXPR) {
      e = inner;
      continue;
    }
    if (inner->kind != NK_COLUMN_REF) return 0;
    const char *columnText = scr_NodeText(inner);
    if (columnText == nullptr) return ERR_NO_MEMORY;
    record->itemKind = TCD_ITEM_COLUMN;
    return SplitColumnText(columnText, record->column, record->table, record->alias, record->owner,
                           record->catalog);
  }
}

}  // namespace

void SCR_Init(SqlAnalysis *a) {
  if (a == nullptr) return;
  a->text = nullptr;
  a->outText = nullptr;
  a->message = nullptr;
  a->root = nullptr;
  a->kind = -1;
  a->flags = 0;
}

void SCR_Free(SqlAnalysis *a) {
  if (a == nullptr) return;
  heap_Free(a->text);
  heap_Free(a->outText);
  heap_Free(a->message);
  SCR_TreeFree(&a->root, SCR_NodeFreeTexts);
  SCR_Init(a);
}

void scr_FreeTableRec(void *record) {
  auto *t = static_cast<TblDesc *>(record);
  if (t == nullptr) return;
  heap_Free(t->qualifier);
  heap_Free(t->owner);
  heap_Free(t->name);
  heap_Free(t->alias);
  t->qualifier = t->owner = t->name = t->alias = nullptr;
}

int scr_ParseStatement(const char *text, ScrParsed *out) {
  while (IsSqlSpace(*text)) ++text;
  out->kind = 0;
  out->text = heap_Strdup(text);
  if (out->text == nullptr) return ERR_NO_MEMORY;
  switch (scr_ParseText(out->text, &out->root, &out->outText, &out->message)) {
    case 0:
      break;
    case 3:
      return ERR_NO_MEMORY;  // the scanner's buffers
    case 4:
      return ERR_GENERAL;  // the scanner failed (its message says how)
    default:
      return ERR_SYNTAX;
  }
  if (SCR_TreeRegenerate(out->root) == 0) {
    // Too large to regenerate: answered like the parser's own exhaustion.
    SCR_TreeFree(&out->root, SCR_NodeFreeTexts);
    heap_Free(out->message);
    out->message = heap_Strdup("memory exhausted");
    return ERR_SYNTAX;
  }
  out->kind = out->root->kind;
  return 0;
}

int SCR_AnalyseSQL(SqlAnalysis *a, const char *text, int32_t parseOnly, int32_t keepQualifier) {
  if (a == nullptr || text == nullptr) return ERR_GENERAL;
  SCR_Free(a);
  ScrParsed parsed{};
  const int parsedRc = scr_ParseStatement(text, &parsed);
  a->text = parsed.text;
  a->outText = parsed.outText;
  a->message = parsed.message;
  a->root = parsed.root;
  a->kind = parsed.kind;
  if (parsedRc != 0) return parsedRc;
  if (parseOnly != 0 || a->kind != STMT_SELECT) return 0;
  int rc = FlagOrderBy(a, nullptr);
  if (rc == 0) rc = FlagOwnClause(a, NK_GROUP_BY, AF_GROUP_BY);
  if (rc == 0) rc = FlagOwnClause(a, NK_UNION_PART, AF_UNION);
  if (rc == 0) rc = FlagJoin(a, keepQualifier);
  if (rc == 0) rc = FlagAggregate(a);
  if (rc == 0) rc = FlagOuterJoin(a);
  return rc;
}

int SCR_TablesGet(SqlAnalysis *a, DynArray *out, int32_t keepQualifier) {
  ParseNode *s, *q, *t;
  if (const int rc = SelectPath(a, &s, &q, &t); rc != 0) return rc;
  ParseNode *from = OwnChild(t, NK_FROM_LIST);
  if (from == nullptr) return 0;
  DynArray *refs = CollectBelow(NK_TABLE_REF, from, 0);
  if (refs == nullptr) return ERR_NO_MEMORY;
  int rc = refs->count == 0 ? ERR_GENERAL : 0;
  for (uint32_t i = 0; rc == 0 && i < refs->count; ++i) rc = TableRefGet(NodeAt(refs, i), out, keepQualifier);
  arr_Free(&refs, nullptr);
  return rc;
}

int SCR_SelectItemsGet(SqlAnalysis *a, DynArray *out) {
  if (a == nullptr || a->root == nullptr || out == nullptr) return ERR_GENERAL;
  int rc = 0;
  ParseNode *list = FirstFrom(NK_SELECT_LIST, a->root, &rc);
  if (rc != 0) return rc;
  if (list == nullptr) return ERR_GENERAL;
  if (list->templ == nullptr && strcmp(list->text, "*") == 0) {
    TblColDesc record{};
    record.itemKind = TCD_ITEM_ALL;
    return arr_Append(out, &record) ? 0 : ERR_NO_MEMORY;
  }
  // The list's own items: a scalar subquery's items are not the statement's.
  DynArray *items = CollectBelow(NK_SELECT_ITEM, list, NK_SUBQUERY);
  if (items == nullptr) return ERR_NO_MEMORY;
  rc = items->count == 0 ? ERR_GENERAL : 0;
  for (uint32_t i = 0; rc == 0 && i < items->count; ++i) {
    ParseNode *item = NodeAt(items, i);
    TblColDesc record{};
    if (item->child != nullptr && item->child->kind == NK_TABLE_NAME) {
      // t.*, o.t.*, ...: the productions that build a table name under the item.
      record.itemKind = TCD_ITEM_ALL_OF_TABLE;
      const char *table = scr_NodeText(item->child);
      if (table == nullptr) rc = ERR_NO_MEMORY;
      else if (!CopyBounded(record.table, table, kNameMax)) rc = ERR_GENERAL;
    } else {
      record.itemKind = TCD_ITEM_EXPRESSION;
      const char *text = scr_NodeText(item);
      if (text == nullptr) {
        rc = ERR_NO_MEMORY;
      } else {
        CopyCut(record.column, text, kNameMax);
        rc = ClassifyItem(item, &record);
      }
    }
    if (rc == 0 && !arr_Append(out, &record)) rc = ERR_NO_MEMORY;
  }
  arr_Free(&items, nullptr);
  return rc;
}

// The items of the first ORDER BY part (a new array in *items). 0;
// ERR_GENERAL when there is no part or it has no items (*items then holds
// the empty array, or null); ERR_NO_MEMORY.
static int OrderItemNodes(SqlAnalysis *a, DynArray **items) {
  *items = nullptr;
  if (a == nullptr || a->root == nullptr) return ERR_GENERAL;
  int rc = 0;
  ParseNode *part = FirstFrom(NK_ORDER_BY_PART, a->root, &rc);
  if (rc != 0) return rc;
  if (part == nullptr) return ERR_GENERAL;
  *items = CollectBelow(NK_ORDER_ITEM, part, 0);
  if (*items == nullptr) return ERR_NO_MEMORY;
  return (*items)->count == 0 ? ERR_GENERAL : 0;
}

// The select items of the statement's own select list, in order (a new
// array in *out, null when there is none to match an alias against: no
// list, or a list with * or t.* whose positions the items do not give).
// 0 or ERR_NO_MEMORY.
static int SelectItemNodes(SqlAnalysis *a, DynArray **out) {
  *out = nullptr;
  ParseNode *s, *q, *t;
  if (SelectPath(a, &s, &q, &t) != 0) return 0;
  ParseNode *list = OwnChild(q, NK_SELECT_LIST);
  if (list == nullptr || list->templ == nullptr) return 0;
  DynArray *items = CollectBelow(NK_SELECT_ITEM, list, NK_QUERY_SPEC);
  if (items == nullptr) return ERR_NO_MEMORY;
  for (uint32_t i = 0; i < items->count; ++i) {
    const char *text = scr_NodeText(NodeAt(items, i));
    if (text == nullptr) {
      arr_Free(&items, nullptr);
      return ERR_NO_MEMORY;
    }
    const size_t n = strlen(text);
    if (n == 0 || text[n - 1] == '*') {
      arr_Free(&items, nullptr);
      return 0;
    }
  }
  *out = items;
  return 0;
}

// Whether an ORDER BY name is a select item's column alias: quoted names
// match exactly, unquoted ones without regard to case.
static bool NamesAlias(const char *name, const char *alias) {
  if (name[0] == '"' || alias[0] == '"') return strcmp(name, alias) == 0;
  return strcasecmp(name, alias) == 0;
}

// An ORDER BY item that names a select item's alias (SELECT a AS x ...
// ORDER BY x) stands for that item: its name becomes the item's expression
// in the tree, and the record takes the item's position, so that every
// query generated from the statement orders by the expression. 1-based
// position, 0 when the item names no alias; *rc takes ERR_NO_MEMORY.
static uint8_t ResolveAlias(ParseNode *column, const DynArray *selectItems, int *rc) {
  if (selectItems == nullptr || column == nullptr || column->childCount != 1) return 0;
  ParseNode *ident = column->child;
  if (ident->kind != NK_COLUMN_IDENT || ident->text == nullptr) return 0;
  for (uint32_t i = 0; i < selectItems->count && i < UINT8_MAX; ++i) {
    ParseNode *item = NodeAt(selectItems, i);
    ParseNode *alias = OwnChild(item, NK_COLUMN_ALIAS);
    if (alias == nullptr) continue;
    const char *aliasText = scr_NodeText(alias);
    if (aliasText == nullptr) {
      *rc = ERR_NO_MEMORY;
      return 0;
    }
    if (!NamesAlias(ident->text, aliasText)) continue;
    ParseNode *expression = item->child;
    if (expression == nullptr) return 0;
    const char *expressionText = scr_NodeText(expression);
    if (expressionText == nullptr || !SetText(ident, expressionText)) *rc = ERR_NO_MEMORY;
    return static_cast<uint8_t>(i + 1);
  }
  return 0;
}

int SCR_OrderByGet(SqlAnalysis *a, DynArray *out) {
  if (out == nullptr) return ERR_GENERAL;
  DynArray *items = nullptr;
  int rc = OrderItemNodes(a, &items);
  if (items == nullptr) return rc;
  DynArray *selectItems = nullptr;
  if (rc == 0) rc = SelectItemNodes(a, &selectItems);
  // A record is several kilobytes: room for all of them at once, rather than
  // doublings that zero (and so touch) up to twice the memory they take.
  if (rc == 0 && !arr_Reserve(out, out->count + items->count)) rc = ERR_NO_MEMORY;
  bool aliasResolved = false;
  for (uint32_t i = 0; rc == 0 && i < items->count; ++i) {
    ParseNode *item = NodeAt(items, i);
    auto *record = static_cast<OrderByDesc *>(heap_Calloc(1, sizeof(OrderByDesc)));
    if (record == nullptr) {
      rc = ERR_NO_MEMORY;
      break;
    }
    ParseNode *sort = FirstWithin(NK_SORT_ORDER, item, &rc);
    ParseNode *number = FirstWithin(NK_INTEGER, item, &rc);
    ParseNode *column = number == nullptr ? FirstWithin(NK_COLUMN_REF, item, &rc) : nullptr;
    if (rc != 0) {
      // a search ran short of memory
    } else if (sort == nullptr) {
      rc = ERR_GENERAL;
    } else {
      record->descending = strstr(sort->text, "DESC") != nullptr ? 1 : 0;
      if (number != nullptr) {
        a->flags = WithFlag(a->flags, AF_ORDER_BY_POSITION, true);
        unsigned low = 0;  // the number's low 8 bits, whatever its size
        for (const char *p = number->text; *p >= '0' && *p <= '9'; ++p) low = (low * 10 + unsigned(*p - '0')) & 0xFF;
        record->position = static_cast<uint8_t>(low);
      } else if (column == nullptr) {
        rc = ERR_GENERAL;
      } else if (const uint8_t position = ResolveAlias(column, selectItems, &rc); position != 0 || rc != 0) {
        // Resolved like a position of the select list.
        a->flags = WithFlag(a->flags, AF_ORDER_BY_POSITION, true);
        record->position = position;
        aliasResolved = true;
      } else if (const char *columnText = scr_NodeText(column); columnText == nullptr) {
        rc = ERR_NO_MEMORY;
      } else if (!CopyBounded(record->text, columnText, kOrderTextMax)) {
        rc = ERR_GENERAL;
      } else {
        rc = SplitColumnText(columnText, record->column, record->table, record->alias, record->owner,
                             record->catalog);
      }
    }
    if (rc == 0 && !arr_Append(out, record)) rc = ERR_NO_MEMORY;
    heap_Free(record);
  }
  arr_Free(&items, nullptr);
  arr_Free(&selectItems, nullptr);
  if (rc == 0 && aliasResolved) rc = Regenerate(a);
  return rc;
}

int SCR_OrderByPositionsToNames(SqlAnalysis *a, DynArray *records) {
  if (a == nullptr || records == nullptr) return ERR_GENERAL;
  if (records->count == 0) return 0;
  int rc = 0;
  ParseNode *orderBy = FirstFrom(NK_ORDER_BY, a->root, &rc);
  if (rc != 0) return rc;
  if (orderBy == nullptr) return ERR_GENERAL;
  DynArray *numbers = CollectBelow(NK_INTEGER, orderBy, 0);
  if (numbers == nullptr) return ERR_NO_MEMORY;
  for (uint32_t i = 0; rc == 0 && i < numbers->count; ++i) {
    ParseNode *number = NodeAt(numbers, i);
    if (number->text[0] < '0' || number->text[0] > '9') {
      rc = ERR_GENERAL;
      break;
    }
    uint32_t p = 0;  // saturates: a position that large has no record
    for (const char *c = number->text; *c >= '0' && *c <= '9'; ++c) p = p > 100000 ? p : p * 10 + uint32_t(*c - '0');
    const OrderByDesc *match = nullptr;
    for (uint32_t r = 0; r < records->count && match == nullptr; ++r) {
      const auto *rec = static_cast<const OrderByDesc *>(arr_At(records, r));
      if (rec->position == p) match = rec;
    }
    if (match == nullptr) rc = ERR_GENERAL;
    else if (!SetText(number, match->text)) rc = ERR_NO_MEMORY;
  }
  arr_Free(&numbers, nullptr);
  if (rc == 0) rc = Regenerate(a);
  return rc;
}

int SCR_ReverseOrderBy(SqlAnalysis *a) { return SCR_ReverseOrderByNulls(a, nullptr, 0); }

int SCR_ReverseOrderByNulls(SqlAnalysis *a, const uint8_t *nulls, uint32_t n) {
  DynArray *items = nullptr;
  int rc = OrderItemNodes(a, &items);
  if (items == nullptr) return rc;
  for (uint32_t i = 0; rc == 0 && i < items->count; ++i) {
    ParseNode *sort = FirstWithin(NK_SORT_ORDER, NodeAt(items, i), &rc);
    if (rc != 0) break;
    if (sort == nullptr) {
      rc = ERR_GENERAL;
      break;
    }
    const bool descending = strstr(sort->text, "DESC") != nullptr;
    const uint8_t placement = nulls != nullptr && i < n ? nulls[i] : uint8_t{SCR_NULLS_AS_IS};
    const char *text = placement == SCR_NULLS_FIRST  ? (descending ? "NULLS FIRST" : "DESC NULLS FIRST")
                       : placement == SCR_NULLS_LAST ? (descending ? "NULLS LAST" : "DESC NULLS LAST")
                                                     : (descending ? "" : "DESC");
    if (!SetText(sort, text)) rc = ERR_NO_MEMORY;
  }
  arr_Free(&items, nullptr);
  if (const int regen = Regenerate(a); rc == 0) rc = regen;
  return rc;
}

namespace {

int CountMarkersCb(ParseNode *node, int32_t, void *user) {
  if (node->kind == NK_PARAMETER) ++*static_cast<uint32_t *>(user);
  return 1;
}

// Markers within node's own subtree; false when the walk ran short of memory.
bool CountMarkers(ParseNode *node, uint32_t *count) {
  *count = 0;
  return node == nullptr || SCR_TreeVisitSubtree(node, CountMarkersCb, 0, count) != 0;
}

// The clause of a part of the table expression T.
uint8_t ClauseOfPart(int32_t kind) {
  switch (kind) {
    case NK_FROM_LIST: return SCR_CLAUSE_FROM;
    case NK_WHERE_PART: return SCR_CLAUSE_WHERE;
    case NK_GROUP_BY: return SCR_CLAUSE_GROUP_BY;
    case NK_HAVING: return SCR_CLAUSE_HAVING;
    case NK_UNION_PART: return SCR_CLAUSE_UNION;
    default: return SCR_CLAUSE_ORDER_BY;  // NK_ORDER_BY_PART, T's last part
  }
}

}  // namespace

int SCR_MarkerClausesGet(SqlAnalysis *a, DynArray *out) {
  if (out == nullptr) return ERR_GENERAL;
  ParseNode *s, *q, *t;
  if (const int rc = SelectPath(a, &s, &q, &t); rc != 0) return rc;
  // The pre-order of S is the text's order: Q's parts (options, select
  // list, then T's clauses), then S's own ORDER BY part.
  uint32_t total = 0;
  uint32_t written = 0;
  const auto add = [&](ParseNode *holder, uint8_t clause) -> int {
    uint32_t n = 0;
    if (!CountMarkers(holder, &n)) return ERR_NO_MEMORY;
    for (uint32_t i = 0; i < n; ++i) {
      if (!arr_Append(out, &clause)) return ERR_NO_MEMORY;
    }
    written += n;
    return 0;
  };
  if (!CountMarkers(s, &total)) return ERR_NO_MEMORY;
  for (ParseNode *part = s->child; part != nullptr; part = part->sibling) {
    if (part != q) {
      if (const int rc = add(part, SCR_CLAUSE_ORDER_BY); rc != 0) return rc;
      continue;
    }
    for (ParseNode *c = q->child; c != nullptr; c = c->sibling) {
      int rc = 0;
      if (c == t) {
        for (ParseNode *u = t->child; u != nullptr && rc == 0; u = u->sibling) rc = add(u, ClauseOfPart(u->kind));
      } else {
        rc = add(c, c->kind == NK_SELECT_LIST ? SCR_CLAUSE_SELECT_LIST : SCR_CLAUSE_OPTIONS);
      }
      if (rc != 0) return rc;
    }
  }
  if (written != total) return ERR_GENERAL;
  // The statement's ORDER BY may hang on the last derived table of the FROM
  // list (see the file comment); it is the text's last clause either way,
  // so its markers are the last ones.
  int rc = 0;
  ParseNode *orderBy = FirstFrom(NK_ORDER_BY_PART, s, &rc);
  if (rc != 0) return rc;
  uint32_t last = 0;
  if (!CountMarkers(orderBy, &last)) return ERR_NO_MEMORY;
  auto *clauses = static_cast<uint8_t *>(out->items);
  for (uint32_t i = out->count - last; i < out->count; ++i) clauses[i] = SCR_CLAUSE_ORDER_BY;
  return 0;
}

int SCR_MarkSelectList(SqlAnalysis *a) {
  ParseNode *s, *q, *t;
  if (const int rc = SelectPath(a, &s, &q, &t); rc != 0) return rc;
  ParseNode *list = OwnChild(q, NK_SELECT_LIST);
  if (list == nullptr) return ERR_GENERAL;
  if (!SetText(list, SCR_SPLICE_MARKER)) return ERR_NO_MEMORY;
  scr_NodeSetTemplate(list, nullptr);
  list->childCount = 0;
  SCR_TreeFree(&list->child, SCR_NodeFreeTexts);
  return Regenerate(a);
}

int SCR_SelectListRange(const SqlAnalysis *a, size_t *start, size_t *length) {
  if (start == nullptr || length == nullptr) return ERR_GENERAL;
  ParseNode *s, *q, *t;
  if (const int rc = SelectPath(const_cast<SqlAnalysis *>(a), &s, &q, &t); rc != 0) return rc;
  const ParseNode *list = OwnChild(q, NK_SELECT_LIST);
  if (list == nullptr || list->regenBase == nullptr || list->regenBase != a->root->text) return ERR_GENERAL;
  *start = list->regenStart;
  *length = list->regenLength;
  return 0;
}

namespace {

// SCR_MarkWhere with the WHERE clause's template when it has one.
int MarkWhere(SqlAnalysis *a, const uint8_t *clause, size_t size) {
  ParseNode *s, *q, *t;
  if (const int rc = SelectPath(a, &s, &q, &t); rc != 0) return rc;
  ParseNode *wherePart = OwnChild(t, NK_WHERE_PART);
  if (wherePart == nullptr) return ERR_GENERAL;
  if (Present(wherePart)) {
    a->flags = WithFlag(a->flags, AF_WHERE, true);
    int rc = 0;
    ParseNode *where = FirstFrom(NK_WHERE, wherePart, &rc);
    if (rc != 0) return rc;
    if (where == nullptr) return ERR_GENERAL;
    auto *templ = static_cast<uint8_t *>(heap_Malloc(size));
    if (templ == nullptr) return ERR_NO_MEMORY;
    memcpy(templ, clause, size);
    scr_NodeSetTemplate(where, templ);
  } else {
    a->flags = WithFlag(a->flags, AF_WHERE, false);
    if (!SetText(wherePart, SCR_SPLICE_MARKER)) return ERR_NO_MEMORY;
  }
  return Regenerate(a);
}

}  // namespace

int SCR_MarkWhereReplaced(SqlAnalysis *a) {
  ParseNode *s, *q, *t;
  if (const int rc = SelectPath(a, &s, &q, &t); rc != 0) return rc;
  ParseNode *wherePart = OwnChild(t, NK_WHERE_PART);
  if (wherePart == nullptr) return ERR_GENERAL;
  if (!SetText(wherePart, SCR_SPLICE_MARKER)) return ERR_NO_MEMORY;
  a->flags = WithFlag(a->flags, AF_WHERE, false);
  scr_NodeSetTemplate(wherePart, nullptr);
  wherePart->childCount = 0;
  SCR_TreeFree(&wherePart->child, SCR_NodeFreeTexts);
  return Regenerate(a);
}

namespace {

// Whether an unquoted or quoted identifier names one of the names (see
// SCR_WhereOnlyNames).
bool NamesOneOf(const char *ident, const char *const *names, uint32_t count) {
  const size_t length = strlen(ident);
  const bool quoted = length >= 2 && ident[0] == '"' && ident[length - 1] == '"';
  const char *bare = quoted ? ident + 1 : ident;
  const size_t bareLength = quoted ? length - 2 : length;
  if (memchr(bare, '"', bareLength) != nullptr) return false;
  for (uint32_t i = 0; i < count; ++i) {
    // A name may come quoted (as the catalog gives it, ready for SQL).
    const char *name = names[i];
    size_t nameLength = name != nullptr ? strlen(name) : 0;
    if (nameLength >= 2 && name[0] == '"' && name[nameLength - 1] == '"') {
      ++name;
      nameLength -= 2;
    }
    if (nameLength == 0 || nameLength != bareLength || memchr(name, '"', nameLength) != nullptr) continue;
    if (quoted) {
      if (strncmp(bare, name, nameLength) == 0) return true;
      continue;
    }
    bool lower = false, upper = false;
    for (size_t p = 0; p < nameLength; ++p) {
      lower = lower || (name[p] >= 'a' && name[p] <= 'z');
      upper = upper || (name[p] >= 'A' && name[p] <= 'Z');
    }
    if (!(lower && upper) && strncasecmp(bare, name, nameLength) == 0) return true;
  }
  return false;
}

// The node kinds a condition of SCR_WhereOnlyNames may hold; a column
// reference is checked on its own.
bool ConditionKind(const ParseNode *n) {
  switch (n->kind) {
    case NK_WHERE:
    case NK_SEARCH_CONDITION:
    case NK_PREDICATE:
    case NK_COMPARISON:
    case NK_COMPARISON_OP:
    case NK_BETWEEN:
    case NK_IN:
    case NK_VALUE_LIST:
    case NK_NULL_TEST:
    case NK_SCALAR_EXPR:
    case NK_TERM:
    case NK_FACTOR:
    case NK_INTEGER:
      return true;
    case NK_VALUE:    // a leaf is USER
    case NK_PRIMARY:  // likewise
      return n->childCount > 0;
    case NK_LITERAL:  // a string, decimal or float leaf, or an integer (not a date or time)
      return n->childCount == 0 || n->child->kind == NK_INTEGER;
    default:
      return false;
  }
}

struct NamesCheck {
  const char *const *names;
  uint32_t count;
  bool only;
};

int CheckConditionNode(ParseNode *n, int32_t, void *user) {
  auto *check = static_cast<NamesCheck *>(user);
  if (!check->only) return 0;
  if (n->kind == NK_COLUMN_REF) {
    const ParseNode *ident = n->child;
    check->only = n->childCount == 1 && ident != nullptr && ident->kind == NK_COLUMN_IDENT && ident->text != nullptr &&
                  NamesOneOf(ident->text, check->names, check->count);
    return 0;
  }
  check->only = ConditionKind(n);
  return check->only ? 1 : 0;
}

}  // namespace

int SCR_WhereOnlyNames(SqlAnalysis *a, const char *const *names, uint32_t count, int32_t *outOnly) {
  if (outOnly == nullptr) return ERR_GENERAL;
  *outOnly = 0;
  ParseNode *s, *q, *t;
  if (const int rc = SelectPath(a, &s, &q, &t); rc != 0) return rc;
  ParseNode *wherePart = OwnChild(t, NK_WHERE_PART);
  if (!Present(wherePart)) return 0;
  int rc = 0;
  ParseNode *where = FirstFrom(NK_WHERE, wherePart, &rc);
  if (rc != 0) return rc;
  if (where == nullptr) return 0;
  NamesCheck check{names, count, true};
  if (SCR_TreeVisitSubtree(where, CheckConditionNode, 0, &check) == 0) return 0;
  *outOnly = check.only ? 1 : 0;
  return 0;
}

int SCR_MarkWhere(SqlAnalysis *a) {
  static const uint8_t kTemplate[] = "WHERE \x01\x01\x01 AND (\xFF\x01\x01)";
  return MarkWhere(a, kTemplate, sizeof kTemplate);
}

int SCR_MarkWhereAsFilter(SqlAnalysis *a) {
  static const uint8_t kTemplate[] = "WHERE \x01\x01\x01 AND (CASE WHEN (\xFF\x01\x01) THEN 1 END = 1)";
  return MarkWhere(a, kTemplate, sizeof kTemplate);
}

int SCR_MarkOrderBy(SqlAnalysis *a) {
  ParseNode *part = nullptr;
  if (const int rc = FlagOrderBy(a, &part); rc != 0) return rc;
  if (part == nullptr) return ERR_GENERAL;
  if (Present(part)) {
    int rc = 0;
    ParseNode *orderBy = FirstFrom(NK_ORDER_BY, part, &rc);
    if (rc != 0) return rc;
    if (orderBy == nullptr) return ERR_GENERAL;
    const size_t n = strlen(reinterpret_cast<const char *>(orderBy->templ));
    auto *templ = static_cast<uint8_t *>(heap_Malloc(n + sizeof SCR_SPLICE_MARKER));
    if (templ == nullptr) return ERR_NO_MEMORY;
    memcpy(templ, orderBy->templ, n);
    memcpy(templ + n, SCR_SPLICE_MARKER, sizeof SCR_SPLICE_MARKER);
    scr_NodeSetTemplate(orderBy, templ);
  } else if (!SetText(part, SCR_SPLICE_MARKER)) {
    return ERR_NO_MEMORY;
  }
  return Regenerate(a);
}
