// Parameter description by probe queries: the parse of a statement and the
// probe SELECTs built from its tree.
//
// Items are the nodes whose texts become the probe's select list, in marker
// order; a null item stands for a marker without counterpart (IS NULL) and
// is written as the placeholder. A probe that cannot be built, or a walk of
// the tree that runs out of memory, leaves the probe without any text:
// the agent matches result columns to markers by position, so a later probe
// must never stand without an earlier one.
#include "scrs/sql/param_probe.h"

#include <strings.h>

#include <cstring>

#include "drv_jdbc/agent_ops.h"
#include "scrs/sql/parse_tree.h"
#include "scrs/cursor/sc_int.h"
#include "scrs/sql/sql_analysis.h"
#include "scrs/sql/sql_regen.h"
#include "util/dynarr.h"
#include "util/errnums.h"
#include "util/heap.h"

namespace {

// An array of node pointers freed at scope end.
struct NodeList {
  DynArray *array = arr_New(sizeof(ParseNode *));
  NodeList() = default;
  NodeList(const NodeList &) = delete;
  NodeList &operator=(const NodeList &) = delete;
  ~NodeList() { arr_Free(&array, nullptr); }
  uint32_t Count() const { return array != nullptr ? array->count : 0; }
  ParseNode *At(uint32_t i) const { return *static_cast<ParseNode **>(arr_At(array, i)); }
};

// What the building of one statement's probes has found so far.
struct Builder {
  ParamProbe *probe;
  bool failed = false;  // memory ran out: no probe at all is kept

  // --- Tree searches ---------------------------------------------------------------

  // First node of kind in pre-order from node (its subtree and its later
  // siblings' subtrees), not entering nodes of kind stop (0: none).
  ParseNode *FirstFrom(int32_t kind, ParseNode *node, int32_t stop = 0) {
    if (node == nullptr) return nullptr;
    ParseNode *found = nullptr;
    const int walked = stop == 0 ? SCR_TreeVisit(node, scr_FindKindCb, kind, &found)
                                 : SCR_TreeVisit2(node, scr_FindKindStopCb, kind, stop, &found);
    if (walked == 0 && found == nullptr) failed = true;
    return found;
  }

  // Appends every node of kind in node's own subtree (node included), in
  // pre-order, nested matches included, not entering nodes of kind stop.
  void All(int32_t kind, ParseNode *node, NodeList *out, int32_t stop = 0) {
    struct Collect {
      DynArray *out;
      int32_t stop;
      bool failed;
    } c{out->array, stop, out->array == nullptr};
    auto cb = [](ParseNode *n, int32_t k, void *user) -> int {
      auto *c = static_cast<Collect *>(user);
      if (c->failed || (c->stop != 0 && n->kind == c->stop)) return 0;
      if (n->kind == k && !arr_Append(c->out, &n)) {
        c->failed = true;
        return 0;
      }
      return 1;
    };
    if (!c.failed && node != nullptr && SCR_TreeVisitSubtree(node, cb, kind, &c) == 0) c.failed = true;
    if (c.failed) failed = true;
  }

  // Whether node or one of its descendants is of kind.
  bool Holds(ParseNode *node, int32_t kind) {
    if (node == nullptr) return false;
    ParseNode *found = nullptr;
    if (SCR_TreeVisitSubtree(node, scr_FindKindCb, kind, &found) == 0 && found == nullptr) failed = true;
    return found != nullptr;
  }
  bool HoldsMarker(ParseNode *node) { return Holds(node, NK_PARAMETER); }

  // --- Probe texts -----------------------------------------------------------------

  // A node's text; "" and failed when memory runs out.
  const char *Text(ParseNode *node) {
    const char *text = scr_NodeText(node);
    if (text != nullptr) return text;
    failed = true;
    return "";
  }

  // Writes the item as the probe's select-list entry; false for a subquery,
  // which is written as nothing and not counted.
  bool WriteItem(TextBuilder *pool, ParseNode *item, const char *qualifier, bool several) {
    if (item == nullptr) {
      pool->Append(probe->placeholder);
      return true;
    }
    if (item->kind == NK_SUBQUERY) return false;
    const bool qualify = qualifier != nullptr && Holds(item, NK_COLUMN_IDENT) && !Holds(item, NK_TABLE_IDENT);
    ParseNode *function = several && item->child != nullptr ? FirstFrom(NK_SET_FUNCTION, item->child) : nullptr;
    if (function != nullptr) {
      const char *name = Text(function->child != nullptr ? function->child : function);
      if (strncasecmp(name, "COUNT", 5) == 0) {
        pool->Append("1");
        return true;
      }
      if ((strcasecmp(name, "SUM") == 0 || strcasecmp(name, "AVG") == 0 || strcasecmp(name, "MAX") == 0 ||
           strcasecmp(name, "MIN") == 0) &&
          function->child != nullptr && function->child->sibling != nullptr) {
        // An aggregate without GROUP BY is replaced by its argument, whose type it has.
        pool->Append("(");
        if (qualify) {
          pool->Append(qualifier);
          pool->Append(".");
        }
        const char *arg = Text(function->child->sibling);
        pool->Append(arg);
        pool->Append(")");
        return true;
      }
    }
    if (qualify) {
      pool->Append(qualifier);
      pool->Append(".");
    }
    pool->Append(Text(item));
    return true;
  }

  // Appends a finished probe text (heap copy of pool's open object).
  void AppendProbe(TextBuilder *pool, int32_t items) {
    char *text = failed ? nullptr : pool->Take();
    if (text == nullptr) {
      failed = true;
      return;
    }
    auto **grown = static_cast<char **>(heap_Realloc(probe->probes, sizeof(char *) * (probe->probeCount + 1)));
    if (grown == nullptr) {
      heap_Free(text);
      failed = true;
      return;
    }
    probe->probes = grown;
    probe->probes[probe->probeCount++] = text;
    probe->itemTotal += items;
  }

  // "SELECT " items " FROM " tables " WHERE 1=0 ".
  void BuildProbe(const NodeList &tables, const NodeList &items) {
    if (failed || items.Count() == 0) return;
    const char *qualifier = nullptr;
    if ((probe->kind == STMT_UPDATE || probe->kind == STMT_UPDATE_CURRENT) && tables.Count() > 0) {
      qualifier = Text(tables.At(0));
    }
    TextBuilder pool;
    pool.Append("SELECT ");
    int32_t written = 0;
    for (uint32_t i = 0; i < items.Count(); ++i) {
      if (i > 0) pool.Append(", ");
      if (WriteItem(&pool, items.At(i), qualifier, items.Count() > 1)) ++written;
    }
    pool.Append(" FROM ");
    for (uint32_t i = 0; i < tables.Count(); ++i) {
      if (i > 0) pool.Append(", ");
      pool.Append(Text(tables.At(i)));
    }
    pool.Append(" WHERE 1=0 ");
    AppendProbe(&pool, written);
  }

  // "SELECT * FROM " table " WHERE 1=0 ": the columns of an INSERT's table.
  void BuildTableProbe(ParseNode *table) {
    TextBuilder pool;
    pool.Append("SELECT * FROM ");
    pool.Append(Text(table));
    pool.Append(" WHERE 1=0 ");
    AppendProbe(&pool, static_cast<int32_t>(strlen(probe->valueMap)));
  }

  // --- Items -----------------------------------------------------------------------

  // Adds item n times. false when memory runs out.
  bool Add(NodeList *items, ParseNode *item, int n) {
    for (int i = 0; i < n; ++i) {
      if (items->array == nullptr || !arr_Append(items->array, &item)) {
        failed = true;
        return false;
      }
    }
    return true;
  }

  // The items of one predicate, from its first child. false ends the walk of
  // the clause (a missing operand, an IN list without values, an IN whose
  // value and first list value both hold markers).
  bool Predicate(ParseNode *predicate, NodeList *items) {
    ParseNode *p = predicate->child;
    if (p == nullptr) return false;
    ParseNode *c1 = p->child;
    ParseNode *c2 = c1 != nullptr ? c1->sibling : nullptr;
    ParseNode *c3 = c2 != nullptr ? c2->sibling : nullptr;
    switch (p->kind) {
      case NK_COMPARISON: {  // L op R
        if (c1 == nullptr || c3 == nullptr) return false;
        const bool mL = HoldsMarker(c1), mR = HoldsMarker(c3), sub = c3->kind == NK_SUBQUERY;
        ParseNode *item = !mL ? c1 : (!mR || sub) ? c3 : nullptr;
        const int n = (mL ? 1 : 0) + (mR && !sub ? 1 : 0);
        return item == nullptr || Add(items, item, n);
      }
      case NK_LIKE: {  // V LIKE P escape
        if (c1 == nullptr || c2 == nullptr) return false;
        const bool mV = HoldsMarker(c1), mP = HoldsMarker(c2);
        ParseNode *item = !mV ? c1 : !mP ? c2 : nullptr;
        return item == nullptr || Add(items, item, (mV ? 1 : 0) + (mP ? 1 : 0));
      }
      case NK_BETWEEN: {  // V BETWEEN A AND B
        if (c1 == nullptr || c2 == nullptr || c3 == nullptr) return false;
        const bool m1 = HoldsMarker(c1), m2 = HoldsMarker(c2), m3 = HoldsMarker(c3);
        ParseNode *item = !m1 ? c1 : !m2 ? c2 : !m3 ? c3 : nullptr;
        return item == nullptr || Add(items, item, (m1 ? 1 : 0) + (m2 ? 1 : 0) + (m3 ? 1 : 0));
      }
      case NK_QUANTIFIED_COMPARISON: {  // V op ANY/ALL S
        ParseNode *s = c3 != nullptr ? c3->sibling : nullptr;
        if (c1 == nullptr || s == nullptr) return false;
        const bool mV = HoldsMarker(c1), mS = HoldsMarker(s);
        ParseNode *item = !mV ? c1 : !mS ? s : nullptr;
        return item == nullptr || Add(items, item, (mV ? 1 : 0) + (mS ? 1 : 0));
      }
      case NK_IN: {  // V IN B
        if (c1 == nullptr || c2 == nullptr) return false;
        const bool sub = c2->kind == NK_SUBQUERY;
        NodeList values;
        if (!sub) All(NK_VALUE, c2, &values);
        if (failed) return false;
        if (!sub && values.Count() == 0) return false;
        if (HoldsMarker(c1)) {
          if (sub) return Add(items, c2, 1);
          if (HoldsMarker(values.At(0))) return false;
          return Add(items, values.At(0), 1);
        }
        for (uint32_t i = 0; i < values.Count(); ++i) {
          if (HoldsMarker(values.At(i)) && !Add(items, c1, 1)) return false;
        }
        return true;
      }
      case NK_NULL_TEST:
        if (c1 == nullptr) return false;
        return !HoldsMarker(c1) || Add(items, nullptr, 1);
      default:  // EXISTS and the others have nothing to probe
        return true;
    }
  }

  // The items of the predicates of the first clause of kind from node (a
  // WHERE clause or a HAVING clause), not entering union continuations;
  // markers inside subqueries are not probed. false when the walk ended early.
  bool Clause(int32_t kind, ParseNode *node, NodeList *items) {
    ParseNode *clause = FirstFrom(kind, node, NK_UNION_PART);
    if (clause == nullptr || clause->childCount == 0) return !failed;
    ParseNode *condition = FirstFrom(NK_SEARCH_CONDITION, clause);
    if (condition == nullptr) return false;
    NodeList predicates;
    All(NK_PREDICATE, condition, &predicates, NK_SUBQUERY);
    if (failed) return false;
    for (uint32_t i = 0; i < predicates.Count(); ++i) {
      if (!Predicate(predicates.At(i), items)) return false;
    }
    return !failed;
  }
  bool WhereItems(ParseNode *node, NodeList *items) { return Clause(NK_WHERE, node, items); }
  bool HavingItems(ParseNode *node, NodeList *items) { return Clause(NK_HAVING, node, items); }

  // The target column of every assignment whose value holds a marker.
  void SetItems(ParseNode *node, NodeList *items) {
    ParseNode *list = FirstFrom(NK_ASSIGNMENT_LIST, node);
    NodeList assignments;
    All(NK_ASSIGNMENT, list, &assignments);
    for (uint32_t i = 0; !failed && i < assignments.Count(); ++i) {
      ParseNode *target = assignments.At(i)->child;
      if (target != nullptr && HoldsMarker(target->sibling)) (void)Add(items, target, 1);
    }
  }

  void AddTables(ParseNode *fromList, NodeList *tables) { All(NK_TABLE_REF, fromList, tables); }

  // --- Statements ------------------------------------------------------------------

  // The statement's target table (its first child), put first in tables.
  ParseNode *TargetTable(NodeList *tables) {
    ParseNode *table = probe->root->child;
    if (table == nullptr) return nullptr;
    if (tables->array == nullptr || !arr_Append(tables->array, &table)) {
      failed = true;
      return nullptr;
    }
    return table;
  }

  // One probe for a query specification: its WHERE and HAVING markers.
  // false when its FROM list names no table (the SELECT probe then ends).
  bool QuerySpec(ParseNode *spec) {
    ParseNode *te = spec->child != nullptr && spec->child->sibling != nullptr ? spec->child->sibling->sibling
                                                                               : nullptr;
    if (te == nullptr) return false;
    NodeList tables, items;
    if (ParseNode *from = FirstFrom(NK_FROM_LIST, te); from != nullptr) {
      AddTables(from, &tables);
      if (tables.Count() == 0) return false;
    }
    // The SELECT probe keeps the items gathered before a walk ends.
    if (WhereItems(te, &items)) (void)HavingItems(te, &items);
    BuildProbe(tables, items);
    return !failed;
  }

  void Select() {
    ParseNode *spec = FirstFrom(NK_QUERY_SPEC, probe->root);
    while (spec != nullptr && !failed) {
      if (!QuerySpec(spec)) return;
      ParseNode *next = FirstFrom(NK_UNION_PART, spec);
      spec = next != nullptr ? FirstFrom(NK_QUERY_SPEC, next) : nullptr;
    }
  }

  void Update() {
    NodeList tables, items;
    ParseNode *table = TargetTable(&tables);
    if (table == nullptr) return;
    ParseNode *second = table->sibling;
    ParseNode *setList = nullptr, *wherePart = nullptr;
    if (second != nullptr && second->kind == NK_FROM_LIST) {
      AddTables(second, &tables);
      setList = second->sibling;
      wherePart = setList != nullptr ? setList->sibling : nullptr;
    } else if (second != nullptr && second->kind == NK_ASSIGNMENT_LIST) {
      setList = second;
      ParseNode *next = second->sibling;
      if (next != nullptr && next->kind == NK_FROM_LIST) {
        AddTables(next, &tables);
        wherePart = next->sibling;
      } else {
        wherePart = next;
      }
    } else {
      wherePart = second != nullptr ? second->sibling : nullptr;
    }
    if (setList == nullptr || setList->kind != NK_ASSIGNMENT_LIST || wherePart == nullptr) return;
    SetItems(setList, &items);
    if (!WhereItems(wherePart, &items)) return;
    BuildProbe(tables, items);
  }

  void UpdatePositioned() {
    NodeList tables, items;
    ParseNode *table = TargetTable(&tables);
    if (table == nullptr) return;
    if (table->sibling != nullptr && table->sibling->kind == NK_ASSIGNMENT_LIST) SetItems(table->sibling, &items);
    BuildProbe(tables, items);
  }

  void Delete() {
    NodeList tables, items;
    ParseNode *table = TargetTable(&tables);
    if (table == nullptr) return;
    if (table->sibling != nullptr && !WhereItems(table->sibling, &items)) return;
    BuildProbe(tables, items);
  }

  void Insert() {
    NodeList columns, tables, items;
    ParseNode *table = TargetTable(&tables);
    ParseNode *columnList = table != nullptr ? table->sibling : nullptr;
    ParseNode *source = columnList != nullptr && columnList->sibling != nullptr ? columnList->sibling->child : nullptr;
    if (source == nullptr) return;
    All(NK_COLUMN_REF, columnList, &columns);
    if (failed) return;
    if (source->kind == NK_VALUE_LIST) {
      NodeList values;
      All(NK_VALUE, source, &values);
      if (failed) return;
      if (columns.Count() == 0) {
        probe->valueMap = static_cast<char *>(heap_Malloc(values.Count() + 1));
        if (probe->valueMap == nullptr) {
          failed = true;
          return;
        }
        for (uint32_t i = 0; i < values.Count(); ++i) probe->valueMap[i] = HoldsMarker(values.At(i)) ? '?' : 'X';
        probe->valueMap[values.Count()] = '\0';
        BuildTableProbe(table);
        return;
      }
      for (uint32_t i = 0; i < values.Count(); ++i) {
        if (!HoldsMarker(values.At(i))) continue;
        if (i >= columns.Count()) return;
        if (!Add(&items, columns.At(i), 1)) return;
      }
      BuildProbe(tables, items);
      return;
    }
    if (source->kind != NK_QUERY_SPEC) return;
    // Value expression i is the expression of the select list's own i-th
    // item; a table wildcard has none, and a '*' list has no items.
    ParseNode *selectList = source->child != nullptr ? source->child->sibling : nullptr;
    NodeList selectItems;
    if (selectList != nullptr && selectList->childCount > 0) {
      All(NK_SELECT_ITEM, selectList, &selectItems, NK_SUBQUERY);
    }
    for (uint32_t i = 0; !failed && i < selectItems.Count(); ++i) {
      ParseNode *expr = selectItems.At(i)->child;
      if (expr == nullptr || expr->kind != NK_SCALAR_EXPR) return;
      if (!HoldsMarker(expr)) continue;
      if (i >= columns.Count()) return;
      if (!Add(&items, columns.At(i), 1)) return;
    }
    BuildProbe(tables, items);
    if (!failed) (void)QuerySpec(source);
  }

  void Build() {
    switch (probe->kind) {
      case STMT_SELECT: Select(); break;
      case STMT_UPDATE: Update(); break;
      case STMT_UPDATE_CURRENT: UpdatePositioned(); break;
      case STMT_DELETE: Delete(); break;
      case STMT_INSERT: Insert(); break;
      default: break;
    }
  }
};

void FreeProbes(ParamProbe *probe) {
  for (int32_t i = 0; i < probe->probeCount; ++i) heap_Free(probe->probes[i]);
  heap_Free(probe->probes);
  probe->probes = nullptr;
  probe->probeCount = 0;
  probe->itemTotal = 0;
  heap_Free(probe->valueMap);
  probe->valueMap = nullptr;
}

}  // namespace

void PD_Init(ParamProbe *probe, const char *placeholder) {
  if (probe == nullptr) return;
  *probe = ParamProbe{};
  probe->kind = -1;
  probe->placeholder = placeholder;
}

void PD_Free(ParamProbe *probe) {
  if (probe == nullptr) return;
  FreeProbes(probe);
  heap_Free(probe->text);
  heap_Free(probe->outText);
  heap_Free(probe->message);
  probe->text = probe->outText = probe->message = nullptr;
  SCR_TreeFree(&probe->root, SCR_NodeFreeTexts);
  probe->kind = -1;
  probe->flags = 0;
}

int PD_AnalyseSQL(ParamProbe *probe, const char *text) {
  if (probe == nullptr || text == nullptr) return ERR_GENERAL;
  PD_Free(probe);
  ScrParsed parsed{};
  const int rc = scr_ParseStatement(text, &parsed);
  probe->text = parsed.text;
  probe->outText = parsed.outText;
  probe->message = parsed.message;
  probe->root = parsed.root;
  probe->kind = parsed.kind;
  if (rc != 0) return rc;
  pd_BuildProbes(probe);
  return 0;
}

void pd_BuildProbes(ParamProbe *probe) {
  FreeProbes(probe);
  if (probe->root == nullptr) return;
  if (probe->placeholder == nullptr) probe->placeholder = "NULL";
  Builder builder{probe};
  builder.Build();
  if (builder.failed) FreeProbes(probe);
}

int PD_AgentBuild(const char *text, const char *placeholder, AgentProbeSet *out) {
  *out = AgentProbeSet{};
  auto *probe = static_cast<ParamProbe *>(heap_Malloc(sizeof(ParamProbe)));
  if (probe == nullptr) return ERR_NO_MEMORY;
  PD_Init(probe, placeholder);
  out->owner = probe;
  const int rc = PD_AnalyseSQL(probe, text);
  out->probes = probe->probes;
  out->probeCount = probe->probeCount;
  out->itemTotal = probe->itemTotal;
  out->valueMap = probe->valueMap;
  return rc;
}

void PD_AgentRelease(AgentProbeSet *set) {
  if (set == nullptr) return;
  auto *probe = static_cast<ParamProbe *>(set->owner);
  PD_Free(probe);
  heap_Free(probe);
  *set = AgentProbeSet{};
}
