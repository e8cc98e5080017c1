/* The same items as mingw-w64's DDK lays them out: its srb.h, over the base types of its wdm.h
   (its miniport.h repeats those base types and cannot join them in one unit). */
#include <ddk/wdm.h>
#include <ddk/srb.h>

#include "scsiport/abi/abi_items.h"

ORVO_ABI_RECORDING
