// Regeneration of parse-tree texts in one pass. The root's text is written
// once, front to back, by expanding each inner node's template in place: an
// argument reference writes the referenced child's own text right there, so
// no inner node's text is ever built as a separate copy. While writing, each
// node records where its text starts in the root's text and how long it is;
// an inner node's own text (scr_NodeText) is a copy of that range made when
// someone asks for it. A statement's text and the node records therefore
// grow linearly with the statement, however deeply its lists nest.
//
// All state lives in the call: regenerations of different trees on
// different threads run at once. A tree itself belongs to its caller.
#include "scrs/sql/sql_regen.h"

#include <atomic>
#include <cstring>

#include "scrs/sql/parse_tree.h"
#include "scrs/cursor/sc_int.h"
#include "scrs/sql/sql_scan.h"
#include "scrs/sql/sqlt.h"
#include "util/heap.h"
#include "util/mpl.h"

namespace {

std::atomic<uint32_t> g_capacity{SCR_REGEN_STACK_CAPACITY};

// No production builds more than six children.
constexpr int32_t kMaxArgs = 10;

constexpr uint8_t kControl = 0xFF;
constexpr uint8_t kArgument = 0x01;

// Whether templ holds a control sequence other than an argument reference
// (a conditional section): such a node is expanded through SQLT_Expand.
bool NeedsExpand(const uint8_t *templ) {
  for (const uint8_t *p = templ; *p != 0; ++p) {
    if (*p != kControl) continue;
    if (p[1] == 0) return false;
    if (p[1] != kArgument) return true;
    if (p[2] == 0) return false;
    p += 2;
  }
  return false;
}

ParseNode *NthChild(ParseNode *node, uint8_t n) {
  ParseNode *c = node->child;
  for (uint8_t i = 1; i < n && c != nullptr; ++i) c = c->sibling;
  return c;
}

// One inner node being written: where its template continues and how many
// child visits it has made (they count on the work stacks until it ends).
// Sixteen bytes: a long list keeps one frame per item open.
struct Frame {
  ParseNode *node;
  uint32_t offset;  // bytes of node->templ written so far (a template is a short static text)
  int32_t visits;
};
static_assert(sizeof(Frame) == 16, "Frame grew");

// The open inner nodes, innermost last, on the heap: a long list nests as
// deep as it is long.
struct Frames {
  Frame *items = nullptr;
  size_t depth = 0;
  size_t capacity = 0;
  Frames() = default;
  Frames(const Frames &) = delete;
  Frames &operator=(const Frames &) = delete;
  ~Frames() { heap_Free(items); }
  bool Push(const Frame &frame) {
    if (depth == capacity) {
      const size_t grown = capacity == 0 ? 64 : capacity * 2;
      auto *bigger = static_cast<Frame *>(heap_Realloc(items, grown * sizeof(Frame)));
      if (bigger == nullptr) return false;
      items = bigger;
      capacity = grown;
    }
    items[depth++] = frame;
    return true;
  }
};

// Writes node's text into out. With record set, every node written records
// its range (regenStart, regenLength) and is marked (regenCount 1), and the
// two work stacks of the earlier bottom-up scheme are counted so that a tree
// too deep for them is refused as before: the value stack holds each open
// node and the children it has finished, the parent stack each open inner
// node. false when a limit, a malformed node or memory stops it.
bool Emit(ParseNode *root, TextBuilder *out, bool record, uint32_t capacity);

// Expands a node whose template has conditional sections: its children's
// texts are written separately and handed to SQLT_Expand. Its descendants
// record no range.
bool EmitExpanded(ParseNode *node, TextBuilder *out) {
  const int32_t count = node->childCount;
  TextBuilder texts[kMaxArgs];
  char *args[kMaxArgs] = {};
  ParseNode *c = node->child;
  for (int32_t i = 0; i < count; ++i, c = c->sibling) {
    if (c == nullptr || !Emit(c, &texts[i], false, g_capacity.load())) return false;
    texts[i].AppendN("", 0);  // a text even when the child wrote nothing
    if (texts[i].failed) return false;
    args[i] = texts[i].text;
  }
  MemPool builder{};
  (void)SQLT_Expand(&builder, node->templ, args, static_cast<uint32_t>(count));
  out->Append(static_cast<const char *>(mpl_Finish(&builder)));
  mpl_Free(&builder);
  return !out->failed;
}

bool Emit(ParseNode *root, TextBuilder *out, bool record, uint32_t capacity) {
  Frames frames;
  size_t values = 0, parents = 0;  // the counted work stacks
  // Opens node: a leaf is written at once; an inner node gets a frame.
  // false on failure.
  // The length written so far as a node's 32-bit range; false past it.
  auto mark = [&](uint32_t *at) -> bool {
    if (out->length > UINT32_MAX) return false;
    *at = static_cast<uint32_t>(out->length);
    return true;
  };
  auto close = [&](ParseNode *node) -> bool {
    uint32_t end = 0;
    if (!mark(&end)) return false;
    node->regenLength = end - node->regenStart;
    return true;
  };
  auto open = [&](ParseNode *node) -> bool {
    if (values == capacity) return false;
    ++values;
    if (record) {
      if (!mark(&node->regenStart)) return false;
      node->regenCount = 1;
    }
    if (node->childCount <= 0) {
      if (node->text != nullptr) out->Append(node->text);
      if (record && !close(node)) return false;
      return !out->failed;
    }
    if (node->templ == nullptr || node->childCount > kMaxArgs || parents == capacity) return false;
    ++parents;
    if (NeedsExpand(node->templ)) {
      if (!EmitExpanded(node, out)) return false;
      if (record && !close(node)) return false;
      --parents;
      return true;
    }
    return frames.Push(Frame{node, 0, 0});
  };
  bool ok = open(root);
  while (ok && frames.depth > 0) {
    Frame *f = &frames.items[frames.depth - 1];
    const uint8_t *p = f->node->templ + f->offset;
    const uint8_t *plain = p;
    while (*p != 0 && *p != kControl) ++p;
    out->AppendN(reinterpret_cast<const char *>(plain), static_cast<size_t>(p - plain));
    if (out->failed) {
      ok = false;
      break;
    }
    if (*p == kControl && p[1] == kArgument && p[2] != 0) {
      const uint8_t n = p[2];
      f->offset = static_cast<uint32_t>(p + 3 - f->node->templ);
      if (n > f->node->childCount) {
        out->Append("NULL");
        continue;
      }
      ParseNode *child = NthChild(f->node, n);
      if (child == nullptr) {
        ok = false;
        break;
      }
      ++f->visits;
      ok = open(child);
      continue;
    }
    // The end of the template (a control sequence cut off by the NUL ends it too).
    ParseNode *node = f->node;
    if (record && !close(node)) {
      ok = false;
      break;
    }
    values -= static_cast<size_t>(f->visits);
    --parents;
    --frames.depth;
  }
  return ok && !out->failed;
}

// Links every node of a tree into one list through its built field
// (SCR_TreeRegenerate's first walk): *user is the list's head. A finished
// tree's nodes have no other use for the field, and a list through the nodes
// themselves costs no memory however many nodes a long statement has.
int CollectNode(ParseNode *node, int32_t, void *user) {
  auto **head = static_cast<ParseNode **>(user);
  node->regenCount = 0;
  node->built = *head;
  *head = node;
  return 1;
}

// Takes the first node off the list of CollectNode, clearing its link.
ParseNode *NextCollected(ParseNode **head) {
  ParseNode *node = *head;
  *head = node->built;
  node->built = nullptr;
  return node;
}

}  // namespace

NodeStack *scr_StackNew(uint32_t capacity) {
  if (capacity == 0 || capacity > INT32_MAX / sizeof(ParseNode *)) return nullptr;
  auto *stack = static_cast<NodeStack *>(heap_Malloc(sizeof(NodeStack)));
  if (stack == nullptr) return nullptr;
  stack->items = static_cast<ParseNode **>(heap_Malloc(sizeof(ParseNode *) * capacity));
  if (stack->items == nullptr) {
    heap_Free(stack);
    return nullptr;
  }
  stack->capacity = static_cast<int32_t>(capacity);
  stack->top = -1;
  return stack;
}

void scr_StackFree(NodeStack *stack) {
  if (stack == nullptr) return;
  heap_Free(stack->items);
  heap_Free(stack);
}

int scr_StackPush(ParseNode *item, NodeStack *stack) {
  if (scr_StackFull(stack)) return 0;
  stack->items[++stack->top] = item;
  return 1;
}

ParseNode *scr_StackPop(NodeStack *stack) {
  if (scr_StackEmpty(stack)) return nullptr;
  return stack->items[stack->top--];
}

ParseNode *scr_StackTop(const NodeStack *stack) {
  if (scr_StackEmpty(stack)) return nullptr;
  return stack->items[stack->top];
}

int scr_StackEmpty(const NodeStack *stack) { return stack->top == -1 ? 1 : 0; }
int scr_StackFull(const NodeStack *stack) { return stack->top + 1 == stack->capacity ? 1 : 0; }

void scr_RegenSetCapacity(uint32_t capacity) {
  g_capacity.store(capacity == 0 ? SCR_REGEN_STACK_CAPACITY : capacity);
}

int SCR_TreeRegenerate(ParseNode *root) {
  if (root == nullptr) return 0;
  // A tree that is one leaf keeps its text.
  if (root->childCount <= 0) {
    root->regenBase = nullptr;
    return 1;
  }
  // Every node, so that each can be settled afterwards without a walk that
  // might fail half-way. Nothing has changed when this fails (the walk's
  // stack could not grow): the nodes linked so far are unlinked again.
  ParseNode *nodes = nullptr;
  if (SCR_TreeVisitSubtree(root, CollectNode, 0, &nodes) == 0) {
    while (nodes != nullptr) (void)NextCollected(&nodes);
    return 0;
  }
  TextBuilder out;
  char *text = Emit(root, &out, true, g_capacity.load()) ? out.Take() : nullptr;
  // Inner nodes' own texts were copies of the earlier root text: dropped.
  // Written nodes point at the new text; after a failure none does, and the
  // root keeps its earlier text.
  while (nodes != nullptr) {
    ParseNode *node = NextCollected(&nodes);
    if (node->childCount > 0 && node != root) scr_NodeSetText(node, nullptr);
    node->regenBase = text != nullptr && node->regenCount != 0 ? text : nullptr;
  }
  if (text == nullptr) return 0;
  scr_NodeSetText(root, text);
  return 1;
}

const char *scr_NodeText(ParseNode *node) {
  if (node == nullptr) return nullptr;
  if (node->text != nullptr) return node->text;
  if (node->childCount <= 0) return nullptr;
  char *text = nullptr;
  if (node->regenBase != nullptr) {
    text = static_cast<char *>(heap_Malloc(node->regenLength + 1));
    if (text == nullptr) return nullptr;
    memcpy(text, node->regenBase + node->regenStart, node->regenLength);
    text[node->regenLength] = '\0';
  } else {
    // Not written in the root's text (a template that skips it): written now.
    TextBuilder out;
    if (!Emit(node, &out, false, g_capacity.load())) return nullptr;
    text = out.Take();
    if (text == nullptr) return nullptr;
  }
  node->text = text;
  return text;
}
