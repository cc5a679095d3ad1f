/* The SQL analyser's grammar: one statement (SELECT, searched and positioned
 * UPDATE and DELETE, INSERT; any other statement and a procedure-call escape
 * by their first token only) into a ParseNode tree whose inner nodes carry
 * the templates their text is regenerated from (argument n = child n).
 *
 * Results of scsql_parse: 0 accepted, 1 syntax error ("syntax error"), 2 out
 * of memory ("memory exhausted"): the parser's stack reached its limit, a
 * node constructor gave null, or a valued token came without its interned
 * text. The nodes of a failed parse are freed by scr_ParseText from the
 * parse's list of every node the actions made (scsql_Record), so no
 * %destructor is declared and the symbol destructor stays empty.
 *
 * Conflicts: 4 shift/reduce (resolved by shifting; an ORDER BY goes to the
 * nearest construct before it that can end with one) and 19 reduce/reduce,
 * all between "comparison_predicate: scalar_expr comparison_op subquery" and
 * "primary: subquery", resolved for the earlier production so that a
 * comparison keeps its subquery as its direct third child. bison runs with
 * those warnings off; a script test pins both counts.
 *
 * The parser is pure: its state is on the stack of scsql_parse and in the
 * parse's ScrParse, so parses on different threads run at once.
 */
%define api.pure full
%define api.prefix {scsql_}
%define api.token.prefix {T_}
%token-table

%code requires {
struct ParseNode;
struct ScrParse;
}

%parse-param {ScrParse *parse}
%lex-param {ScrParse *parse}

%code top {
#include <cstdint>

#include "scrs/sql/parse_tree.h"
#include "scrs/sql/sql_scan.h"
#include "util/heap.h"

// The parser's own stacks grow on the heap wrappers, so an injected failure
// reaches them too.
#define YYMALLOC heap_Malloc
#define YYFREE heap_Free
}

%code {
namespace {

// Template argument references: FF 01 n.
#define A1 "\xFF\x01\x01"
#define A2 "\xFF\x01\x02"
#define A3 "\xFF\x01\x03"
#define A4 "\xFF\x01\x04"
#define A5 "\xFF\x01\x05"
#define A6 "\xFF\x01\x06"

const uint8_t *Tpl(const char *text) { return reinterpret_cast<const uint8_t *>(text); }

}  // namespace

// Every node a production makes is recorded in the parse (scsql_Record), so
// that a failed parse can free them all.
#define NEWLEAF(kind, text) scsql_Record(parse, SCR_NodeNew((kind), (text)))
// $$ = expr, which must be a node; it becomes the last node built.
#define BUILD(expr)                     \
  do {                                  \
    ParseNode *built_ = (expr);         \
    if (built_ == nullptr) YYNOMEM;     \
    (yyval.node) = built_;              \
    parse->root = built_;               \
  } while (0)
// var = a leaf of kind with text (a token's interned text: null when interning failed).
#define LEAF(var, kind, text)                       \
  do {                                              \
    (var) = NEWLEAF((kind), (text));                \
    if ((var) == nullptr) YYNOMEM;                  \
  } while (0)
#define N1(kind, tpl, a) scsql_Record(parse, SCR_NodeNewList((kind), Tpl(tpl), 1, (a)))
#define N2(kind, tpl, a, b) scsql_Record(parse, SCR_NodeNewList((kind), Tpl(tpl), 2, (a), (b)))
#define N3(kind, tpl, a, b, c) scsql_Record(parse, SCR_NodeNewList((kind), Tpl(tpl), 3, (a), (b), (c)))
#define N4(kind, tpl, a, b, c, d) scsql_Record(parse, SCR_NodeNewList((kind), Tpl(tpl), 4, (a), (b), (c), (d)))
#define N5(kind, tpl, a, b, c, d, e) scsql_Record(parse, SCR_NodeNewList((kind), Tpl(tpl), 5, (a), (b), (c), (d), (e)))
#define N6(kind, tpl, a, b, c, d, e, f) scsql_Record(parse, SCR_NodeNewList((kind), Tpl(tpl), 6, (a), (b), (c), (d), (e), (f)))
}

%union {
  char *text;       /* a valued token's interned text */
  ParseNode *node;  /* a nonterminal's node */
}

%token <text> IDENTIFIER STRING_LITERAL INTEGER_LITERAL DECIMAL_LITERAL FLOAT_LITERAL HEX_LITERAL
%token <text> COMPARISON_OP OLD_OUTER_JOIN_OP SET_FUNCTION ESCAPE_SPEC DATE_SPEC TIME_SPEC TIMESTAMP_SPEC
%token CAST CONCAT_OP PARAMETER_MARKER OTHER_STATEMENT CALL_OPEN ESCAPE_OPEN ESCAPE_CLOSE VENDOR_OPEN VENDOR_CLOSE
%token UNEXPECTED
%token ALL AND ANY AS ASC BETWEEN BY CASE CURRENT DELETE DESC DISTINCT ELSE END EXISTS FN FROM FULL
%token GROUP HAVING IN INNER INSERT INTO IS JOIN LEFT LIKE NOT NULL OF OJ ON OR ORDER OUTER PERCENT
%token RIGHT SELECT SET THEN TIES TOP UNION UPDATE USER VALUES WHEN WHERE WITH

%left OR
%left AND
%precedence NOT

%type <node> statement dml_statement other_statement call_statement delete_positioned delete_searched
%type <node> insert_statement insert_source select_statement query_spec opt_set_quantifier opt_percent
%type <node> opt_with_ties select_options update_positioned assignment_list assignment update_searched
%type <node> opt_where select_list table_expression from_list from_item table_ref joined_or_derived join
%type <node> join_type inner_kw outer_side opt_outer where_clause opt_group_by column_list opt_having
%type <node> opt_order_by opt_union opt_insert_columns union_clause order_by_clause order_list order_item
%type <node> opt_sort_order search_condition predicate old_outer_join_predicate comparison_predicate
%type <node> between_predicate like_predicate opt_escape escape_spec null_predicate in_predicate value_list
%type <node> quantified_predicate quantifier exists_predicate subquery scalar_expr term factor primary opt_as
%type <node> select_item value like_pattern set_function_call literal table_name column_ref table_ident
%type <node> column_ident column_alias cursor_name parameter correlation_name integer comparison_op
%type <node> old_outer_join_op set_function_name datetime_literal date_literal time_literal timestamp_literal
%type <node> date_value time_value timestamp_value oj_escape function_escape function_call function_name
%type <node> function_args escape_open escape_close vendor_open vendor_close simple_case simple_when_list
%type <node> simple_when searched_case searched_when_list searched_when cast_expr data_type data_type_name

%start statement

%%

statement
  : dml_statement { $$ = $1; scsql_BeginInitial(parse); }
  | other_statement { $$ = $1; }
  | call_statement { $$ = $1; }
  ;
dml_statement
  : select_statement { $$ = $1; }
  | delete_positioned { $$ = $1; }
  | delete_searched { $$ = $1; }
  | insert_statement { $$ = $1; }
  | update_positioned { $$ = $1; }
  | update_searched { $$ = $1; }
  ;
other_statement
  : OTHER_STATEMENT { BUILD(NEWLEAF(STMT_OTHER, "")); }
  ;
call_statement
  : CALL_OPEN { BUILD(NEWLEAF(STMT_CALL, "")); }
  ;
delete_positioned
  : DELETE FROM table_name WHERE CURRENT OF cursor_name
      { BUILD(N2(STMT_DELETE_CURRENT, "DELETE FROM " A1 " WHERE CURRENT OF " A2, $3, $7)); }
  ;
delete_searched
  : DELETE FROM table_name opt_where { BUILD(N2(STMT_DELETE, "DELETE FROM " A1 " " A2, $3, $4)); }
  ;
insert_statement
  : INSERT INTO table_name opt_insert_columns insert_source
      { BUILD(N3(STMT_INSERT, "INSERT INTO " A1 " " A2 " " A3, $3, $4, $5)); }
  ;
insert_source
  : VALUES '(' value_list ')' { BUILD(N1(NK_INSERT_SOURCE, "VALUES ( " A1 " )", $3)); }
  | query_spec { BUILD(N1(NK_INSERT_SOURCE, A1, $1)); }
  ;
select_statement
  : query_spec opt_order_by { BUILD(N2(STMT_SELECT, A1 " " A2, $1, $2)); }
  ;
query_spec
  : SELECT select_options select_list table_expression
      { BUILD(N3(NK_QUERY_SPEC, "SELECT " A1 " " A2 " " A3, $2, $3, $4)); }
  ;
opt_set_quantifier
  : %empty { BUILD(NEWLEAF(NK_SET_QUANTIFIER, "")); }
  | ALL { BUILD(NEWLEAF(NK_SET_QUANTIFIER, "ALL")); }
  | DISTINCT { BUILD(NEWLEAF(NK_SET_QUANTIFIER, "DISTINCT")); }
  ;
opt_percent
  : %empty { BUILD(NEWLEAF(NK_SELECT_OPTIONS, "")); }
  | PERCENT { BUILD(NEWLEAF(NK_SELECT_OPTIONS, "PERCENT")); }
  ;
opt_with_ties
  : %empty { BUILD(NEWLEAF(NK_SELECT_OPTIONS, "")); }
  | WITH TIES { BUILD(NEWLEAF(NK_SELECT_OPTIONS, "WITH TIES")); }
  ;
select_options
  : opt_set_quantifier { BUILD(N1(NK_SELECT_OPTIONS, A1, $1)); }
  | opt_set_quantifier TOP integer opt_percent opt_with_ties
      { BUILD(N4(NK_SELECT_OPTIONS, A1 " TOP " A2 " " A3 " " A4, $1, $3, $4, $5)); }
  | opt_set_quantifier TOP integer ',' integer opt_percent opt_with_ties
      { BUILD(N5(NK_SELECT_OPTIONS, A1 " TOP " A2 "," A3 " " A4 " " A5, $1, $3, $5, $6, $7)); }
  | opt_set_quantifier TOP '(' scalar_expr ')' opt_percent opt_with_ties
      { BUILD(N4(NK_SELECT_OPTIONS, A1 " TOP (" A2 ") " A3 " " A4, $1, $4, $6, $7)); }
  | opt_set_quantifier TOP '(' scalar_expr ',' scalar_expr ')' opt_percent opt_with_ties
      { BUILD(N5(NK_SELECT_OPTIONS, A1 " TOP (" A2 ", " A3 ") " A4 " " A5, $1, $4, $6, $8, $9)); }
  ;
update_positioned
  : UPDATE table_name SET assignment_list WHERE CURRENT OF cursor_name
      { BUILD(N3(STMT_UPDATE_CURRENT, "UPDATE " A1 " SET " A2 " WHERE CURRENT OF " A3, $2, $4, $8)); }
  ;
assignment_list
  : assignment { BUILD(N1(NK_ASSIGNMENT_LIST, A1, $1)); }
  | assignment_list ',' assignment { BUILD(N2(NK_ASSIGNMENT_LIST, A1 ", " A2, $1, $3)); }
  ;
assignment
  : column_ident COMPARISON_OP scalar_expr
      { if ($2 == nullptr) YYNOMEM; BUILD(N2(NK_ASSIGNMENT, A1 " = " A2, $1, $3)); }
  | column_ident COMPARISON_OP NULL
      { if ($2 == nullptr) YYNOMEM; BUILD(N1(NK_ASSIGNMENT, A1 " = NULL", $1)); }
  ;
update_searched
  : UPDATE table_name FROM from_list SET assignment_list opt_where
      { BUILD(N4(STMT_UPDATE, "UPDATE " A1 " FROM " A2 " SET " A3 " " A4, $2, $4, $6, $7)); }
  | UPDATE table_name SET assignment_list FROM from_list opt_where
      { BUILD(N4(STMT_UPDATE, "UPDATE " A1 " SET " A2 " FROM " A3 " " A4, $2, $4, $6, $7)); }
  | UPDATE table_name SET assignment_list opt_where
      { BUILD(N3(STMT_UPDATE, "UPDATE " A1 " SET " A2 " " A3, $2, $4, $5)); }
  ;
opt_where
  : %empty { BUILD(NEWLEAF(NK_WHERE_PART, "")); }
  | where_clause { BUILD(N1(NK_WHERE_PART, A1, $1)); }
  ;
select_list
  : select_item { BUILD(N1(NK_SELECT_LIST, A1, $1)); }
  | select_list ',' select_item { BUILD(N2(NK_SELECT_LIST, A1 ", " A2, $1, $3)); }
  | '*' { BUILD(NEWLEAF(NK_SELECT_LIST, "*")); }
  ;
table_expression
  : opt_where opt_group_by opt_having opt_union opt_order_by
      { BUILD(N5(NK_TABLE_EXPRESSION, A1 " " A2 " " A3 " " A4 " " A5, $1, $2, $3, $4, $5)); }
  | FROM from_list opt_where opt_group_by opt_having opt_union opt_order_by
      { BUILD(N6(NK_TABLE_EXPRESSION, "FROM " A1 " " A2 " " A3 " " A4 " " A5 " " A6, $2, $3, $4, $5, $6, $7)); }
  ;
from_list
  : from_item { BUILD(N1(NK_FROM_LIST, A1, $1)); }
  | from_list ',' from_item { BUILD(N2(NK_FROM_LIST, A1 ", " A2, $1, $3)); }
  ;
from_item
  : table_ref { BUILD(N1(NK_FROM_ITEM, A1, $1)); }
  | oj_escape { BUILD(N1(NK_FROM_ITEM, A1, $1)); }
  | joined_or_derived { BUILD(N1(NK_FROM_ITEM, A1, $1)); }
  ;
table_ref
  : table_name { BUILD(N1(NK_TABLE_REF, A1, $1)); }
  | table_name opt_as correlation_name { BUILD(N3(NK_TABLE_REF, A1 " " A2 " " A3, $1, $2, $3)); }
  ;
joined_or_derived
  : join { BUILD(N1(NK_JOINED_TABLE, A1, $1)); }
  | '(' query_spec ')' opt_as correlation_name opt_order_by
      { BUILD(N4(NK_JOINED_TABLE, "( " A1 " ) " A2 " " A3 " " A4, $2, $4, $5, $6)); }
  | '(' joined_or_derived ')' { BUILD(N1(NK_JOINED_TABLE, "( " A1 " )", $2)); }
  ;
join
  : from_item join_type JOIN from_item ON search_condition
      { BUILD(N4(NK_JOIN, A1 " " A2 " JOIN " A3 " ON " A4, $1, $2, $4, $6)); }
  ;
join_type
  : inner_kw { BUILD(N1(NK_JOIN_TYPE, A1, $1)); }
  | outer_side opt_outer { BUILD(N2(NK_JOIN_TYPE, A1 " " A2, $1, $2)); }
  ;
inner_kw
  : INNER { BUILD(NEWLEAF(NK_INNER, "INNER")); }
  ;
outer_side
  : LEFT { BUILD(NEWLEAF(NK_OUTER_JOIN, "LEFT")); }
  | RIGHT { BUILD(NEWLEAF(NK_OUTER_JOIN, "RIGHT")); }
  | FULL { BUILD(NEWLEAF(NK_OUTER_JOIN, "FULL")); }
  ;
opt_outer
  : %empty { BUILD(NEWLEAF(NK_OUTER, "")); }
  | OUTER { BUILD(NEWLEAF(NK_OUTER, "OUTER")); }
  ;
where_clause
  : WHERE search_condition { BUILD(N1(NK_WHERE, "WHERE " A1, $2)); }
  ;
opt_group_by
  : %empty { BUILD(NEWLEAF(NK_GROUP_BY, "")); }
  | GROUP BY column_list { BUILD(N1(NK_GROUP_BY, "GROUP BY " A1, $3)); }
  ;
column_list
  : column_ref { BUILD(N1(NK_COLUMN_LIST, A1, $1)); }
  | column_list ',' column_ref { BUILD(N2(NK_COLUMN_LIST, A1 ", " A2, $1, $3)); }
  ;
opt_having
  : %empty { BUILD(NEWLEAF(NK_HAVING, "")); }
  | HAVING search_condition { BUILD(N1(NK_HAVING, "HAVING " A1, $2)); }
  ;
opt_order_by
  : %empty { BUILD(NEWLEAF(NK_ORDER_BY_PART, "")); }
  | order_by_clause { BUILD(N1(NK_ORDER_BY_PART, A1, $1)); }
  ;
opt_union
  : %empty { BUILD(NEWLEAF(NK_UNION_PART, "")); }
  | union_clause { BUILD(N1(NK_UNION_PART, A1, $1)); }
  ;
opt_insert_columns
  : %empty { BUILD(NEWLEAF(NK_INSERT_COLUMNS, "")); }
  | '(' column_list ')' { BUILD(N1(NK_INSERT_COLUMNS, "( " A1 " )", $2)); }
  ;
union_clause
  : UNION query_spec { BUILD(N1(NK_UNION, "UNION " A1, $2)); }
  | UNION ALL query_spec { BUILD(N1(NK_UNION, "UNION ALL " A1, $3)); }
  ;
order_by_clause
  : ORDER BY order_list { BUILD(N1(NK_ORDER_BY, "ORDER BY " A1, $3)); }
  ;
order_list
  : order_item { BUILD(N1(NK_ORDER_LIST, A1, $1)); }
  | order_list ',' order_item { BUILD(N2(NK_ORDER_LIST, A1 ", " A2, $1, $3)); }
  ;
order_item
  : integer opt_sort_order { BUILD(N2(NK_ORDER_ITEM, A1 " " A2, $1, $2)); }
  | column_ref opt_sort_order { BUILD(N2(NK_ORDER_ITEM, A1 " " A2, $1, $2)); }
  ;
opt_sort_order
  : %empty { BUILD(NEWLEAF(NK_SORT_ORDER, "")); }
  | ASC { BUILD(NEWLEAF(NK_SORT_ORDER, "ASC")); }
  | DESC { BUILD(NEWLEAF(NK_SORT_ORDER, "DESC")); }
  ;
search_condition
  : %empty { BUILD(NEWLEAF(NK_SEARCH_CONDITION, "")); }
  | search_condition OR search_condition { BUILD(N2(NK_SEARCH_CONDITION, A1 " OR " A2, $1, $3)); }
  | search_condition AND search_condition { BUILD(N2(NK_SEARCH_CONDITION, A1 " AND " A2, $1, $3)); }
  | NOT search_condition { BUILD(N1(NK_SEARCH_CONDITION, "NOT " A1, $2)); }
  | '(' search_condition ')' { BUILD(N1(NK_SEARCH_CONDITION, "( " A1 " )", $2)); }
  | predicate { BUILD(N1(NK_SEARCH_CONDITION, A1, $1)); }
  ;
predicate
  : comparison_predicate { BUILD(N1(NK_PREDICATE, A1, $1)); }
  | between_predicate { BUILD(N1(NK_PREDICATE, A1, $1)); }
  | like_predicate { BUILD(N1(NK_PREDICATE, A1, $1)); }
  | null_predicate { BUILD(N1(NK_PREDICATE, A1, $1)); }
  | in_predicate { BUILD(N1(NK_PREDICATE, A1, $1)); }
  | quantified_predicate { BUILD(N1(NK_PREDICATE, A1, $1)); }
  | exists_predicate { BUILD(N1(NK_PREDICATE, A1, $1)); }
  | old_outer_join_predicate { BUILD(N1(NK_PREDICATE, A1, $1)); }
  ;
old_outer_join_predicate
  : column_ref old_outer_join_op column_ref { BUILD(N3(NK_OLD_OUTER_JOIN, A1 " " A2 " " A3, $1, $2, $3)); }
  ;
comparison_predicate
  : scalar_expr comparison_op scalar_expr { BUILD(N3(NK_COMPARISON, A1 " " A2 " " A3, $1, $2, $3)); }
  | scalar_expr comparison_op subquery { BUILD(N3(NK_COMPARISON, A1 " " A2 " " A3, $1, $2, $3)); }
  ;
between_predicate
  : scalar_expr NOT BETWEEN scalar_expr AND scalar_expr
      { BUILD(N3(NK_BETWEEN, A1 " NOT BETWEEN " A2 " AND " A3, $1, $4, $6)); }
  | scalar_expr BETWEEN scalar_expr AND scalar_expr
      { BUILD(N3(NK_BETWEEN, A1 " BETWEEN " A2 " AND " A3, $1, $3, $5)); }
  ;
like_predicate
  : scalar_expr NOT LIKE like_pattern opt_escape { BUILD(N3(NK_LIKE, A1 " NOT LIKE " A2 " " A3, $1, $4, $5)); }
  | scalar_expr LIKE like_pattern opt_escape { BUILD(N3(NK_LIKE, A1 " LIKE " A2 " " A3, $1, $3, $4)); }
  ;
opt_escape
  : %empty { BUILD(NEWLEAF(NK_OPT_ESCAPE, "")); }
  | escape_spec { BUILD(N1(NK_OPT_ESCAPE, A1, $1)); }
  | vendor_open escape_spec vendor_close { BUILD(N3(NK_OPT_ESCAPE, A1 A2 " " A3, $1, $2, $3)); }
  | escape_open escape_spec escape_close { BUILD(N3(NK_OPT_ESCAPE, A1 A2 " " A3, $1, $2, $3)); }
  ;
escape_spec
  : ESCAPE_SPEC { BUILD(NEWLEAF(NK_ESCAPE_SPEC, $1)); }
  ;
null_predicate
  : column_ref IS NOT NULL { BUILD(N1(NK_NULL_TEST, A1 " IS NOT NULL", $1)); }
  | column_ref IS NULL { BUILD(N1(NK_NULL_TEST, A1 " IS NULL", $1)); }
  | value IS NOT NULL { BUILD(N1(NK_NULL_TEST, A1 " IS NOT NULL", $1)); }
  | value IS NULL { BUILD(N1(NK_NULL_TEST, A1 " IS NULL", $1)); }
  ;
in_predicate
  : scalar_expr NOT IN subquery { BUILD(N2(NK_IN, A1 " NOT IN " A2, $1, $4)); }
  | scalar_expr IN subquery { BUILD(N2(NK_IN, A1 " IN " A2, $1, $3)); }
  | scalar_expr NOT IN '(' value_list ')' { BUILD(N2(NK_IN, A1 " NOT IN ( " A2 " )", $1, $5)); }
  | scalar_expr IN '(' value_list ')' { BUILD(N2(NK_IN, A1 " IN ( " A2 " )", $1, $4)); }
  ;
value_list
  : value { BUILD(N1(NK_VALUE_LIST, A1, $1)); }
  | value_list ',' value { BUILD(N2(NK_VALUE_LIST, A1 ", " A2, $1, $3)); }
  ;
quantified_predicate
  : scalar_expr comparison_op quantifier subquery
      { BUILD(N4(NK_QUANTIFIED_COMPARISON, A1 " " A2 " " A3 " " A4, $1, $2, $3, $4)); }
  | scalar_expr comparison_op quantifier '(' parameter ')'
      { BUILD(N4(NK_QUANTIFIED_COMPARISON, A1 " " A2 " " A3 "(" A4 ")", $1, $2, $3, $5)); }
  ;
quantifier
  : ANY { BUILD(NEWLEAF(NK_QUANTIFIER, "ANY")); }
  | ALL { BUILD(NEWLEAF(NK_QUANTIFIER, "ALL")); }
  ;
exists_predicate
  : EXISTS subquery { BUILD(N1(NK_EXISTS, "EXISTS " A1, $2)); }
  ;
subquery
  : '(' SELECT opt_set_quantifier select_list FROM from_list opt_where opt_group_by opt_having ')'
      { BUILD(N6(NK_SUBQUERY, "( SELECT " A1 " " A2 " FROM " A3 " " A4 " " A5 " " A6 " )", $3, $4, $6, $7, $8, $9)); }
  ;
scalar_expr
  : term { BUILD(N1(NK_SCALAR_EXPR, A1, $1)); }
  | scalar_expr CONCAT_OP term { BUILD(N2(NK_SCALAR_EXPR, A1 " || " A2, $1, $3)); }
  | scalar_expr '+' term { BUILD(N2(NK_SCALAR_EXPR, A1 " + " A2, $1, $3)); }
  | scalar_expr '-' term { BUILD(N2(NK_SCALAR_EXPR, A1 " - " A2, $1, $3)); }
  | simple_case { BUILD(N1(NK_SCALAR_EXPR, A1, $1)); }
  | searched_case { BUILD(N1(NK_SCALAR_EXPR, A1, $1)); }
  ;
term
  : factor { BUILD(N1(NK_TERM, A1, $1)); }
  | term '*' factor { BUILD(N2(NK_TERM, A1 " * " A2, $1, $3)); }
  | term '/' factor { BUILD(N2(NK_TERM, A1 " / " A2, $1, $3)); }
  ;
factor
  : primary { BUILD(N1(NK_FACTOR, A1, $1)); }
  | '+' primary { BUILD(N1(NK_FACTOR, "+" A1, $2)); }
  | '-' primary { BUILD(N1(NK_FACTOR, "-" A1, $2)); }
  ;
primary
  : column_ref { BUILD(N1(NK_PRIMARY, A1, $1)); }
  | parameter { BUILD(N1(NK_PRIMARY, A1, $1)); }
  | literal { BUILD(N1(NK_PRIMARY, A1, $1)); }
  | function_escape { BUILD(N1(NK_PRIMARY, A1, $1)); }
  | function_call { BUILD(N1(NK_PRIMARY, A1, $1)); }
  | cast_expr { BUILD(N1(NK_PRIMARY, A1, $1)); }
  | set_function_call { BUILD(N1(NK_PRIMARY, A1, $1)); }
  | USER { BUILD(NEWLEAF(NK_PRIMARY, "USER")); }
  | subquery { BUILD(N1(NK_PRIMARY, A1, $1)); }
  | '(' scalar_expr ')' { BUILD(N1(NK_PRIMARY, "( " A1 " )", $2)); }
  ;
opt_as
  : %empty { BUILD(NEWLEAF(NK_OPT_AS, "")); }
  | AS { BUILD(NEWLEAF(NK_OPT_AS, "AS")); }
  ;
select_item
  : scalar_expr { BUILD(N1(NK_SELECT_ITEM, A1, $1)); }
  | scalar_expr opt_as column_alias { BUILD(N3(NK_SELECT_ITEM, A1 " " A2 " " A3, $1, $2, $3)); }
  | IDENTIFIER '.' '*'
      { ParseNode *t, *n;
        LEAF(t, NK_TABLE_IDENT, $1);
        n = N1(NK_TABLE_NAME, A1, t); if (n == nullptr) YYNOMEM;
        BUILD(N1(NK_SELECT_ITEM, A1 ".*", n)); }
  | IDENTIFIER '.' IDENTIFIER '.' '*'
      { ParseNode *o, *t, *n;
        LEAF(o, NK_OWNER, $1); LEAF(t, NK_TABLE_IDENT, $3);
        n = N2(NK_TABLE_NAME, A1 "." A2, o, t); if (n == nullptr) YYNOMEM;
        BUILD(N1(NK_SELECT_ITEM, A1 ".*", n)); }
  | IDENTIFIER '.' IDENTIFIER '.' IDENTIFIER '.' '*'
      { ParseNode *q, *o, *t, *n;
        LEAF(q, NK_QUALIFIER, $1); LEAF(o, NK_OWNER, $3); LEAF(t, NK_TABLE_IDENT, $5);
        n = N3(NK_TABLE_NAME, A1 "." A2 "." A3, q, o, t); if (n == nullptr) YYNOMEM;
        BUILD(N1(NK_SELECT_ITEM, A1 ".*", n)); }
  | IDENTIFIER '.' '.' IDENTIFIER '.' '*'
      { ParseNode *q, *t, *n;
        LEAF(q, NK_QUALIFIER, $1); LEAF(t, NK_TABLE_IDENT, $4);
        n = N2(NK_TABLE_NAME, A1 ".." A2, q, t); if (n == nullptr) YYNOMEM;
        BUILD(N1(NK_SELECT_ITEM, A1 ".*", n)); }
  | IDENTIFIER ':' IDENTIFIER '.' '*'
      { ParseNode *q, *t, *n;
        LEAF(q, NK_QUALIFIER, $1); LEAF(t, NK_TABLE_IDENT, $3);
        n = N2(NK_TABLE_NAME, A1 ":" A2, q, t); if (n == nullptr) YYNOMEM;
        BUILD(N1(NK_SELECT_ITEM, A1 ".*", n)); }
  | IDENTIFIER ':' IDENTIFIER '.' IDENTIFIER '.' '*'
      { ParseNode *q, *o, *t, *n;
        LEAF(q, NK_QUALIFIER, $1); LEAF(o, NK_OWNER, $3); LEAF(t, NK_TABLE_IDENT, $5);
        n = N3(NK_TABLE_NAME, A1 ":" A2 "." A3, q, o, t); if (n == nullptr) YYNOMEM;
        BUILD(N1(NK_SELECT_ITEM, A1 ".*", n)); }
  | IDENTIFIER '@' IDENTIFIER ':' IDENTIFIER '.' IDENTIFIER '.' '*'
      { ParseNode *p1, *p2, *q, *o, *t, *n;
        LEAF(p1, NK_QUALIFIER_PART, $1); LEAF(p2, NK_QUALIFIER_PART, $3);
        q = N2(NK_QUALIFIER, A1 "@" A2, p1, p2); if (q == nullptr) YYNOMEM;
        LEAF(o, NK_OWNER, $5); LEAF(t, NK_TABLE_IDENT, $7);
        n = N3(NK_TABLE_NAME, A1 ":" A2 "." A3, q, o, t); if (n == nullptr) YYNOMEM;
        BUILD(N1(NK_SELECT_ITEM, A1 ".*", n)); }
  | IDENTIFIER '@' IDENTIFIER ':' IDENTIFIER '.' '*'
      { ParseNode *p1, *p2, *q, *t, *n;
        LEAF(p1, NK_QUALIFIER_PART, $1); LEAF(p2, NK_QUALIFIER_PART, $3);
        q = N2(NK_QUALIFIER, A1 "@" A2, p1, p2); if (q == nullptr) YYNOMEM;
        LEAF(t, NK_TABLE_IDENT, $5);
        n = N2(NK_TABLE_NAME, A1 ":" A2, q, t); if (n == nullptr) YYNOMEM;
        BUILD(N1(NK_SELECT_ITEM, A1 ".*", n)); }
  ;
value
  : parameter { BUILD(N1(NK_VALUE, A1, $1)); }
  | literal { BUILD(N1(NK_VALUE, A1, $1)); }
  | USER { BUILD(NEWLEAF(NK_VALUE, "USER")); }
  ;
like_pattern
  : parameter { BUILD(N1(NK_LIKE_PATTERN, A1, $1)); }
  | STRING_LITERAL { BUILD(NEWLEAF(NK_LIKE_PATTERN, $1)); }
  | USER { BUILD(NEWLEAF(NK_LIKE_PATTERN, "USER")); }
  ;
set_function_call
  : set_function_name '(' '*' ')'
      { /* any set function written with an asterisk is a row count */
        scr_NodeDiscard(parse, $1);
        BUILD(NEWLEAF(NK_SET_FUNCTION, "COUNT (*)")); }
  | set_function_name '(' DISTINCT column_ref ')'
      { BUILD(N2(NK_SET_FUNCTION, A1 "( DISTINCT " A2 " )", $1, $4)); }
  | set_function_name '(' scalar_expr ')' { BUILD(N2(NK_SET_FUNCTION, A1 "( " A2 " )", $1, $3)); }
  ;
literal
  : STRING_LITERAL { BUILD(NEWLEAF(NK_LITERAL, $1)); }
  | integer { BUILD(N1(NK_LITERAL, A1, $1)); }
  | DECIMAL_LITERAL { BUILD(NEWLEAF(NK_LITERAL, $1)); }
  | FLOAT_LITERAL { BUILD(NEWLEAF(NK_LITERAL, $1)); }
  | datetime_literal { BUILD(N1(NK_LITERAL, A1, $1)); }
  | HEX_LITERAL { BUILD(NEWLEAF(NK_HEX_LITERAL, $1)); }
  ;
table_name
  : table_ident { BUILD(N1(NK_TABLE_NAME, A1, $1)); }
  | IDENTIFIER '.' IDENTIFIER
      { ParseNode *q, *t;
        LEAF(q, NK_QUALIFIER, $1); LEAF(t, NK_TABLE_IDENT, $3);
        BUILD(N2(NK_TABLE_NAME, A1 "." A2, q, t)); }
  | IDENTIFIER '.' '.' IDENTIFIER
      { ParseNode *q, *t;
        LEAF(q, NK_QUALIFIER, $1); LEAF(t, NK_TABLE_IDENT, $4);
        BUILD(N2(NK_TABLE_NAME, A1 ".." A2, q, t)); }
  | IDENTIFIER '.' IDENTIFIER '.' IDENTIFIER
      { ParseNode *q, *o, *t;
        LEAF(q, NK_QUALIFIER, $1); LEAF(o, NK_OWNER, $3); LEAF(t, NK_TABLE_IDENT, $5);
        BUILD(N3(NK_TABLE_NAME, A1 "." A2 "." A3, q, o, t)); }
  | IDENTIFIER '@' IDENTIFIER
      { ParseNode *t, *q;
        LEAF(t, NK_TABLE_IDENT, $1); LEAF(q, NK_QUALIFIER, $3);
        BUILD(N2(NK_TABLE_NAME, A1 "@" A2, t, q)); }
  | IDENTIFIER '.' IDENTIFIER '@' IDENTIFIER
      { ParseNode *o, *t, *q;
        LEAF(o, NK_OWNER, $1); LEAF(t, NK_TABLE_IDENT, $3); LEAF(q, NK_QUALIFIER, $5);
        BUILD(N3(NK_TABLE_NAME, A1 "." A2 "@" A3, o, t, q)); }
  | IDENTIFIER ':' IDENTIFIER
      { ParseNode *q, *t;
        LEAF(q, NK_QUALIFIER, $1); LEAF(t, NK_TABLE_IDENT, $3);
        BUILD(N2(NK_TABLE_NAME, A1 ":" A2, q, t)); }
  | IDENTIFIER '@' IDENTIFIER ':' IDENTIFIER
      { ParseNode *p1, *p2, *q, *t;
        LEAF(p1, NK_QUALIFIER_PART, $1); LEAF(p2, NK_QUALIFIER_PART, $3);
        q = N2(NK_QUALIFIER, A1 "@" A2, p1, p2); if (q == nullptr) YYNOMEM;
        LEAF(t, NK_TABLE_IDENT, $5);
        BUILD(N2(NK_TABLE_NAME, A1 ":" A2, q, t)); }
  | IDENTIFIER ':' IDENTIFIER '.' IDENTIFIER
      { ParseNode *q, *o, *t;
        LEAF(q, NK_QUALIFIER, $1); LEAF(o, NK_OWNER, $3); LEAF(t, NK_TABLE_IDENT, $5);
        BUILD(N3(NK_TABLE_NAME, A1 ":" A2 "." A3, q, o, t)); }
  | IDENTIFIER '@' IDENTIFIER ':' IDENTIFIER '.' IDENTIFIER
      { ParseNode *p1, *p2, *q, *o, *t;
        LEAF(p1, NK_QUALIFIER_PART, $1); LEAF(p2, NK_QUALIFIER_PART, $3);
        q = N2(NK_QUALIFIER, A1 "@" A2, p1, p2); if (q == nullptr) YYNOMEM;
        LEAF(o, NK_OWNER, $5); LEAF(t, NK_TABLE_IDENT, $7);
        BUILD(N3(NK_TABLE_NAME, A1 ":" A2 "." A3, q, o, t)); }
  ;
column_ref
  : column_ident { BUILD(N1(NK_COLUMN_REF, A1, $1)); }
  | IDENTIFIER '.' IDENTIFIER
      { ParseNode *t, *c;
        LEAF(t, NK_TABLE_IDENT, $1); LEAF(c, NK_COLUMN_IDENT, $3);
        BUILD(N2(NK_COLUMN_REF, A1 "." A2, t, c)); }
  | IDENTIFIER '.' IDENTIFIER '.' IDENTIFIER
      { ParseNode *o, *t, *c;
        LEAF(o, NK_OWNER, $1); LEAF(t, NK_TABLE_IDENT, $3); LEAF(c, NK_COLUMN_IDENT, $5);
        BUILD(N3(NK_COLUMN_REF, A1 "." A2 "." A3, o, t, c)); }
  ;
table_ident : IDENTIFIER { BUILD(NEWLEAF(NK_TABLE_IDENT, $1)); } ;
column_ident : IDENTIFIER { BUILD(NEWLEAF(NK_COLUMN_IDENT, $1)); } ;
column_alias : IDENTIFIER { BUILD(NEWLEAF(NK_COLUMN_ALIAS, $1)); } ;
cursor_name : IDENTIFIER { BUILD(NEWLEAF(NK_CURSOR_NAME, $1)); } ;
parameter : PARAMETER_MARKER { BUILD(NEWLEAF(NK_PARAMETER, "?")); } ;
correlation_name : IDENTIFIER { BUILD(NEWLEAF(NK_CORRELATION_NAME, $1)); } ;
integer : INTEGER_LITERAL { BUILD(NEWLEAF(NK_INTEGER, $1)); } ;
comparison_op : COMPARISON_OP { BUILD(NEWLEAF(NK_COMPARISON_OP, $1)); } ;
old_outer_join_op : OLD_OUTER_JOIN_OP { BUILD(NEWLEAF(NK_OUTER_JOIN, $1)); } ;
set_function_name : SET_FUNCTION { BUILD(NEWLEAF(NK_SET_FUNCTION_NAME, $1)); } ;
datetime_literal
  : date_literal { BUILD(N1(NK_DATETIME_LITERAL, A1, $1)); }
  | time_literal { BUILD(N1(NK_DATETIME_LITERAL, A1, $1)); }
  | timestamp_literal { BUILD(N1(NK_DATETIME_LITERAL, A1, $1)); }
  ;
date_literal
  : vendor_open date_value vendor_close { BUILD(N3(NK_DATE_LITERAL, A1 A2 " " A3, $1, $2, $3)); }
  | escape_open date_value escape_close { BUILD(N3(NK_DATE_LITERAL, A1 A2 " " A3, $1, $2, $3)); }
  ;
time_literal
  : vendor_open time_value vendor_close { BUILD(N3(NK_TIME_LITERAL, A1 A2 " " A3, $1, $2, $3)); }
  | escape_open time_value escape_close { BUILD(N3(NK_TIME_LITERAL, A1 A2 " " A3, $1, $2, $3)); }
  ;
timestamp_literal
  : vendor_open timestamp_value vendor_close { BUILD(N3(NK_TIMESTAMP_LITERAL, A1 A2 " " A3, $1, $2, $3)); }
  | escape_open timestamp_value escape_close { BUILD(N3(NK_TIMESTAMP_LITERAL, A1 A2 " " A3, $1, $2, $3)); }
  ;
date_value : DATE_SPEC { BUILD(NEWLEAF(NK_DATE_VALUE, $1)); } ;
time_value : TIME_SPEC { BUILD(NEWLEAF(NK_TIME_VALUE, $1)); } ;
timestamp_value : TIMESTAMP_SPEC { BUILD(NEWLEAF(NK_TIMESTAMP_VALUE, $1)); } ;
oj_escape
  : escape_open OJ join escape_close { BUILD(N3(NK_OJ_ESCAPE, A1 "oj " A2 " " A3, $1, $3, $4)); }
  | vendor_open OJ join vendor_close { BUILD(N3(NK_OJ_ESCAPE, A1 "oj " A2 " " A3, $1, $3, $4)); }
  ;
function_escape
  : escape_open FN function_call escape_close { BUILD(N3(NK_FN_ESCAPE, A1 "fn " A2 " " A3, $1, $3, $4)); }
  | vendor_open FN function_call vendor_close { BUILD(N3(NK_FN_ESCAPE, A1 "fn " A2 " " A3, $1, $3, $4)); }
  ;
function_call
  : function_name '(' function_args ')' { BUILD(N2(NK_FUNCTION_CALL, A1 "( " A2 " )", $1, $3)); }
  ;
cast_expr
  : CAST '(' scalar_expr AS data_type ')' { BUILD(N2(NK_CAST, "CAST(" A1 " AS " A2 ")", $3, $5)); }
  | CAST '(' NULL AS data_type ')' { BUILD(N1(NK_CAST, "CAST(NULL AS " A1 ")", $5)); }
  ;
/* A type name of one or more words, with a length or a precision and scale;
 * the regenerated text keeps the arguments next to the name. */
data_type
  : data_type_name { BUILD(N1(NK_DATA_TYPE, A1, $1)); }
  | data_type_name '(' integer ')' { BUILD(N2(NK_DATA_TYPE, A1 "(" A2 ")", $1, $3)); }
  | data_type_name '(' integer ',' integer ')' { BUILD(N3(NK_DATA_TYPE, A1 "(" A2 ", " A3 ")", $1, $3, $5)); }
  ;
data_type_name
  : IDENTIFIER { BUILD(NEWLEAF(NK_DATA_TYPE_NAME, $1)); }
  | data_type_name IDENTIFIER
      { ParseNode *w;
        LEAF(w, NK_DATA_TYPE_NAME, $2);
        BUILD(N2(NK_DATA_TYPE_NAME, A1 " " A2, $1, w)); }
  ;
function_name : IDENTIFIER { BUILD(NEWLEAF(NK_FUNCTION_NAME, $1)); } ;
function_args
  : %empty { BUILD(NEWLEAF(NK_FUNCTION_ARGS, "")); }
  | scalar_expr { BUILD(N1(NK_FUNCTION_ARGS, A1, $1)); }
  | scalar_expr ',' function_args { BUILD(N2(NK_FUNCTION_ARGS, A1 ", " A2, $1, $3)); }
  | scalar_expr FROM scalar_expr { BUILD(N2(NK_FUNCTION_ARGS, A1 " FROM " A2, $1, $3)); }
  | scalar_expr IN scalar_expr { BUILD(N2(NK_FUNCTION_ARGS, A1 " IN " A2, $1, $3)); }
  ;
escape_open : ESCAPE_OPEN { BUILD(NEWLEAF(NK_ESCAPE_OPEN, "{")); } ;
escape_close : ESCAPE_CLOSE { BUILD(NEWLEAF(NK_ESCAPE_CLOSE, "}")); } ;
vendor_open : VENDOR_OPEN { BUILD(NEWLEAF(NK_ESCAPE_OPEN, " --(* VENDOR(Microsoft), PRODUCT(ODBC) ")); } ;
vendor_close : VENDOR_CLOSE { BUILD(NEWLEAF(NK_ESCAPE_CLOSE, " *)--")); } ;
simple_case
  : CASE scalar_expr simple_when_list END { BUILD(N2(NK_SIMPLE_CASE, "CASE " A1 " " A2 " END", $2, $3)); }
  ;
simple_when_list
  : simple_when { BUILD(N1(NK_SIMPLE_WHEN_LIST, A1, $1)); }
  | simple_when_list simple_when { BUILD(N2(NK_SIMPLE_WHEN_LIST, A1 " " A2, $1, $2)); }
  ;
simple_when
  : WHEN scalar_expr THEN scalar_expr { BUILD(N2(NK_SIMPLE_WHEN, "WHEN " A1 " THEN " A2, $2, $4)); }
  | ELSE scalar_expr { BUILD(N1(NK_SIMPLE_WHEN, "ELSE " A1, $2)); }
  ;
searched_case
  : CASE searched_when_list END { BUILD(N1(NK_SEARCHED_CASE, "CASE " A1 " END", $2)); }
  ;
searched_when_list
  : searched_when { BUILD(N1(NK_SEARCHED_WHEN_LIST, A1, $1)); }
  | searched_when_list searched_when { BUILD(N2(NK_SEARCHED_WHEN_LIST, A1 " " A2, $1, $2)); }
  ;
searched_when
  : WHEN search_condition THEN scalar_expr { BUILD(N2(NK_SEARCHED_WHEN, "WHEN " A1 " THEN " A2, $2, $4)); }
  | ELSE scalar_expr { BUILD(N1(NK_SEARCHED_WHEN, "ELSE " A1, $2)); }
  ;

%%

const char *scsql_TokenName(int token) {
  if (token < 0) return "?";
  return yytname[YYTRANSLATE(token)];
}

