// Parse-tree nodes: constructors, release, walks and searches, and the one
// parse that SQL analysis and parameter description share (scr_ParseText).
#include "scrs/sql/parse_tree.h"

#include <cstdarg>
#include <cstring>

#include "scrs/sql/sql_scan.h"
#include "util/dynarr.h"
#include "util/heap.h"

char scr_NoText[1] = {'\0'};

namespace {

ParseNode *NewNode(int32_t kind, const char *text) {
  auto *node = static_cast<ParseNode *>(heap_Calloc(1, sizeof(ParseNode)));
  if (node == nullptr) return nullptr;
  node->text = text != nullptr ? heap_Strdup(text) : scr_NoText;
  if (node->text == nullptr) {
    heap_Free(node);
    return nullptr;
  }
  node->kind = kind;
  return node;
}

void FreeNode(ParseNode *node) {
  SCR_NodeFreeTexts(node);
  heap_Free(node);
}

// Pre-order from node over node's subtree and its later siblings; visit(n)
// answers non-zero to go into n's children and on to n's later siblings.
template <typename Visit>
int Walk(ParseNode *node, Visit visit) {
  if (node == nullptr) return 1;
  ScrHeapStack<ParseNode> stack;
  if (!stack.Push(node)) return 0;
  while (stack.depth > 0) {
    ParseNode *n = stack.Pop();
    if (visit(n) == 0) continue;
    // Sibling below child: the whole subtree comes before the next sibling.
    if (n->sibling != nullptr && !stack.Push(n->sibling)) return 0;
    if (n->child != nullptr && !stack.Push(n->child)) return 0;
  }
  return 1;
}

}  // namespace

// --- Constructors ----------------------------------------------------------------

ParseNode *SCR_NodeNew(int32_t kind, const char *text) {
  if (text == nullptr) return nullptr;
  return NewNode(kind, text);
}

ParseNode *SCR_NodeNewList(int32_t kind, const uint8_t *templ, int32_t count, ...) {
  if (templ == nullptr) return nullptr;
  ParseNode *node = NewNode(kind, nullptr);
  if (node == nullptr) return nullptr;
  node->templ = templ;
  node->childCount = count;
  va_list args;
  va_start(args, count);
  ParseNode **link = &node->child;
  for (int32_t i = 0; i < count; ++i) {
    ParseNode *child = va_arg(args, ParseNode *);
    *link = child;
    link = &child->sibling;
  }
  va_end(args);
  return node;
}

ParseNode *SCR_NodeNewUnary(int32_t kind, const uint8_t *templ, ParseNode *child) {
  return SCR_NodeNewList(kind, templ, 1, child);
}

void SCR_NodeFreeTexts(ParseNode *node) {
  if (node == nullptr) return;
  scr_NodeSetText(node, nullptr);
  scr_NodeSetTemplate(node, nullptr);
}

void scr_NodeSetText(ParseNode *node, char *text) {
  if (node->text != scr_NoText) heap_Free(node->text);
  node->text = text;
}

void scr_NodeSetTemplate(ParseNode *node, uint8_t *templ) {
  if (node->templOwned != 0) heap_Free(const_cast<uint8_t *>(node->templ));
  node->templ = templ;
  node->templOwned = templ != nullptr ? 1 : 0;
}

void scr_NodeDiscard(ScrParse *parse, ParseNode *node) {
  for (ParseNode **link = &parse->built; *link != nullptr; link = &(*link)->built) {
    if (*link == node) {
      *link = node->built;
      break;
    }
  }
  FreeNode(node);
}

// --- Release -----------------------------------------------------------------------

void SCR_TreeFree(ParseNode **slot, ParseNodeDestructor destructor) {
  if (slot == nullptr) return;
  // The child/sibling links form a binary tree (child left, sibling right),
  // freed without a stack whatever its depth.
  ScrFreeBinaryTree(*slot, &ParseNode::child, &ParseNode::sibling, [destructor](ParseNode *node) {
    if (destructor != nullptr) destructor(node);
    heap_Free(node);
  });
  *slot = nullptr;
}

// --- Walks -------------------------------------------------------------------------

int SCR_TreeVisit(ParseNode *node, ParseVisitor callback, int32_t kind, void *user) {
  return Walk(node, [&](ParseNode *n) { return callback(n, kind, user); });
}

int SCR_TreeVisit2(ParseNode *node, ParseVisitor2 callback, int32_t kind, int32_t stopKind, void *user) {
  return Walk(node, [&](ParseNode *n) { return callback(n, kind, stopKind, user); });
}

int SCR_TreeVisitSubtree(ParseNode *node, ParseVisitor callback, int32_t kind, void *user) {
  if (node == nullptr || callback(node, kind, user) == 0) return 1;
  return SCR_TreeVisit(node->child, callback, kind, user);
}

// --- Callbacks and searches ----------------------------------------------------------

int scr_FindKindCb(ParseNode *node, int32_t kind, void *found) {
  auto **slot = static_cast<ParseNode **>(found);
  if (*slot != nullptr) return 0;
  if (node->kind != kind) return 1;
  *slot = node;
  return 0;
}

int scr_FindKindStopCb(ParseNode *node, int32_t kind, int32_t stopKind, void *found) {
  auto **slot = static_cast<ParseNode **>(found);
  if (*slot != nullptr) return 0;
  if (node->kind == stopKind) return 0;
  return scr_FindKindCb(node, kind, found);
}

int scr_CollectKindCb(ParseNode *node, int32_t kind, void *out) {
  if (node->kind != kind) return 1;
  return arr_Append(static_cast<DynArray *>(out), &node) ? 1 : 0;
}

int scr_CollectKindStopCb(ParseNode *node, int32_t kind, int32_t stopKind, void *out) {
  if (node->kind == stopKind) return 0;
  return scr_CollectKindCb(node, kind, out);
}

void scr_CollectKind(int32_t kind, ParseNode *node, DynArray *out) {
  if (node == nullptr || out == nullptr) return;
  (void)SCR_TreeVisit(node->child, scr_CollectKindCb, kind, out);
}

ParseNode *scr_FindKindIn(int32_t kind, ParseNode **cursor) {
  if (cursor == nullptr) return nullptr;
  ParseNode *found = nullptr;
  (void)SCR_TreeVisit(*cursor, scr_FindKindCb, kind, &found);
  *cursor = found;
  return found;
}

// --- Parsing ---------------------------------------------------------------------------

int scr_ParseText(const char *text, ParseNode **root, char **outText, char **message) {
  *root = nullptr;
  *outText = nullptr;
  *message = nullptr;
  // About 40 KB, most of it the echo: on the heap, not on the caller's stack.
  auto *parse = static_cast<ScrParse *>(heap_Calloc(1, sizeof(ScrParse)));
  if (parse == nullptr) return 2;
  int rc = 2;
  if (!scsql_ParseBegin(parse, text, strlen(text))) {
    scsql_error(parse, "memory exhausted");
  } else {
    rc = scsql_parse(parse);
  }
  if (const ScrScanFailure failure = scsql_ScanFailureKind(parse); failure != SCAN_OK) {
    // The parser stopped at the scanner's error token without a report of
    // its own: the report is the scanner's.
    scsql_error(parse, parse->scanFailure);
    rc = failure == SCAN_NO_MEMORY ? 3 : 4;
  }
  scsql_ParseEnd(parse);
  if (rc == 0) {
    *root = parse->root;
    for (ParseNode *n = parse->built; n != nullptr;) {
      ParseNode *next = n->built;
      n->built = nullptr;
      n = next;
    }
  } else {
    // Freed one by one, not as trees: a child may already hang under a
    // parent that is itself on the list.
    while (parse->built != nullptr) {
      ParseNode *next = parse->built->built;
      FreeNode(parse->built);
      parse->built = next;
    }
  }
  *outText = parse->outText;
  *message = parse->message;
  heap_Free(parse);
  return rc;
}
