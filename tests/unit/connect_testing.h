// INI fixtures of the connect tests: a temporary directory holding odbc.ini
// and an empty odbcinst.ini, made the installer's files through ODBCINI,
// ODBCSYSINI and HOME. The installer caches its answers per process, so each
// test (its own process under CTest) writes its files once, before any read.
#pragma once

#include <cstdlib>
#include <string>

#include "tests/support/tempdir.h"

class IniFiles {
 public:
  explicit IniFiles(const std::string &odbcIni) {
    dir_.Write("odbcinst.ini", "");
    const std::string ini = dir_.Write("odbc.ini", odbcIni);
    setenv("ODBCSYSINI", dir_.path().c_str(), 1);
    setenv("ODBCINI", ini.c_str(), 1);
    setenv("HOME", dir_.path().c_str(), 1);
  }
  const TempDir &dir() const { return dir_; }

 private:
  TempDir dir_;
};
