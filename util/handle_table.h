// Handle tables: the 32-bit handle values the driver gives out, to the
// application and inside the driver, mapped to object pointers. A value is
// the table's tag in its high 16 bits and a slot index in its low 16 bits; it
// names an object exactly when the index is below the capacity and that
// slot's tag equals the value's high 16 bits. The tag tells tables apart; it
// does not catch a stale value of the same table, which becomes valid again
// once its slot is reused.
//
// For that, every allocation stamps its slot with a generation: a number
// drawn from one process-wide counter, so that it is never given twice in
// the process, not even by a table destroyed and created again. A holder
// that keeps a value beyond the life of the object it named (an XA or DTC
// object keeping an agent connection handle) keeps the generation with it
// (HDL_Generation) and looks up with both (HDL_LookupGeneration): a value
// whose slot was released and given to a newer object then names nothing.
//
// The ODBC layer keeps four tables (driver_globals.h); the agents keep their
// own with the same code. The record is public because an agent's disconnect
// walks its statement table's slots.
//
// Results are internal error numbers: 0, ERR_NO_MEMORY (S1001, no memory) or
// ERR_HANDLE_LIMIT (S1014, too many handles). Lookups and releases of values
// that name nothing fail silently. Memory comes from the C heap
// (util/heap.h).
#pragma once

#include <cstdint>

#include "platform/plat_sync.h"

struct HandleSlot {
  uint16_t tag;         // 0 = free, else the table's tag
  uint32_t generation;  // stamp of the allocation that filled the slot; 0 when free
  void *object;         // NULL when free
};

struct HandleTable {
  uint32_t tag;         // low 16 bits of the seed; 0xFFFF for a seed whose low bits are 0
  uint16_t capacity;    // slots: 5 at creation, doubling up to 65,535
  uint16_t freeSlots;   // slots whose tag is 0
  HandleSlot *slots;    // capacity zeroed-when-created slots
  int32_t locked;       // 1 once HDL_EnableLock has run; every operation then holds lock
  PlatLock lock;        // valid while locked is 1
  uint32_t lowestFree;  // every slot below this index is in use (a scan hint)
};

inline constexpr uint16_t HDL_INITIAL = 5;         // slots of a new table
inline constexpr uint32_t HDL_MAX_CAPACITY = 65535;

// Destroys what the record held (HDL_Destroy), then gives it 5 free slots and
// the tag of the seed. 0 or ERR_NO_MEMORY (the record is then zeroed).
[[nodiscard]] int32_t HDL_Create(HandleTable *table, uint32_t seed);
// Creates the table's lock; from now on every operation holds it. Returns 0.
int32_t HDL_EnableLock(HandleTable *table);
// Frees the slots, deletes the lock when enabled, zeroes the record. The
// objects are not touched.
void HDL_Destroy(HandleTable *table);
// Stores object in the lowest free slot, doubling the table (at most to
// 65,535 slots) when none is free, and writes tag << 16 | index to *outHandle
// (0 on failure). Doubling keeps filling a table linear: growing by a fixed
// step copied the whole slot array every few handles. 0, ERR_HANDLE_LIMIT
// when 65,535 slots are in use, ERR_NO_MEMORY when the slots cannot grow (the
// table is then unchanged).
[[nodiscard]] int32_t HDL_Alloc(HandleTable *table, uint32_t *outHandle, void *object);
// The object the value names, or NULL (also for a NULL table).
[[nodiscard]] void *HDL_Lookup(HandleTable *table, uint32_t handle);
// The same without the table's lock, for a caller that holds another lock
// under which every change of this table is made (the ODBC layer's global
// handle lock): a lookup then costs no lock of its own.
[[nodiscard]] void *HDL_LookupHeld(const HandleTable *table, uint32_t handle);
// The generation of the slot the value names (never 0), or 0 when it names
// nothing.
[[nodiscard]] uint32_t HDL_Generation(HandleTable *table, uint32_t handle);
// The object the value names when its slot still carries generation, else
// NULL: a value kept from an object since released gives NULL even when its
// slot names a newer object. Generation 0 names nothing.
[[nodiscard]] void *HDL_LookupGeneration(HandleTable *table, uint32_t handle, uint32_t generation);
// Frees the slot the value names; anything else is ignored.
void HDL_Release(HandleTable *table, uint32_t handle);
// Enter and leave the table's lock when it is enabled.
void HDL_Lock(HandleTable *table);
void HDL_Unlock(HandleTable *table);
