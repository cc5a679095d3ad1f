// Regeneration of parse-tree texts. It rides on the iterative pre-order walk
// of parse_tree.cpp and finishes each inner node as soon as its last child is
// finished, with two process-wide stacks guarded by the regeneration lock:
// the value stack (finished nodes waiting for their parent, in walk order)
// and the parent stack (inner nodes with unfinished children, innermost
// last). A push onto a full stack, or a text that cannot be allocated, ends
// the regeneration with 0 instead of dropping a part of the statement.
#include "scrs/sql_regen.h"

#include <atomic>

#include "platform/plat_sync.h"
#include "scrs/parse_tree.h"
#include "scrs/sqlt.h"
#include "util/heap.h"
#include "util/mpl.h"

namespace {

constinit PlatLock g_regenLock = PLAT_LOCK_INITIALIZER;
std::atomic<uint32_t> g_capacity{SCR_REGEN_STACK_CAPACITY};

// The running regeneration's state; touched only under g_regenLock.
NodeStack *g_values = nullptr;
NodeStack *g_parents = nullptr;
bool g_failed = false;

// No production builds more than six children.
constexpr int32_t kMaxArgs = 10;

// Expands node's template with its children's texts (in child order, popped
// from the value stack) and stores the result as node's text. false when the
// stack does not hold them or the text cannot be copied.
bool FinishNode(ParseNode *node) {
  const int32_t count = node->childCount;
  if (count > kMaxArgs) return false;
  char *args[kMaxArgs] = {};
  for (int32_t i = count - 1; i >= 0; --i) {
    ParseNode *child = scr_StackPop(g_values);
    if (child == nullptr) return false;
    args[i] = child->text;
  }
  if (scr_StackPop(g_values) != node) return false;
  MemPool builder{};
  (void)SQLT_Expand(&builder, node->templ, args, static_cast<uint32_t>(count));
  char *text = heap_Strdup(static_cast<const char *>(mpl_Finish(&builder)));
  mpl_Free(&builder);
  if (text == nullptr) return false;
  heap_Free(node->text);
  node->text = text;
  return scr_StackPush(node, g_values) != 0;
}

// The walk callback: once per node in pre-order. After a failure every call
// answers 0, so the rest of the walk passes quickly.
int RegenerateNode(ParseNode *node, int32_t, void *) {
  if (g_failed) return 0;
  ParseNode *parent = scr_StackTop(g_parents);
  if (!scr_StackPush(node, g_values)) {
    g_failed = true;
    return 0;
  }
  if (node->childCount > 0) {
    // An inner node without a template cannot be regenerated.
    if (node->templ == nullptr || !scr_StackPush(node, g_parents)) {
      g_failed = true;
      return 0;
    }
    node->regenCount = 0;
    return 1;
  }
  if (parent == nullptr) return 1;
  ++parent->regenCount;
  while (parent != nullptr && parent->regenCount == parent->childCount) {
    if (!FinishNode(parent)) {
      g_failed = true;
      return 0;
    }
    (void)scr_StackPop(g_parents);
    parent = scr_StackTop(g_parents);
    if (parent != nullptr) ++parent->regenCount;
  }
  return 1;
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
  plat_LockEnter(&g_regenLock);
  const uint32_t capacity = g_capacity.load();
  g_values = scr_StackNew(capacity);
  g_parents = g_values != nullptr ? scr_StackNew(capacity) : nullptr;
  int rc = 0;
  if (g_parents != nullptr) {
    g_failed = false;
    // The walk covers the root's later siblings too; a root has none.
    const int walked = SCR_TreeVisit(root, RegenerateNode, 0, nullptr);
    rc = walked != 0 && !g_failed && scr_StackEmpty(g_parents) ? 1 : 0;
  }
  scr_StackFree(g_values);
  scr_StackFree(g_parents);
  g_values = g_parents = nullptr;
  plat_LockLeave(&g_regenLock);
  return rc;
}
