// Marks a function as exported from the driver libraries. The version script
// generated from ODBC_EXPORT_LIST (call_list.h) decides what each build
// finally exports; this only keeps the symbol visible under
// -fvisibility=hidden. (Not called EXPORT: odbcinst.h defines an empty macro
// of that name.)
#pragma once

#define ZORA_API extern "C" __attribute__((visibility("default")))
