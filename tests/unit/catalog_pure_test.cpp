// Catalog pieces of the agent that need no Java VM: the enumeration cases of
// a table search, the column layouts (narrow and wide) and the initial-SQL
// reader over texts.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "drv_jdbc/agent_ops.h"
#include "drv_jdbc/agent/j_catalog.h"
#include "drv_jdbc/jni/j_records.h"
#include "util/coldesc.h"
#include "util/rowbuf.h"

namespace {

// --- JDBC_TablesArgsClassify ---------------------------------------------------

struct ClassifyCase {
  const char *name;
  const char *catalog, *schema, *table, *types;
  // The enumeration the arguments ask for; 0 means an ordinary search.
  uint16_t bits;
};

// A bit is set only if one argument is exactly "%" and the others are empty or null: "%", "", ""
// gives TAC_CATALOGS, while "%", "%", "" gives 0. Text after the percent sign, as in "%x", also
// makes it an ordinary search.
const ClassifyCase kClassify[] = {
    {"catalogs", "%", "", "", nullptr, TAC_CATALOGS},
    {"catalogs_null_names", "%", nullptr, nullptr, nullptr, TAC_CATALOGS},
    {"schemas", "", "%", "", "", TAC_SCHEMAS},
    {"table_types", "", "", "", "%", TAC_TABLE_TYPES},
    {"table_types_null_names", nullptr, nullptr, nullptr, "%", TAC_TABLE_TYPES},
    {"catalog_and_schema_patterns", "%", "%", "", nullptr, 0},
    {"catalog_and_table_types", "%", "", "", "%", 0},
    {"schema_with_table", "", "%", "T1", nullptr, 0},
    {"table_percent_alone", "", "", "%", nullptr, TAC_TABLES},
    {"schema_and_table_percent", "", "%", "%", nullptr, 0},
    {"types_with_table", "", "", "T1", "%", 0},
    {"ordinary", "", "PUBLIC", "T%", "'TABLE'", 0},
    {"percent_prefix_is_no_enumeration", "%x", "", "", nullptr, 0},
};

class Classify : public testing::TestWithParam<ClassifyCase> {};

TEST_P(Classify, Bits) {
  const ClassifyCase &c = GetParam();
  // A table search has four names, so the last two of the six stay null and the options 0.
  CatalogArgs args{{c.catalog, c.schema, c.table, c.types, nullptr, nullptr}, {0, 0, 0}};
  EXPECT_EQ(JDBC_TablesArgsClassify(&args), c.bits);
}

INSTANTIATE_TEST_SUITE_P(Tables, Classify, testing::ValuesIn(kClassify),
                         [](const auto &info) { return std::string(info.param.name); });

// --- Layouts -----------------------------------------------------------------

// One line per column: name, SQL type, size, display size, buffer type and
// length, nullability, updatability + 1.
std::string Render(const AgentStmtRec &stmt) {
  std::string out;
  char line[160];
  for (uint16_t i = 0; i < stmt.colCount; ++i) {
    const ColDesc &d = stmt.cols[i];
    // Prints the updatability bits as they are stored, so the u3 in the cases stands for
    // updatability 2.
    snprintf(line, sizeof line, "%s %d/%d %d %d %d:%d n%u u%u\n", d.name, d.sqlType16, d.sqlType,
             d.columnSize, d.displaySize, d.bufferType, d.bufferLength, d.flags & kColDescNullableMask,
             (d.flags & kColDescUpdatableMask) >> kColDescUpdatableShift);
    out += line;
  }
  return out;
}

struct LayoutCase {
  const char *name;
  int32_t kind;
  bool wide;
  uint16_t count;
  std::vector<std::pair<int, const char *>> columns;  // 1-based column: its line
};

// The buffer lengths show the text rule: 128 characters take 4 * 128 + 1 = 513 narrow units or 2 *
// 128 + 1 = 257 wide ones, and 254 take 1017 or 509. ASC_OR_DESC holds one character and keeps 1 +
// 1 = 2 even on a wide statement. A SMALLINT has five digits, a sixth display place for the sign
// and a two-byte buffer.
const LayoutCase kLayoutCases[] = {
    {"type_info_narrow", ACK_TYPE_INFO, false, 19,
     {{1, "TYPE_NAME 12/12 128 128 17:513 n0 u3"},
      {8, "CASE_SENSITIVE 5/5 5 6 4:2 n0 u3"},
      {14, "MINIMUM_SCALE 5/5 5 6 4:2 n1 u3"},
      {19, "INTERVAL_PRECISION 5/5 5 6 4:2 n1 u3"}}},
    {"type_info_wide", ACK_TYPE_INFO, true, 19, {{1, "TYPE_NAME -9/-9 128 128 25:257 n0 u3"}}},
    {"procedure_columns", ACK_PROCEDURE_COLUMNS, false, 19,
     {{13, "REMARKS 12/12 254 254 17:1017 n1 u3"}, {18, "ORDINAL_POSITION 4/4 10 11 5:4 n0 u3"}}},
    {"tables_narrow", ACK_TABLES, false, 5,
     {{3, "TABLE_NAME 12/12 128 128 17:513 n2 u3"}, {5, "REMARKS 12/12 254 254 17:1017 n2 u3"}}},
    {"tables_wide", ACK_TABLES, true, 5,
     {{3, "TABLE_NAME -9/-9 128 128 25:257 n2 u3"}, {5, "REMARKS -9/-9 254 254 25:509 n2 u3"}}},
    {"statistics_wide_asc_or_desc_stays_narrow", ACK_STATISTICS, true, 13,
     {{4, "NON_UNIQUE 5/5 5 6 4:2 n1 u3"}, {10, "ASC_OR_DESC 12/12 1 1 17:2 n1 u3"}}},
    {"procedures", ACK_PROCEDURES, false, 8, {{6, "NUM_RESULT_SETS 5/5 5 6 4:2 n1 u3"}}},
    {"columns", ACK_COLUMNS, false, 18,
     {{5, "DATA_TYPE 5/5 5 6 4:2 n0 u3"}, {18, "IS_NULLABLE 12/12 128 128 17:513 n0 u3"}}},
    {"special_columns", ACK_SPECIAL_COLUMNS, false, 8, {{1, "SCOPE 5/5 5 6 4:2 n1 u3"}}},
    {"primary_keys", ACK_PRIMARY_KEYS, false, 6, {{5, "KEY_SEQ 5/5 5 6 4:2 n0 u3"}}},
    {"foreign_keys", ACK_FOREIGN_KEYS, false, 14, {{14, "DEFERRABILITY 5/5 5 6 4:2 n1 u3"}}},
    {"table_privileges", ACK_TABLE_PRIVILEGES, false, 7, {{7, "IS_GRANTABLE 12/12 128 128 17:513 n1 u3"}}},
    {"column_privileges", ACK_COLUMN_PRIVILEGES, true, 8, {{4, "COLUMN_NAME -9/-9 128 128 25:257 n0 u3"}}},
};

class Layouts : public testing::TestWithParam<LayoutCase> {};

TEST_P(Layouts, Columns) {
  const LayoutCase &c = GetParam();
  AgentStmtRec stmt{};
  // The layout takes its text mode from the record, so this has to be set before JDBC_LayoutBuild.
  stmt.wide = c.wide ? 1 : 0;
  // No metadata: the boolean candidates keep the smallint profile.
  ASSERT_EQ(JDBC_LayoutBuild(&stmt, c.kind, 0), 0);
  ASSERT_EQ(stmt.colCount, c.count);
  EXPECT_NE(stmt.flags & ASF_DESCRIBED, 0);
  std::vector<std::string> lines;
  const std::string all = Render(stmt);
  // Render ends each column with a newline, so entry i of the split is column i + 1.
  for (size_t at = 0; at < all.size();) {
    const size_t nl = all.find('\n', at);
    lines.push_back(all.substr(at, nl - at));
    at = nl + 1;
  }
  for (const auto &[column, line] : c.columns) EXPECT_EQ(lines.at(column - 1), line) << "column " << column;
  // The descriptors built into the record are the test's to free.
  ColDescs_Free(stmt.cols, stmt.colCount);
}

INSTANTIATE_TEST_SUITE_P(Kinds, Layouts, testing::ValuesIn(kLayoutCases),
                         [](const auto &info) { return std::string(info.param.name); });

// A kind without a layout is no error: the call returns 0 and leaves the record without columns.
TEST(Layouts, UnknownKindBuildsNothing) {
  AgentStmtRec stmt{};
  EXPECT_EQ(JDBC_LayoutBuild(&stmt, 12, 0), 0);
  EXPECT_EQ(stmt.colCount, 0);
  EXPECT_EQ(stmt.cols, nullptr);
}

// --- Initial-SQL reader --------------------------------------------------------

struct ReadCase {
  const char *name;
  std::string file;
  std::vector<std::string> run;
  int result;
  // Physical lines read, blank and comment lines included: comments_and_blanks_inside runs one
  // statement but counts 6.
  uint32_t lines;
};

std::string LongLine() {
  // A literal that spans byte 511, with '#' and ';' around it.
  std::string text = "INSERT INTO t VALUES ('";
  // The opening is 23 bytes long, so 480 more put the '#' at offset 503 and the ';' at 518, on
  // either side of byte 511. The whole line comes to 613 bytes.
  text += std::string(480, 'a');
  text += "# not a comment; still text";
  text += std::string(80, 'b');
  text += "');";
  return text;
}

std::string LongLineRun() {
  // The reader drops the closing semicolon, so the statement that runs is one byte shorter than
  // the line.
  std::string text = LongLine();
  text.pop_back();
  return text;
}

// A statement ends only at a semicolon that is last on its line apart from blanks or a carriage
// return, so "A1; A2;" runs as one. Continuation lines lose their leading blanks and are joined
// with one space; blank and '#' lines between them are skipped. A last statement without its
// semicolon does not run and gives -1, while a missing final newline changes nothing.
const ReadCase kReadCases[] = {
    {"empty_file", "", {}, 0, 0},
    {"one_statement", "SET SCHEMA A;\n", {"SET SCHEMA A"}, 0, 1},
    {"three_lines_joined", "UPDATE t\n   SET n = 1\n  WHERE k = 2;\n", {"UPDATE t SET n = 1 WHERE k = 2"}, 0, 3},
    {"two_on_one_line", "A1; A2;\n", {"A1; A2"}, 0, 1},
    {"comments_and_blanks_inside", "# head\n\nSELECT 1\n  # inner\n\n  FROM x;\n", {"SELECT 1 FROM x"}, 0, 6},
    {"unterminated_last", "S1;\nS2\n", {"S1"}, -1, 2},
    {"no_final_newline", "S1;\nS2;", {"S1", "S2"}, 0, 2},
    {"crlf", "S1\r\n  more;\r\nS2;\r\n", {"S1 more", "S2"}, 0, 3},
    {"semicolon_then_blanks", "S1;   \t\n", {"S1"}, 0, 1},
    {"long_line_whole", LongLine() + "\n", {LongLineRun()}, 0, 1},
    {"blank_lines_only", "\n  \n\t\n", {}, 0, 3},
};

class InitSql : public testing::TestWithParam<ReadCase> {};

// The reader calls this once per statement; context is the test's vector, and the text is copied
// into it.
void Collect(void *context, const char *sql) {
  static_cast<std::vector<std::string> *>(context)->push_back(sql);
}

TEST_P(InitSql, Reads) {
  const ReadCase &c = GetParam();
  std::string text = c.file;
  // The stream reads straight from text, so this copy must stay alive until fclose.
  FILE *file = fmemopen(text.empty() ? nullptr : text.data(), text.size(), "r");
  if (text.empty()) file = tmpfile();
  ASSERT_NE(file, nullptr);
  std::vector<std::string> run;
  // No case expects 99, so a count that the reader fails to write shows up.
  uint32_t lines = 99;
  EXPECT_EQ(JDBC_InitSqlRead(file, Collect, &run, &lines), c.result);
  fclose(file);
  EXPECT_EQ(run, c.run);
  EXPECT_EQ(lines, c.lines);
}

INSTANTIATE_TEST_SUITE_P(Texts, InitSql, testing::ValuesIn(kReadCases),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
