// Resource strings and version block over the build's string table.
#include "platform/plat_res.h"

#include <cstring>

#include "resources/strings.h"

// Looks strings up by id with a linear scan of the linked-in table, where the first match wins;
// the bounded copy and the version block both build on that lookup.
const char *plat_StringText(uint32_t id) {
  uint32_t count = 0;
  const ResString *table = res_StringTable(&count);
  for (uint32_t i = 0; i < count; i++) {
    if (table[i].id == id) return table[i].text;
  }
  return nullptr;
}

uint32_t plat_LoadString(uint32_t id, char *buf, uint32_t size) {
  if (!buf || size == 0) return 0;
  const char *text = plat_StringText(id);
  if (!text) {
    // An empty text also returns 0, so the result alone does not tell it from a missing id.
    buf[0] = '\0';
    return 0;
  }
  size_t len = strlen(text);
  // size is at least 1 here, so size - 1 cannot wrap; size 4 cuts "abcdef" to "abc" and returns 3.
  if (len > size - 1) len = size - 1;
  memcpy(buf, text, len);
  buf[len] = '\0';
  return static_cast<uint32_t>(len);
}

PlatVersionInfo plat_VersionInfo() {
  const char *fileName = plat_StringText(RES_FILE_NAME);
  const char *description = plat_StringText(RES_DESCRIPTION);
  PlatVersionInfo info{};
  info.fileVersion[0] = 1;
  info.productVersion[0] = 6;
  info.productVersion[1] = 3;
  info.language = 0x0409;
  info.codePage = 1252;
  // A missing string becomes "", never a null pointer.
  info.fileDescription = description ? description : "";
  info.fileVersionText = RES_FILE_VERSION_TEXT;
  info.internalName = fileName ? fileName : "";
  info.originalFilename = info.internalName;
  info.productVersionText = RES_PRODUCT_VERSION_TEXT;
  info.buildIdentifier = RES_BUILD_IDENTIFIER;
  info.companyName = RES_COMPANY_NAME;
  info.legalCopyright = RES_LEGAL_COPYRIGHT;
  info.productName = RES_PRODUCT_NAME;
  return info;
}
