// A transaction manager that dies after the first phase: it loads a driver
// library, opens the XA data source, inserts a row inside a branch, prepares
// the branch and leaves with _exit, closing nothing. The branch lives on in
// the database for another process to recover.
//
//   xa_prepare_child <library> <xa_info> <gtrid> <id>
//
// Exit status: 0 when the branch was prepared, else the number of the step
// that failed. It prints nothing.
#include <dlfcn.h>
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "xa/xa.h"

int main(int argc, char **argv) {
  if (argc != 5) _exit(1);
  void *lib = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (lib == nullptr) _exit(2);
  auto xaSwitch = reinterpret_cast<xa_switch_t *(*)()>(dlsym(lib, "kvb_xa_switch"));
  auto getXaConnect = reinterpret_cast<SQLRETURN (*)(SQLHDBC *)>(dlsym(lib, "SQLGetXaConnect"));
  auto allocHandle = reinterpret_cast<SQLRETURN (*)(SQLSMALLINT, SQLHANDLE, SQLHANDLE *)>(dlsym(lib, "SQLAllocHandle"));
  // The Unicode build exports the wide call, the ANSI build the narrow one.
  auto execDirectW = reinterpret_cast<SQLRETURN (*)(SQLHSTMT, SQLWCHAR *, SQLINTEGER)>(dlsym(lib, "SQLExecDirectW"));
  auto execDirect = reinterpret_cast<SQLRETURN (*)(SQLHSTMT, SQLCHAR *, SQLINTEGER)>(dlsym(lib, "SQLExecDirect"));
  if (xaSwitch == nullptr || getXaConnect == nullptr || allocHandle == nullptr ||
      (execDirectW == nullptr && execDirect == nullptr))
    _exit(3);
  xa_switch_t *sw = xaSwitch();

  const std::string gtrid = argv[3];
  XID xid{};
  xid.formatID = 0x5a4f;
  xid.gtrid_length = static_cast<long>(gtrid.size());
  xid.bqual_length = 1;
  std::memcpy(xid.data, gtrid.data(), gtrid.size());
  xid.data[gtrid.size()] = 'b';

  if (sw->xa_open_entry(argv[2], 7, TMNOFLAGS) != XA_OK) _exit(4);
  if (sw->xa_start_entry(&xid, 7, TMNOFLAGS) != XA_OK) _exit(5);
  SQLHDBC dbc = SQL_NULL_HDBC;
  SQLHSTMT stmt = SQL_NULL_HSTMT;
  if (getXaConnect(&dbc) != SQL_SUCCESS || !SQL_SUCCEEDED(allocHandle(SQL_HANDLE_STMT, dbc, &stmt))) _exit(6);
  std::string sql = std::string("INSERT INTO xa_pg_t VALUES (") + argv[4] + ", 'orphan')";
  std::basic_string<SQLWCHAR> wide(sql.begin(), sql.end());
  const SQLRETURN rc = execDirectW != nullptr ? execDirectW(stmt, wide.data(), SQL_NTS)
                                              : execDirect(stmt, reinterpret_cast<SQLCHAR *>(sql.data()), SQL_NTS);
  if (!SQL_SUCCEEDED(rc)) _exit(7);
  if (sw->xa_end_entry(&xid, 7, TMSUCCESS) != XA_OK) _exit(8);
  if (sw->xa_prepare_entry(&xid, 7, TMNOFLAGS) != XA_OK) _exit(9);
  _exit(0);
}
