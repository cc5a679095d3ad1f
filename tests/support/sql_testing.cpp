/*
 * Turns the SQL scanner's and parser's results into plain strings that a test can compare.
 * sqlt_TreeText renders children first and feeds their texts to sqlt_ExpandText, which fills the
 * parent's template; sqlt_LexText and sqlt_KindPath list tokens and node kinds, separated by
 * blanks.
 */
#include "tests/support/sql_testing.h"

#include <memory>
#include <vector>

#include "scrs/sql/parse_tree.h"
#include "scrs/sql/sql_scan.h"
#include "scrs/sql/sqlt.h"
#include "util/mpl.h"

// When scsql_ParseBegin fails, the result is "" and *symbols stays as the caller set it.
std::string sqlt_LexText(const char *text, int *symbols) {
  std::string out;
  auto parse = std::make_unique<ScrParse>();
  if (scsql_ParseBegin(parse.get(), text, std::char_traits<char>::length(text))) {
    for (int token = scsql_NextToken(parse.get()); token != 0; token = scsql_NextToken(parse.get())) {
      if (!out.empty()) out += ' ';
      // Single characters by their code: ';' is one no production takes.
      out += token < 256 ? std::string("'") + static_cast<char>(token) + "'" : scsql_TokenName(token);
      if (parse->tokenText != nullptr) out += std::string("(") + parse->tokenText + ")";
    }
    if (symbols != nullptr) *symbols = scsql_SymbolCount(parse.get());
  }
  // Runs after a failed begin too; outText and message are freed separately.
  scsql_ParseEnd(parse.get());
  heap_Free(parse->outText);
  heap_Free(parse->message);
  return out;
}

std::string sqlt_ExpandText(const uint8_t *templ, std::vector<std::string> args) {
  std::vector<char *> argv;
  for (std::string &a : args) argv.push_back(a.data());
  MemPool pool{};
  SQLT_Expand(&pool, templ, argv.data(), static_cast<uint32_t>(argv.size()));
  // Copied into a string first, because mpl_Free takes the pool's memory away.
  std::string out = static_cast<const char *>(mpl_Finish(&pool));
  mpl_Free(&pool);
  return out;
}

std::string sqlt_TreeText(const ParseNode *node) {
  if (node == nullptr) return "";
  if (node->templ == nullptr) return node->text;
  std::vector<std::string> texts;
  for (const ParseNode *c = node->child; c != nullptr; c = c->sibling) texts.push_back(sqlt_TreeText(c));
  return sqlt_ExpandText(node->templ, std::move(texts));
}

std::string sqlt_KindPath(const ParseNode *node) {
  std::string out;
  std::vector<const ParseNode *> stack;
  if (node != nullptr) stack.push_back(node);
  while (!stack.empty()) {
    const ParseNode *n = stack.back();
    stack.pop_back();
    if (!out.empty()) out += ' ';
    out += std::to_string(n->kind);
    std::vector<const ParseNode *> kids;
    for (const ParseNode *c = n->child; c != nullptr; c = c->sibling) kids.push_back(c);
    // Pushed in reverse so that the first child is popped first: node 1 with children 2 and 4,
    // where 2 has child 3, gives "1 2 3 4".
    for (auto it = kids.rbegin(); it != kids.rend(); ++it) stack.push_back(*it);
  }
  return out;
}
