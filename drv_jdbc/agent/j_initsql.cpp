// The initial-SQL file (see j_catalog.h). The file is UTF-8 text, one
// statement per ';'-terminated line group:
//
//   # a comment line, also between the lines of one statement
//   SET SCHEMA app;
//   UPDATE counters
//      SET n = n + 1;        <- runs as "UPDATE counters SET n = n + 1"
//
// Only a line's final ';' ends a statement; a ';' elsewhere is text. Lines
// are read whole, however long, so that the rules apply to each line as
// written.
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "drv_jdbc/agent/j_catalog.h"
#include "drv_jdbc/jni/j_errors.h"
#include "drv_jdbc/jni/j_records.h"
#include "drv_jdbc/wrap/j_wrap_conn.h"
#include "util/heap.h"
#include "util/log.h"
#include "util/str.h"

namespace {

constexpr char kSource[] = "drv_jdbc/agent/j_initsql.cpp";
constexpr int32_t kAddExtension = 2;  // str_FileExt: add when missing

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

// A growing statement text.
class StatementText {
 public:
  StatementText() = default;
  ~StatementText() { heap_Free(text_); }
  StatementText(const StatementText &) = delete;
  StatementText &operator=(const StatementText &) = delete;

  [[nodiscard]] bool Append(const char *bytes, size_t n) {
    if (length_ + n + 1 > capacity_) {
      size_t capacity = capacity_ == 0 ? 256 : capacity_;
      while (length_ + n + 1 > capacity) capacity *= 2;
      auto *grown = static_cast<char *>(heap_Realloc(text_, capacity));
      if (grown == nullptr) return false;
      text_ = grown;
      capacity_ = capacity;
    }
    memcpy(text_ + length_, bytes, n);
    length_ += n;
    text_[length_] = '\0';
    return true;
  }
  void Clear() {
    length_ = 0;
    if (text_ != nullptr) text_[0] = '\0';
  }
  bool empty() const { return length_ == 0; }
  const char *text() const { return text_ != nullptr ? text_ : ""; }

 private:
  char *text_ = nullptr;
  size_t length_ = 0;
  size_t capacity_ = 0;
};

struct RunContext {
  AgentConnRec *conn;
  jobject jStmt;
};

// Runs one statement; its errors go to the log and leave the list empty.
void RunOne(void *context, const char *sql) {
  auto *ctx = static_cast<RunContext *>(context);
  log_Write(LOG_DEBUG, kSource, __LINE__, "execute [%.100s]", sql);
  if (JC_StmtExecuteConn(ctx->conn, ctx->jStmt, sql) == 0) return;
  for (const AgentError *e = ctx->conn->errors.head; e != nullptr; e = e->next) {
    log_Write(LOG_ERROR, kSource, __LINE__, "Error while processing initial SQL statement: %s",
              e->message);
  }
  if (ctx->conn->errors.head == nullptr)
    log_Write(LOG_ERROR, kSource, __LINE__, "Error while processing initial SQL statement:");
  JDBC_ClearErrors(&ctx->conn->errors);
}

}  // namespace

int JDBC_InitSqlRead(FILE *file, InitSqlRunFn run, void *context, uint32_t *outLines) {
  StatementText statement;
  bool complete = true;
  uint32_t lines = 0;
  char *line = nullptr;
  size_t capacity = 0;
  ssize_t read;
  int result = 0;
  while ((read = getline(&line, &capacity, file)) != -1) {
    ++lines;
    if (complete) statement.Clear();
    size_t end = static_cast<size_t>(read);
    size_t start = 0;
    while (start < end && IsBlank(line[start])) ++start;
    if (start < end && line[start] == '#') continue;
    while (end > start && IsBlank(line[end - 1])) --end;
    if (end == start) continue;
    complete = line[end - 1] == ';';
    if (complete) --end;
    if (!statement.Append(line + start, end - start) || (!complete && !statement.Append(" ", 1))) {
      result = -2;
      break;
    }
    if (complete) {
      run(context, statement.text());
      statement.Clear();
    }
  }
  free(line);  // getline's buffer comes from malloc
  if (outLines != nullptr) *outLines = lines;
  if (result != 0) return result;
  return complete ? 0 : -1;
}

int JDBC_RunInitialSQL(AgentConnRec *conn, jobject jConn, const char *fileName) {
  if (fileName == nullptr || fileName[0] == '\0') return 0;
  const char *path = str_FileExt(fileName, "sql", kAddExtension);
  errno = ENAMETOOLONG;
  FILE *file = path != nullptr ? fopen(path, "r") : nullptr;
  if (file == nullptr) {
    // errno of the failed open is what %m shows.
    log_Write(LOG_ERROR, kSource, __LINE__, "unable to read from initial SQL file %s (%m)",
              path != nullptr ? path : fileName);
    return -1;
  }
  jobject jStmt = nullptr;
  if (JC_ConnCreateStatement(conn, jConn, &jStmt) != 0 || jStmt == nullptr) {
    log_Write(LOG_ERROR, kSource, __LINE__, "cannot create jStmt for initial SQL request");
    fclose(file);
    return -1;
  }
  // The file's errors must not outlive it on the connection's list: what the
  // list held before is set aside and put back afterwards.
  AgentErrorList saved = conn->errors;
  conn->errors.head = nullptr;
  RunContext ctx{conn, jStmt};
  uint32_t lines = 0;
  const int rc = JDBC_InitSqlRead(file, RunOne, &ctx, &lines);
  fclose(file);
  (void)JC_StmtCloseConn(conn, jStmt);
  JDBC_ClearErrors(&conn->errors);
  conn->errors = saved;
  if (conn->env != nullptr) conn->env->DeleteLocalRef(jStmt);
  if (rc == -1) {
    log_Write(LOG_ERROR, kSource, __LINE__, "Unterminated SQL request (line %u)", lines);
    return -1;
  }
  if (rc != 0) log_Write(LOG_ERROR, kSource, __LINE__, "Memory allocation failure");
  return rc == 0 ? 0 : -1;
}
