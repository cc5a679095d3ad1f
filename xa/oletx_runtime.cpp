// What COM and the DTC support library would give the dispenser on a
// platform with DTC: the task allocator and the transaction manager, here
// reached through the provider library named by KVB_DTC_PROVIDER.
#include <atomic>
#include <cstdlib>
#include <new>

#include "platform/plat_dl.h"
#include "platform/plat_sync.h"
#include "util/log.h"
#include "xa/oletx.h"

namespace {

constexpr char kSource[] = "xa/oletx_runtime.cpp";

// The task allocator: one static object over the C heap. Its count is
// fixed, since it is never destroyed.
class TaskAllocator final : public IMalloc {
 public:
  HRESULT QueryInterface(REFIID iid, void **out) override {
    if (out == nullptr) return E_INVALIDARG;
    *out = nullptr;
    if (!oletx_SameGuid(iid, IID_IUnknown)) return E_NOINTERFACE;
    *out = static_cast<IUnknown *>(this);
    return S_OK;
  }
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 1; }
  void *Alloc(size_t size) override { return std::malloc(size); }
  void *Realloc(void *block, size_t size) override { return std::realloc(block, size); }
  void Free(void *block) override { std::free(block); }
  size_t GetSize(void * /*block*/) override { return static_cast<size_t>(-1); }
  int32_t DidAlloc(void * /*block*/) override { return -1; }
  void HeapMinimize() override {}
};

constinit TaskAllocator g_allocator;

// The provider's getter once it has loaded; guarded by g_providerLock while
// it is looked for.
constinit PlatLock g_providerLock = PLAT_LOCK_INITIALIZER;
std::atomic<OletxGetTmFn> g_getter{nullptr};

OletxGetTmFn ProviderGetter() {
  if (OletxGetTmFn getter = g_getter.load(std::memory_order_acquire); getter != nullptr) return getter;
  plat_LockEnter(&g_providerLock);
  OletxGetTmFn getter = g_getter.load(std::memory_order_relaxed);
  const char *path = getter == nullptr ? std::getenv(kOletxProviderVariable) : nullptr;
  if (path != nullptr && path[0] != '\0') {
    // Never unloaded: the transaction manager's objects live in it.
    void *library = plat_DlOpen(path, PLAT_DL_NOW);
    if (library == nullptr) {
      log_Write(LOG_ERROR, kSource, __LINE__, "Can't load the transaction manager provider %s: %s", path,
                plat_DlError());
    } else {
      getter = reinterpret_cast<OletxGetTmFn>(plat_DlSym(library, kOletxProviderSymbol));
      if (getter == nullptr) {
        log_Write(LOG_ERROR, kSource, __LINE__, "The transaction manager provider %s has no %s", path,
                  kOletxProviderSymbol);
      }
      g_getter.store(getter, std::memory_order_release);
    }
  }
  plat_LockLeave(&g_providerLock);
  return getter;
}

}  // namespace

HRESULT oletx_CoGetMalloc(DWORD context, IMalloc **out) {
  if (out == nullptr) return E_INVALIDARG;
  *out = nullptr;
  if (context != 1) return E_INVALIDARG;
  *out = &g_allocator;
  return S_OK;
}

HRESULT oletx_DtcGetTransactionManager(REFIID iid, void **out) {
  if (out == nullptr) return E_INVALIDARG;
  *out = nullptr;
  const OletxGetTmFn getter = ProviderGetter();
  if (getter == nullptr) return XACT_E_TMNOTAVAILABLE;
  IID wanted = iid;
  return getter(nullptr, nullptr, wanted, 0, 0, nullptr, out);
}
