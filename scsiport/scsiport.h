/*
 * The SCSI port driver's interface as a miniport sees it: the records the port driver and the
 * miniport share, the codes they exchange, and the ScsiPort* operations the port driver
 * supplies. This is the only header a miniport includes.
 *
 * Widths are the platform's on every host: UCHAR 8, USHORT 16, ULONG 32 bits (also on a 64-bit
 * Linux host), pointers native. Port addresses are plain port numbers carried in pointers.
 * Every operation and routine type carries a calling-convention macro so that the same sources
 * build unchanged as 32-bit Windows drivers, where NTAPI means __stdcall.
 */
#ifndef ORVO_SCSIPORT_H
#define ORVO_SCSIPORT_H

#include <stddef.h>
#include <stdint.h>

/* On 32-bit x86 (the Windows files, and the 32-bit Linux host that runs them) the operations
   and routines are __stdcall and the variadic notification __cdecl; elsewhere there is one
   convention. */
#ifndef NTAPI
#if defined(__i386__)
#define NTAPI __attribute__((__stdcall__))
#else
#define NTAPI
#endif
#endif
#ifndef SPCDECL
#if defined(__i386__)
/* Under cdecl the caller removes the arguments. That is what lets ScsiPortNotification take a
   variable argument list, which stdcall cannot. */
#define SPCDECL __attribute__((__cdecl__))
#else
#define SPCDECL
#endif
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Basic types ---------------------------------------------------------------------- */

typedef void VOID;
/* Each width comes from a stdint type, not from long. On LP64 Linux, long is 64 bits, but ULONG
   stays 32, so structure layouts match the 32-bit Windows ones. */
typedef void* PVOID;
typedef char CHAR;
typedef CHAR* PCHAR;
typedef uint8_t UCHAR;
typedef UCHAR* PUCHAR;
typedef uint16_t USHORT;
typedef USHORT* PUSHORT;
typedef uint32_t ULONG;
typedef ULONG* PULONG;
typedef int32_t LONG;
typedef int64_t LONGLONG;
/* This is pointer-sized, so it holds an address without truncation on 32-bit and 64-bit hosts
   alike. */
typedef uintptr_t ULONG_PTR;
/* BOOLEAN is one byte. TRUE and FALSE are 1 and 0, so a nonzero value other than 1 is true when
   tested but does not compare equal to TRUE. */
typedef UCHAR BOOLEAN;
typedef BOOLEAN* PBOOLEAN;

#define TRUE 1
#define FALSE 0

/* LowPart comes before HighPart, so on a little-endian host u overlays QuadPart exactly. For
   example, QuadPart 0x100000020 reads as LowPart 0x20 and HighPart 1. */
typedef union _LARGE_INTEGER {
    struct {
        ULONG LowPart;
        LONG HighPart;
    } u;
    LONGLONG QuadPart;
} LARGE_INTEGER;

/* Physical addresses are always 64 bits wide, even where pointers are 32. */
typedef LARGE_INTEGER PHYSICAL_ADDRESS;
typedef LARGE_INTEGER SCSI_PHYSICAL_ADDRESS;

/* The values are fixed explicitly, so a bus type stored as a number keeps its meaning.
   MaximumInterfaceType comes out as 9, one past PCMCIABus. */
typedef enum _INTERFACE_TYPE {
    Internal = 0,
    Isa = 1,
    Eisa = 2,
    MicroChannel = 3,
    TurboChannel = 4,
    PCIBus = 5,
    VMEBus = 6,
    NuBus = 7,
    PCMCIABus = 8,
    MaximumInterfaceType
} INTERFACE_TYPE;

/* None of these enums give explicit values, so each starts at 0. For example, LevelSensitive is 0,
   Width32Bits is 2 and TypeF is 4. */
typedef enum _KINTERRUPT_MODE { LevelSensitive, Latched } KINTERRUPT_MODE;
typedef enum _DMA_WIDTH { Width8Bits, Width16Bits, Width32Bits, MaximumDmaWidth } DMA_WIDTH;
typedef enum _DMA_SPEED { Compatible, TypeA, TypeB, TypeC, TypeF, MaximumDmaSpeed } DMA_SPEED;

/* ---- The request block ---------------------------------------------------------------- */

typedef struct _SCSI_REQUEST_BLOCK {
    /* This holds the block's size in bytes, so a receiver can tell whether the block is laid out
       as this header declares. */
    USHORT Length;
    UCHAR Function;
    /* After completion, the low bits carry one SRB_STATUS_ code and the top two bits may carry the
       QUEUE_FROZEN and AUTOSENSE_VALID flags. */
    UCHAR SrbStatus;
    UCHAR ScsiStatus;
    UCHAR PathId;
    UCHAR TargetId;
    UCHAR Lun;
    UCHAR QueueTag;
    UCHAR QueueAction;
    UCHAR CdbLength;
    /* This is the byte length of SenseInfoBuffer. It is a UCHAR, so sense data longer than 255
       bytes cannot be described. */
    UCHAR SenseInfoBufferLength;
    ULONG SrbFlags;
    ULONG DataTransferLength;
    ULONG TimeOutValue; /* seconds */
    PVOID DataBuffer;
    PVOID SenseInfoBuffer;
    /* This links blocks into a chain through their own storage, so chaining needs no separate
       allocation. */
    struct _SCSI_REQUEST_BLOCK* NextSrb;
    PVOID OriginalRequest;
    /* The miniport's per-request scratch area, sized by SrbExtensionSize in
       HW_INITIALIZATION_DATA. */
    PVOID SrbExtension;
    ULONG QueueSortKey;
    /* Room for the longest CDB. CdbLength says how many leading bytes are used; a 10-byte READ
       uses Cdb[0] to Cdb[9]. */
    UCHAR Cdb[16];
} SCSI_REQUEST_BLOCK, *PSCSI_REQUEST_BLOCK;

/* SrbFunction */
#define SRB_FUNCTION_EXECUTE_SCSI 0x00
#define SRB_FUNCTION_CLAIM_DEVICE 0x01
#define SRB_FUNCTION_IO_CONTROL 0x02
#define SRB_FUNCTION_RECEIVE_EVENT 0x03
#define SRB_FUNCTION_RELEASE_QUEUE 0x04
#define SRB_FUNCTION_ATTACH_DEVICE 0x05
#define SRB_FUNCTION_RELEASE_DEVICE 0x06
#define SRB_FUNCTION_SHUTDOWN 0x07
#define SRB_FUNCTION_FLUSH 0x08
#define SRB_FUNCTION_ABORT_COMMAND 0x10
#define SRB_FUNCTION_RELEASE_RECOVERY 0x11
#define SRB_FUNCTION_RESET_BUS 0x12
#define SRB_FUNCTION_RESET_DEVICE 0x13
#define SRB_FUNCTION_TERMINATE_IO 0x14
#define SRB_FUNCTION_FLUSH_QUEUE 0x15
#define SRB_FUNCTION_REMOVE_DEVICE 0x16

/* SrbStatus */
#define SRB_STATUS_PENDING 0x00
#define SRB_STATUS_SUCCESS 0x01
#define SRB_STATUS_ABORTED 0x02
#define SRB_STATUS_ABORT_FAILED 0x03
#define SRB_STATUS_ERROR 0x04
#define SRB_STATUS_BUSY 0x05
#define SRB_STATUS_INVALID_REQUEST 0x06
#define SRB_STATUS_INVALID_PATH_ID 0x07
#define SRB_STATUS_NO_DEVICE 0x08
#define SRB_STATUS_TIMEOUT 0x09
#define SRB_STATUS_SELECTION_TIMEOUT 0x0A
#define SRB_STATUS_COMMAND_TIMEOUT 0x0B
#define SRB_STATUS_MESSAGE_REJECTED 0x0D
#define SRB_STATUS_BUS_RESET 0x0E
#define SRB_STATUS_PARITY_ERROR 0x0F
#define SRB_STATUS_REQUEST_SENSE_FAILED 0x10
#define SRB_STATUS_NO_HBA 0x11
#define SRB_STATUS_DATA_OVERRUN 0x12
#define SRB_STATUS_UNEXPECTED_BUS_FREE 0x13
#define SRB_STATUS_PHASE_SEQUENCE_FAILURE 0x14
#define SRB_STATUS_BAD_SRB_BLOCK_LENGTH 0x15
#define SRB_STATUS_REQUEST_FLUSHED 0x16
#define SRB_STATUS_INVALID_LUN 0x20
#define SRB_STATUS_INVALID_TARGET_ID 0x21
#define SRB_STATUS_BAD_FUNCTION 0x22
#define SRB_STATUS_ERROR_RECOVERY 0x23
#define SRB_STATUS_QUEUE_FROZEN 0x40
#define SRB_STATUS_AUTOSENSE_VALID 0x80
/* This strips the two flag bits so that a status can be compared with a single code. For example,
   0x81 (success with autosense data) gives 0x01, and 0xC4 gives SRB_STATUS_ERROR 0x04. */
#define SRB_STATUS(status) ((status) & ~(SRB_STATUS_AUTOSENSE_VALID | SRB_STATUS_QUEUE_FROZEN))

/* SrbFlags */
#define SRB_FLAGS_QUEUE_ACTION_ENABLE 0x00000002
#define SRB_FLAGS_DISABLE_DISCONNECT 0x00000004
#define SRB_FLAGS_DISABLE_SYNCH_TRANSFER 0x00000008
#define SRB_FLAGS_BYPASS_FROZEN_QUEUE 0x00000010
#define SRB_FLAGS_DISABLE_AUTOSENSE 0x00000020
/* DATA_IN and DATA_OUT are separate bits. A request has no transfer when neither bit is set, and
   an unspecified direction when both are. */
#define SRB_FLAGS_DATA_IN 0x00000040
#define SRB_FLAGS_DATA_OUT 0x00000080
/* Being zero, this cannot be tested with a bit AND. A no-data request is recognised by neither
   DATA_IN nor DATA_OUT being set. */
#define SRB_FLAGS_NO_DATA_TRANSFER 0x00000000
/* A test such as flags & SRB_FLAGS_DATA_IN is also true for this value, so code that tells the two
   directions apart must compare against both bits. */
#define SRB_FLAGS_UNSPECIFIED_DIRECTION (SRB_FLAGS_DATA_IN | SRB_FLAGS_DATA_OUT)
#define SRB_FLAGS_NO_QUEUE_FREEZE 0x00000100
#define SRB_FLAGS_ADAPTER_CACHE_ENABLE 0x00000200

/* SCSI status bytes */
#define SCSISTAT_GOOD 0x00
/* SCSISTAT_ values are SCSI status bytes as a target returns them, carried in ScsiStatus. They are
   separate from the port driver's SrbStatus codes. */
#define SCSISTAT_CHECK_CONDITION 0x02
#define SCSISTAT_CONDITION_MET 0x04
#define SCSISTAT_BUSY 0x08
#define SCSISTAT_INTERMEDIATE 0x10
#define SCSISTAT_INTERMEDIATE_COND_MET 0x14
#define SCSISTAT_RESERVATION_CONFLICT 0x18
#define SCSISTAT_COMMAND_TERMINATED 0x22
#define SCSISTAT_QUEUE_FULL 0x28

/* Operation codes the miniport and the port driver issue themselves */
#define SCSIOP_TEST_UNIT_READY 0x00
/* The port driver sends REQUEST SENSE on its own after a CHECK CONDITION when autosense is in use. */
#define SCSIOP_REQUEST_SENSE 0x03
#define SCSIOP_INQUIRY 0x12

/* ---- Configuration records ------------------------------------------------------------ */

typedef struct _ACCESS_RANGE {
    /* This is a 64-bit start address paired with a 32-bit length, so a single range spans at most
       4 GiB minus one byte. */
    SCSI_PHYSICAL_ADDRESS RangeStart;
    ULONG RangeLength;
    /* FALSE places the range in I/O port space rather than memory. Port numbers are then carried
       in pointers, as described at the top of this header. */
    BOOLEAN RangeInMemory;
} ACCESS_RANGE, *PACCESS_RANGE;

typedef struct _PORT_CONFIGURATION_INFORMATION {
    ULONG Length;
    ULONG SystemIoBusNumber;
    INTERFACE_TYPE AdapterInterfaceType;
    ULONG BusInterruptLevel;
    ULONG BusInterruptVector;
    KINTERRUPT_MODE InterruptMode;
    ULONG MaximumTransferLength;
    ULONG NumberOfPhysicalBreaks;
    ULONG DmaChannel;
    ULONG DmaPort;
    DMA_WIDTH DmaWidth;
    DMA_SPEED DmaSpeed;
    ULONG AlignmentMask;
    ULONG NumberOfAccessRanges;
    PACCESS_RANGE AccessRanges; /* NumberOfAccessRanges elements */
    PVOID Reserved;
    UCHAR NumberOfBuses;
    /* One initiator id per bus. Only the first NumberOfBuses entries are meaningful, and there are
       at most 8. */
    UCHAR InitiatorBusId[8];
    BOOLEAN ScatterGather;
    BOOLEAN Master;
    BOOLEAN CachesData;
    BOOLEAN AdapterScansDown;
    BOOLEAN AtdiskPrimaryClaimed;
    BOOLEAN AtdiskSecondaryClaimed;
    BOOLEAN Dma32BitAddresses;
    BOOLEAN DemandMode;
    BOOLEAN MapBuffers;
    BOOLEAN NeedPhysicalAddresses;
    BOOLEAN TaggedQueuing;
    BOOLEAN AutoRequestSense;
    BOOLEAN MultipleRequestPerLu;
    BOOLEAN ReceiveEvent;
    BOOLEAN RealModeInitialized;
    BOOLEAN BufferAccessScsiPortControlled;
    UCHAR MaximumNumberOfTargets;
    UCHAR ReservedUchars[2];
    ULONG SlotNumber;
    ULONG BusInterruptLevel2;
    ULONG BusInterruptVector2;
    KINTERRUPT_MODE InterruptMode2;
} PORT_CONFIGURATION_INFORMATION, *PPORT_CONFIGURATION_INFORMATION;

/* This is 0xFFFFFFFF as a ULONG. The cast keeps the value 32 bits wide rather than int-typed. */
#define SP_UNINITIALIZED_VALUE ((ULONG)~0)
/* This is 0xFF as a UCHAR, for QueueTag on a request sent without a tag. */
#define SP_UNTAGGED ((UCHAR)~0)

/* RoutineFindAdapter results */
#define SP_RETURN_NOT_FOUND 0
/* FOUND tells the caller an adapter was configured; the other three values refuse the
   configuration for different reasons. */
#define SP_RETURN_FOUND 1
#define SP_RETURN_ERROR 2
#define SP_RETURN_BAD_CONFIG 3

/* ScsiPortLogError codes */
#define SP_BUS_PARITY_ERROR 0x0001
#define SP_UNEXPECTED_DISCONNECT 0x0002
#define SP_INVALID_RESELECTION 0x0003
#define SP_BUS_TIME_OUT 0x0004
#define SP_PROTOCOL_ERROR 0x0005
#define SP_INTERNAL_ADAPTER_ERROR 0x0006
#define SP_REQUEST_TIMEOUT 0x0007
#define SP_IRQ_NOT_RESPONDING 0x0008
#define SP_BAD_FW_WARNING 0x0009
#define SP_BAD_FW_ERROR 0x000a

/* ---- Miniport routines ---------------------------------------------------------------- */

typedef BOOLEAN(NTAPI* PHW_INITIALIZE)(PVOID DeviceExtension);
typedef BOOLEAN(NTAPI* PHW_STARTIO)(PVOID DeviceExtension, PSCSI_REQUEST_BLOCK Srb);
typedef BOOLEAN(NTAPI* PHW_INTERRUPT)(PVOID DeviceExtension);
typedef VOID(NTAPI* PHW_TIMER)(PVOID DeviceExtension);
typedef VOID(NTAPI* PHW_DMA_STARTED)(PVOID DeviceExtension);
/* Besides its result, FindAdapter reports through Again. It fills ConfigInfo, whose AccessRanges
   array has NumberOfAccessRanges entries. */
typedef ULONG(NTAPI* PHW_FIND_ADAPTER)(PVOID DeviceExtension, PVOID HwContext, PVOID BusInformation,
                                       PCHAR ArgumentString,
                                       PPORT_CONFIGURATION_INFORMATION ConfigInfo, PBOOLEAN Again);
typedef BOOLEAN(NTAPI* PHW_RESET_BUS)(PVOID DeviceExtension, ULONG PathId);
typedef BOOLEAN(NTAPI* PHW_ADAPTER_STATE)(PVOID DeviceExtension, PVOID Context, BOOLEAN SaveState);

typedef struct _HW_INITIALIZATION_DATA {
    /* This holds the structure's size in bytes, so the port driver can tell which layout the
       miniport was built against. */
    ULONG HwInitializationDataSize;
    INTERFACE_TYPE AdapterInterfaceType;
    PHW_INITIALIZE HwInitialize;
    PHW_STARTIO HwStartIo;
    PHW_INTERRUPT HwInterrupt;
    PHW_FIND_ADAPTER HwFindAdapter;
    PHW_RESET_BUS HwResetBus;
    PHW_DMA_STARTED HwDmaStarted;
    PHW_ADAPTER_STATE HwAdapterState;
    /* These three byte counts size the per-adapter, per-unit and per-request storage the port
       driver provides for the miniport. */
    ULONG DeviceExtensionSize;
    ULONG SpecificLuExtensionSize;
    ULONG SrbExtensionSize;
    ULONG NumberOfAccessRanges;
    PVOID Reserved;
    BOOLEAN MapBuffers;
    BOOLEAN NeedPhysicalAddresses;
    BOOLEAN TaggedQueuing;
    BOOLEAN AutoRequestSense;
    BOOLEAN MultipleRequestPerLu;
    BOOLEAN ReceiveEvent;
    /* Each ID pointer comes with its own USHORT byte count. The bytes are not required to be
       NUL-terminated. */
    USHORT VendorIdLength;
    PVOID VendorId;
    USHORT ReservedUshort;
    USHORT DeviceIdLength;
    PVOID DeviceId;
} HW_INITIALIZATION_DATA, *PHW_INITIALIZATION_DATA;

/* None of these values is set explicitly, so they run from 0 to 6. RequestComplete is 0 and
   RequestTimerCall is 6. */
typedef enum _SCSI_NOTIFICATION_TYPE {
    RequestComplete,
    NextRequest,
    NextLuRequest,
    ResetDetected,
    CallDisableInterrupts,
    CallEnableInterrupts,
    RequestTimerCall
} SCSI_NOTIFICATION_TYPE;

/* ---- Operations of the port driver ---------------------------------------------------- */

ULONG NTAPI ScsiPortInitialize(PVOID Argument1, PVOID Argument2,
                               PHW_INITIALIZATION_DATA HwInitializationData, PVOID HwContext);

SCSI_PHYSICAL_ADDRESS NTAPI ScsiPortConvertUlongToPhysicalAddress(ULONG_PTR UlongAddress);
ULONG NTAPI ScsiPortConvertPhysicalAddressToUlong(SCSI_PHYSICAL_ADDRESS Address);
/* InIoSpace selects port space or memory. It matches RangeInMemory in the reverse sense. */
PVOID NTAPI ScsiPortGetDeviceBase(PVOID HwDeviceExtension, INTERFACE_TYPE BusType,
                                  ULONG SystemIoBusNumber, SCSI_PHYSICAL_ADDRESS IoAddress,
                                  ULONG NumberOfBytes, BOOLEAN InIoSpace);

/* RequestComplete: Srb; NextRequest, ResetDetected: no further argument;
   RequestTimerCall: PHW_TIMER, ULONG microseconds. */
VOID SPCDECL ScsiPortNotification(SCSI_NOTIFICATION_TYPE NotificationType, PVOID HwDeviceExtension,
                                  ...);
PVOID NTAPI ScsiPortGetLogicalUnit(PVOID HwDeviceExtension, UCHAR PathId, UCHAR TargetId, UCHAR Lun);
/* Takes the unit's address and a single SrbStatus. Unlike RequestComplete, it names no SRB. */
VOID NTAPI ScsiPortCompleteRequest(PVOID HwDeviceExtension, UCHAR PathId, UCHAR TargetId, UCHAR Lun,
                                   UCHAR SrbStatus);
VOID NTAPI ScsiPortLogError(PVOID HwDeviceExtension, PSCSI_REQUEST_BLOCK Srb, UCHAR PathId,
                            UCHAR TargetId, UCHAR Lun, ULONG ErrorCode, ULONG UniqueId);
/* Delay is in microseconds. */
VOID NTAPI ScsiPortStallExecution(ULONG Delay);

UCHAR NTAPI ScsiPortReadPortUchar(PUCHAR Port);
VOID NTAPI ScsiPortWritePortUchar(PUCHAR Port, UCHAR Value);
ULONG NTAPI ScsiPortReadPortUlong(PULONG Port);
VOID NTAPI ScsiPortWritePortUlong(PULONG Port, ULONG Value);
/* For these buffer operations, Count is a number of elements of the port's width, not a byte
   count. Four ULONGs means 16 bytes. */
VOID NTAPI ScsiPortReadPortBufferUchar(PUCHAR Port, PUCHAR Buffer, ULONG Count);
VOID NTAPI ScsiPortReadPortBufferUlong(PULONG Port, PULONG Buffer, ULONG Count);
VOID NTAPI ScsiPortWritePortBufferUchar(PUCHAR Port, PUCHAR Buffer, ULONG Count);
VOID NTAPI ScsiPortWritePortBufferUshort(PUSHORT Port, PUSHORT Buffer, ULONG Count);
VOID NTAPI ScsiPortWritePortBufferUlong(PULONG Port, PULONG Buffer, ULONG Count);

#ifdef __cplusplus
}
#endif

#endif /* ORVO_SCSIPORT_H */
