// The scanner's companions: the search tree that interns token texts for one
// parse, the echo buffer of the statement scanned so far, the syntax-error
// handler, the memory input and the scanner's allocator. All state is
// process-wide and used only under the SQL-analyser mutex.
#include <cstring>

#include "scrs/sql_scan.h"
#include "util/heap.h"
#include "util/utalloc.h"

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
  BstNode **slot = &tree->root;
  while (*slot != nullptr) {
    const int c = tree->compare((*slot)->record, key);
    if (c == 0) return *slot;
    slot = c > 0 ? &(*slot)->left : &(*slot)->right;
  }
  auto *node = static_cast<BstNode *>(heap_Calloc(1, sizeof(BstNode)));
  if (node == nullptr) return nullptr;
  if (!tree->create(&node->record, key)) {
    heap_Free(node);
    return nullptr;
  }
  node->tree = tree;
  *slot = node;
  ++tree->count;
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

BstTree *g_symbols = nullptr;  // the current parse's table

// Exact bytes: 'abc' and 'ABC', "Abc" and "ABC" stay apart.
int SymbolCompare(const void *record, const void *key) {
  return strcmp(static_cast<const SymbolRec *>(record)->text, static_cast<const char *>(key));
}

int SymbolCreate(void **outRecord, const void *key) {
  auto *rec = static_cast<SymbolRec *>(heap_Calloc(1, sizeof(SymbolRec)));
  if (rec == nullptr) return 0;
  rec->text = heap_Strdup(static_cast<const char *>(key));
  if (rec->text == nullptr) {
    heap_Free(rec);
    return 0;
  }
  *outRecord = rec;
  return 1;
}

void SymbolDestroy(void *record) { heap_Free(static_cast<SymbolRec *>(record)->text); }

}  // namespace

int scsql_SymbolsInit() {
  scsql_SymbolsFree();
  g_symbols = bst_Create(SymbolCompare, SymbolCreate, SymbolDestroy);
  return g_symbols != nullptr ? 1 : 0;
}

void scsql_SymbolsFree() {
  bst_Free(g_symbols);
  g_symbols = nullptr;
}

SymbolRec *scsql_SymbolIntern(const char *text) {
  BstNode *node = bst_FindOrInsert(g_symbols, text);
  return node != nullptr ? static_cast<SymbolRec *>(node->record) : nullptr;
}

int32_t scsql_SymbolCount() { return g_symbols != nullptr ? g_symbols->count : 0; }

// --- Echo buffer -----------------------------------------------------------------

namespace {
char g_echo[kEchoSize];  // the statement scanned so far, NUL-terminated
size_t g_echoLength = 0; // bytes before the NUL

bool IsContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }
}  // namespace

void scsql_EchoReset() {
  g_echoLength = 0;
  g_echo[0] = '\0';
}

void scsql_EchoAppend(const char *text) {
  constexpr size_t kRoom = kEchoSize - 1;  // bytes before the NUL
  size_t n = strlen(text);
  if (n >= kRoom) {
    // One text longer than the whole buffer: its tail, from a lead byte.
    const char *tail = text + (n - kRoom);
    while (*tail != '\0' && IsContinuation(*tail)) ++tail;
    n = strlen(tail);
    memcpy(g_echo, tail, n + 1);
    g_echoLength = n;
    return;
  }
  if (g_echoLength + n > kRoom) {
    size_t drop = g_echoLength + n - kRoom;
    while (drop < g_echoLength && IsContinuation(g_echo[drop])) ++drop;
    memmove(g_echo, g_echo + drop, g_echoLength - drop);
    g_echoLength -= drop;
  }
  memcpy(g_echo + g_echoLength, text, n + 1);
  g_echoLength += n;
}

const char *scsql_EchoText() { return g_echo; }

// --- Syntax-error handler --------------------------------------------------------

ParseNode *scsql_root = nullptr;

namespace {
char *g_outText = nullptr;  // heap: echo + "^" of the last report
char *g_message = nullptr;  // heap: the last report's message
}  // namespace

void scsql_error(const char *message) {
  heap_Free(g_outText);
  heap_Free(g_message);
  g_outText = static_cast<char *>(heap_Malloc(g_echoLength + 2));
  if (g_outText != nullptr) {
    memcpy(g_outText, g_echo, g_echoLength);
    g_outText[g_echoLength] = '^';
    g_outText[g_echoLength + 1] = '\0';
  }
  g_message = heap_Strdup(message);
}

void scsql_TakeErrorTexts(char **outText, char **message) {
  *outText = g_outText;
  *message = g_message;
  g_outText = nullptr;
  g_message = nullptr;
}

// --- Memory input ----------------------------------------------------------------

namespace {
const char *g_inputStart = nullptr;  // the statement text
const char *g_inputPos = nullptr;    // next byte to hand to the scanner
const char *g_inputEnd = nullptr;    // after its last byte
}  // namespace

void scsql_SetInput(const char *text, size_t length) {
  g_inputStart = text;
  g_inputPos = text;
  g_inputEnd = text + length;
}

int SCR_ScannerInput(char *buffer, int size) {
  if (g_inputPos == nullptr || size <= 0) return 0;
  size_t n = static_cast<size_t>(g_inputEnd - g_inputPos);
  if (n > static_cast<size_t>(size)) n = static_cast<size_t>(size);
  memcpy(buffer, g_inputPos, n);
  g_inputPos += n;
  return static_cast<int>(n);
}

// --- Scanner allocation and fatal errors -----------------------------------------

void *scsql_alloc(size_t size) { return heap_Malloc(size); }
void *scsql_realloc(void *block, size_t size) { return heap_Realloc(block, size); }
void scsql_free(void *block) { heap_Free(block); }

void scsql_Fatal(const char *message) {
  fprintf(stderr, "%s\n", message);
  fflush(stderr);
  sys_FatalExit(2);
}
