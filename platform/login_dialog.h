// The login dialog a prompting connect shows. There is no dialog on this
// platform: KvbLOGIN answers 0 (the user cancelled), so a prompting connect
// ends with SQL_NO_DATA and nothing recorded. The window handle is never
// dereferenced.
#pragma once

// Shows the dialog for driverName, prefilled from connectString (NUL-
// terminated; UTF-8 in mode 'W'). 1 when the user confirmed: *result then
// holds a complete connect string owned by this layer (free it with
// KvbLOGIN_Free). Any other answer means cancel; *result is NULL then.
int KvbLOGIN(void *window, const char *driverName, const char *connectString, char **result,
             char mode);
// Releases a result of KvbLOGIN; NULL is fine.
void KvbLOGIN_Free(char *result);
