// SQL analysis: the parse of a statement into an SqlAnalysis, its clause
// flags, and the readers and marks of its tree.
#include "scrs/sql_analysis.h"

#include "scrs/parse_tree.h"
#include "util/heap.h"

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
