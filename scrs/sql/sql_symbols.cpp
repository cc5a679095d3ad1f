// The scanner's companions: the search tree that interns token texts for one
// parse, the echo buffer of the statement scanned so far, the syntax-error
// handler, the memory input and the scanner's allocator. All state is
// in the parse's ScrParse.
#include <cstddef>
#include <cstring>

#include "scrs/sql/sql_scan.h"
#include "util/heap.h"

// --- Search tree -----------------------------------------------------------------

BstTree *bst_Create(BstCompare compare, BstCreate create, BstDestroy destroy) {
  if (compare == nullptr || create == nullptr || destroy == nullptr) return nullptr;
  auto *tree = static_cast<BstTree *>(heap_Calloc(1, sizeof(BstTree)));
  if (tree == nullptr) return nullptr;
  tree->compare = compare;
  tree->create = create;
  tree->destroy = destroy;
  return tree;
}

BstNode *bst_FindOrInsert(BstTree *tree, const void *key) {
  if (tree == nullptr) return nullptr;
  // The slots passed on the way down, to rotate the new node up again. When
  // they cannot be kept the node simply stays a leaf.
  ScrHeapStack<BstNode *> path;
  bool havePath = true;
  BstNode **slot = &tree->root;
  while (*slot != nullptr) {
    const int c = tree->compare((*slot)->record, key);
    if (c == 0) return *slot;
    if (havePath) havePath = path.Push(slot);
    slot = c > 0 ? &(*slot)->left : &(*slot)->right;
  }
  auto *node = static_cast<BstNode *>(heap_Calloc(1, sizeof(BstNode)));
  if (node == nullptr) return nullptr;
  if (!tree->create(&node->record, key)) {
    heap_Free(node);
    return nullptr;
  }
  // xorshift32: deterministic, different for every node.
  uint32_t x = tree->seed != 0 ? tree->seed : 0x9E3779B9u;
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  tree->seed = x;
  node->priority = x;
  node->tree = tree;
  *slot = node;
  ++tree->count;
  while (havePath && path.depth > 0) {
    BstNode **parentSlot = path.Pop();
    BstNode *parent = *parentSlot;
    if (parent->priority >= node->priority) break;
    if (parent->left == node) {
      parent->left = node->right;
      node->right = parent;
    } else {
      parent->right = node->left;
      node->left = parent;
    }
    *parentSlot = node;
  }
  return node;
}

BstNode *bst_Find(BstTree *tree, const void *key) {
  BstNode *node = tree != nullptr ? tree->root : nullptr;
  while (node != nullptr) {
    const int c = tree->compare(node->record, key);
    if (c == 0) return node;
    node = c > 0 ? node->left : node->right;
  }
  return nullptr;
}

int bst_Walk(BstTree *tree, void (*callback)(void *record, void *user), void *user) {
  if (tree == nullptr || callback == nullptr) return 1;
  // In order with an explicit stack: a chain of increasing keys is as deep as
  // it is long.
  ScrHeapStack<BstNode> stack;
  BstNode *node = tree->root;
  while (node != nullptr || stack.depth > 0) {
    if (node != nullptr) {
      if (!stack.Push(node)) return 0;
      node = node->left;
      continue;
    }
    node = stack.Pop();
    callback(node->record, user);
    node = node->right;
  }
  return 1;
}

void bst_Free(BstTree *tree) {
  if (tree == nullptr) return;
  ScrFreeBinaryTree(tree->root, &BstNode::left, &BstNode::right, [tree](BstNode *node) {
    tree->destroy(node->record);
    heap_Free(node->record);
    heap_Free(node);
  });
  heap_Free(tree);
}

// --- Interning table -------------------------------------------------------------

namespace {

// Exact bytes: 'abc' and 'ABC', "Abc" and "ABC" stay apart.
int SymbolCompare(const void *record, const void *key) {
  return strcmp(static_cast<const SymbolRec *>(record)->text, static_cast<const char *>(key));
}

// The record and its text in one block: the text follows the record.
int SymbolCreate(void **outRecord, const void *key) {
  const size_t n = strlen(static_cast<const char *>(key)) + 1;
  auto *rec = static_cast<SymbolRec *>(heap_Malloc(sizeof(SymbolRec) + n));
  if (rec == nullptr) return 0;
  rec->text = reinterpret_cast<char *>(rec + 1);
  memcpy(rec->text, key, n);
  *outRecord = rec;
  return 1;
}

// The text goes with its record's block.
void SymbolDestroy(void *) {}

}  // namespace

int scsql_SymbolsInit(ScrParse *parse) {
  scsql_SymbolsFree(parse);
  parse->symbols = bst_Create(SymbolCompare, SymbolCreate, SymbolDestroy);
  return parse->symbols != nullptr ? 1 : 0;
}

void scsql_SymbolsFree(ScrParse *parse) {
  bst_Free(parse->symbols);
  parse->symbols = nullptr;
}

SymbolRec *scsql_SymbolIntern(ScrParse *parse, const char *text) {
  BstNode *node = bst_FindOrInsert(parse->symbols, text);
  return node != nullptr ? static_cast<SymbolRec *>(node->record) : nullptr;
}

int32_t scsql_SymbolCount(const ScrParse *parse) { return parse->symbols != nullptr ? parse->symbols->count : 0; }

// --- Echo buffer -----------------------------------------------------------------

namespace {
bool IsContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }
}  // namespace

void scsql_EchoReset(ScrParse *parse) {
  parse->echoStart = 0;
  parse->echoLength = 0;
  parse->echo[0] = '\0';
}

void scsql_EchoAppend(ScrParse *parse, const char *text) {
  constexpr size_t kRoom = kEchoSize - 1;  // bytes of text kept before the NUL
  size_t n = strlen(text);
  if (n >= kRoom) {
    // One text longer than the whole echo: its tail, from a lead byte.
    const char *tail = text + (n - kRoom);
    while (*tail != '\0' && IsContinuation(*tail)) ++tail;
    n = strlen(tail);
    memcpy(parse->echo, tail, n + 1);
    parse->echoStart = 0;
    parse->echoLength = n;
    return;
  }
  if (parse->echoLength + n > kRoom) {
    // The oldest bytes go: only the start moves.
    const char *echo = parse->echo + parse->echoStart;
    size_t drop = parse->echoLength + n - kRoom;
    while (drop < parse->echoLength && IsContinuation(echo[drop])) ++drop;
    parse->echoStart += drop;
    parse->echoLength -= drop;
  }
  if (parse->echoStart + parse->echoLength + n + 1 > kEchoStorage) {
    // No room behind the text: the kept bytes move to the front.
    memmove(parse->echo, parse->echo + parse->echoStart, parse->echoLength);
    parse->echoStart = 0;
  }
  memcpy(parse->echo + parse->echoStart + parse->echoLength, text, n + 1);
  parse->echoLength += n;
}

const char *scsql_EchoText(const ScrParse *parse) { return parse->echo + parse->echoStart; }

// --- Syntax-error handler --------------------------------------------------------

void scsql_error(ScrParse *parse, const char *message) {
  heap_Free(parse->outText);
  heap_Free(parse->message);
  parse->outText = static_cast<char *>(heap_Malloc(parse->echoLength + 2));
  if (parse->outText != nullptr) {
    memcpy(parse->outText, parse->echo + parse->echoStart, parse->echoLength);
    parse->outText[parse->echoLength] = '^';
    parse->outText[parse->echoLength + 1] = '\0';
  }
  parse->message = heap_Strdup(message);
}

// --- Memory input ----------------------------------------------------------------

int SCR_ScannerInput(ScrParse *parse, char *buffer, int size) {
  if (parse->inputPos == nullptr || size <= 0) return 0;
  size_t n = static_cast<size_t>(parse->inputEnd - parse->inputPos);
  if (n > static_cast<size_t>(size)) n = static_cast<size_t>(size);
  memcpy(buffer, parse->inputPos, n);
  parse->inputPos += n;
  return static_cast<int>(n);
}

// --- Scanner allocation -------------------------------------------------------------

namespace {
// The header in front of each scanner block: the links of the calling
// thread's list. Its size keeps the block behind it aligned as malloc's.
struct alignas(std::max_align_t) ScanBlock {
  ScanBlock *prev;
  ScanBlock *next;
};
// The blocks of the thread's scanner (one scanner per thread, see
// scsql_ParseBegin), newest first.
thread_local ScanBlock *t_scanBlocks = nullptr;

void Link(ScanBlock *b) {
  b->prev = nullptr;
  b->next = t_scanBlocks;
  if (t_scanBlocks != nullptr) t_scanBlocks->prev = b;
  t_scanBlocks = b;
}

void Unlink(ScanBlock *b) {
  if (b->prev != nullptr) {
    b->prev->next = b->next;
  } else {
    t_scanBlocks = b->next;
  }
  if (b->next != nullptr) b->next->prev = b->prev;
}

ScanBlock *HeaderOf(void *block) { return static_cast<ScanBlock *>(block) - 1; }
}  // namespace

void *scsql_alloc(size_t size, void *) {
  auto *b = static_cast<ScanBlock *>(heap_Malloc(sizeof(ScanBlock) + size));
  if (b == nullptr) return nullptr;
  Link(b);
  return b + 1;
}

void *scsql_realloc(void *block, size_t size, void *scanner) {
  if (block == nullptr) return scsql_alloc(size, scanner);
  ScanBlock *old = HeaderOf(block);
  Unlink(old);
  auto *b = static_cast<ScanBlock *>(heap_Realloc(old, sizeof(ScanBlock) + size));
  if (b == nullptr) {
    Link(old);  // still the scanner's, even when flex lets go of it
    return nullptr;
  }
  Link(b);
  return b + 1;
}

void scsql_free(void *block, void *) {
  if (block == nullptr) return;
  ScanBlock *b = HeaderOf(block);
  Unlink(b);
  heap_Free(b);
}

void scsql_FreeScannerBlocks() {
  while (t_scanBlocks != nullptr) {
    ScanBlock *next = t_scanBlocks->next;
    heap_Free(t_scanBlocks);
    t_scanBlocks = next;
  }
}
