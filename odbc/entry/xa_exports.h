// The XA switch's exports (kvb_xa_switch, SQLGetXaEnv, SQLGetXaConnect) and
// the ODBC layer's side of the switch: the driver calls, connection look-up,
// odbc.ini value and XA trace it reaches through its hooks.
#pragma once

// Installs the switch's hooks; at library load (and in tests that drive the
// switch over the core).
void DrvInstallXaHooks();
