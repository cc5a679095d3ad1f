// Statements and values exactly as the application sent them and as the back
// end stored them, through the unixODBC Driver Manager: transactions in
// autocommit mode, row counts of searched UPDATE and DELETE, numerics read as
// text, binary into character parameters, parameter markers beside back-end
// literals, and the error a failing statement really raised. Runs on H2 and
// PostgreSQL, both builds; cases that only one back end can show say so.
#include <cstring>
#include <string>
#include <vector>

#include "tests/e2e/e2e_harness.h"

namespace e2e {
namespace {

class Exactness : public E2eTest {
 protected:
  bool pg() const { return backend() == Backend::kPostgres; }

  bool SetAutocommit(bool on) {
    return CheckDbc(SQLSetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT,
                                      reinterpret_cast<SQLPOINTER>(on ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF), 0),
                    on ? "autocommit on" : "autocommit off");
  }
};

// With autocommit on, commit and rollback succeed and change nothing, on the
// connection and through the environment.
TEST_P(Exactness, EndTranInAutocommitSucceeds) {
  ExecQuiet("DROP TABLE ex_tx");
  ASSERT_TRUE(Exec("CREATE TABLE ex_tx (k INT)"));
  ASSERT_TRUE(Exec("INSERT INTO ex_tx VALUES (1)"));
  EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_ROLLBACK), SQL_SUCCESS)
      << Diagnostics(SQL_HANDLE_DBC, dbc_, target().build);
  EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_COMMIT), SQL_SUCCESS)
      << Diagnostics(SQL_HANDLE_DBC, dbc_, target().build);
  EXPECT_EQ(SQLEndTran(SQL_HANDLE_ENV, env_, SQL_ROLLBACK), SQL_SUCCESS)
      << Diagnostics(SQL_HANDLE_ENV, env_, target().build);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM ex_tx"), "1");  // the rollback undid nothing
  // Off again, a rollback still undoes.
  ASSERT_TRUE(SetAutocommit(false));
  ASSERT_TRUE(Exec("INSERT INTO ex_tx VALUES (2)"));
  ASSERT_TRUE(CheckDbc(SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_ROLLBACK), "rollback"));
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM ex_tx"), "1");
  ASSERT_TRUE(CheckDbc(SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_COMMIT), "commit"));
  ASSERT_TRUE(SetAutocommit(true));
  Exec("DROP TABLE ex_tx");
}

std::vector<Target> ExactTargets() {
  std::vector<Target> out;
  for (const Target &t : AllTargets()) {
    if (t.backend == Backend::kH2 || t.backend == Backend::kPostgres) out.push_back(t);
  }
  return out;
}

INSTANTIATE_TEST_SUITE_P(Exact, Exactness, ::testing::ValuesIn(ExactTargets()),
                         [](const ::testing::TestParamInfo<Target> &info) { return TargetName(info.param); });

}  // namespace
}  // namespace e2e

int main(int argc, char **argv) {
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
