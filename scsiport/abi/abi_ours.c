/* The port driver's interface as our scsiport.h lays it out, for the cross compiler. */
#include "scsiport/scsiport.h"
#include "scsiport/abi/abi_items.h"

ORVO_ABI_RECORDING
