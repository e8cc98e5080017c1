/*
 * What the comparison of our scsiport.h with an independent description of the port driver's
 * interface covers: every member of the four shared records (offset and size) and every code we
 * define (value). One list, expanded in each recording unit and in the comparison, so the three
 * cannot drift apart. It names members and codes only; it includes no header.
 *
 * The other description's records are longer: they carry members added after Windows NT 4.0
 * (the second DMA channel, the extension sizes in the configuration, the adapter-control
 * routine, ...). The comparison covers what ours hold, which is what NT 4.0 and Windows 95 pass.
 */
#ifndef ORVO_ABI_ITEMS_H
#define ORVO_ABI_ITEMS_H

/* Expands M(record, member) once per member, in a fixed order. The recorded words carry no names,
   so the comparison can only pair the two units' words by position, which holds because both units
   and the comparison expand this same list. Record and member names are used exactly as written,
   so each must exist under that spelling both in scsiport.h and in the reference headers. A member
   missing from either side makes that unit fail to compile rather than record a shorter array.
   Each member added here adds two words to each unit's array. */
#define ORVO_ABI_MEMBERS(M)                                                                    \
    M(SCSI_REQUEST_BLOCK, Length) M(SCSI_REQUEST_BLOCK, Function) M(SCSI_REQUEST_BLOCK, SrbStatus) \
    M(SCSI_REQUEST_BLOCK, ScsiStatus) M(SCSI_REQUEST_BLOCK, PathId) M(SCSI_REQUEST_BLOCK, TargetId) \
    M(SCSI_REQUEST_BLOCK, Lun) M(SCSI_REQUEST_BLOCK, QueueTag) M(SCSI_REQUEST_BLOCK, QueueAction) \
    M(SCSI_REQUEST_BLOCK, CdbLength) M(SCSI_REQUEST_BLOCK, SenseInfoBufferLength)                \
    M(SCSI_REQUEST_BLOCK, SrbFlags) M(SCSI_REQUEST_BLOCK, DataTransferLength)                   \
    M(SCSI_REQUEST_BLOCK, TimeOutValue) M(SCSI_REQUEST_BLOCK, DataBuffer)                       \
    M(SCSI_REQUEST_BLOCK, SenseInfoBuffer) M(SCSI_REQUEST_BLOCK, NextSrb)                       \
    M(SCSI_REQUEST_BLOCK, OriginalRequest) M(SCSI_REQUEST_BLOCK, SrbExtension)                  \
    M(SCSI_REQUEST_BLOCK, QueueSortKey) M(SCSI_REQUEST_BLOCK, Cdb)                              \
    M(ACCESS_RANGE, RangeStart) M(ACCESS_RANGE, RangeLength) M(ACCESS_RANGE, RangeInMemory)     \
    M(PORT_CONFIGURATION_INFORMATION, Length) M(PORT_CONFIGURATION_INFORMATION, SystemIoBusNumber) \
    M(PORT_CONFIGURATION_INFORMATION, AdapterInterfaceType)                                     \
    M(PORT_CONFIGURATION_INFORMATION, BusInterruptLevel)                                        \
    M(PORT_CONFIGURATION_INFORMATION, BusInterruptVector)                                       \
    M(PORT_CONFIGURATION_INFORMATION, InterruptMode)                                            \
    M(PORT_CONFIGURATION_INFORMATION, MaximumTransferLength)                                    \
    M(PORT_CONFIGURATION_INFORMATION, NumberOfPhysicalBreaks)                                   \
    M(PORT_CONFIGURATION_INFORMATION, DmaChannel) M(PORT_CONFIGURATION_INFORMATION, DmaPort)    \
    M(PORT_CONFIGURATION_INFORMATION, DmaWidth) M(PORT_CONFIGURATION_INFORMATION, DmaSpeed)     \
    M(PORT_CONFIGURATION_INFORMATION, AlignmentMask)                                            \
    M(PORT_CONFIGURATION_INFORMATION, NumberOfAccessRanges)                                     \
    M(PORT_CONFIGURATION_INFORMATION, AccessRanges) M(PORT_CONFIGURATION_INFORMATION, Reserved) \
    M(PORT_CONFIGURATION_INFORMATION, NumberOfBuses)                                            \
    M(PORT_CONFIGURATION_INFORMATION, InitiatorBusId)                                           \
    M(PORT_CONFIGURATION_INFORMATION, ScatterGather) M(PORT_CONFIGURATION_INFORMATION, Master)  \
    M(PORT_CONFIGURATION_INFORMATION, CachesData)                                               \
    M(PORT_CONFIGURATION_INFORMATION, AdapterScansDown)                                         \
    M(PORT_CONFIGURATION_INFORMATION, AtdiskPrimaryClaimed)                                     \
    M(PORT_CONFIGURATION_INFORMATION, AtdiskSecondaryClaimed)                                   \
    M(PORT_CONFIGURATION_INFORMATION, Dma32BitAddresses)                                        \
    M(PORT_CONFIGURATION_INFORMATION, DemandMode) M(PORT_CONFIGURATION_INFORMATION, MapBuffers) \
    M(PORT_CONFIGURATION_INFORMATION, NeedPhysicalAddresses)                                    \
    M(PORT_CONFIGURATION_INFORMATION, TaggedQueuing)                                            \
    M(PORT_CONFIGURATION_INFORMATION, AutoRequestSense)                                         \
    M(PORT_CONFIGURATION_INFORMATION, MultipleRequestPerLu)                                     \
    M(PORT_CONFIGURATION_INFORMATION, ReceiveEvent)                                             \
    M(PORT_CONFIGURATION_INFORMATION, RealModeInitialized)                                      \
    M(PORT_CONFIGURATION_INFORMATION, BufferAccessScsiPortControlled)                           \
    M(PORT_CONFIGURATION_INFORMATION, MaximumNumberOfTargets)                                   \
    M(PORT_CONFIGURATION_INFORMATION, ReservedUchars) M(PORT_CONFIGURATION_INFORMATION, SlotNumber) \
    M(PORT_CONFIGURATION_INFORMATION, BusInterruptLevel2)                                       \
    M(PORT_CONFIGURATION_INFORMATION, BusInterruptVector2)                                      \
    M(PORT_CONFIGURATION_INFORMATION, InterruptMode2)                                           \
    M(HW_INITIALIZATION_DATA, HwInitializationDataSize)                                         \
    M(HW_INITIALIZATION_DATA, AdapterInterfaceType) M(HW_INITIALIZATION_DATA, HwInitialize)     \
    M(HW_INITIALIZATION_DATA, HwStartIo) M(HW_INITIALIZATION_DATA, HwInterrupt)                 \
    M(HW_INITIALIZATION_DATA, HwFindAdapter) M(HW_INITIALIZATION_DATA, HwResetBus)              \
    M(HW_INITIALIZATION_DATA, HwDmaStarted) M(HW_INITIALIZATION_DATA, HwAdapterState)           \
    M(HW_INITIALIZATION_DATA, DeviceExtensionSize)                                              \
    M(HW_INITIALIZATION_DATA, SpecificLuExtensionSize)                                          \
    M(HW_INITIALIZATION_DATA, SrbExtensionSize) M(HW_INITIALIZATION_DATA, NumberOfAccessRanges) \
    M(HW_INITIALIZATION_DATA, Reserved) M(HW_INITIALIZATION_DATA, MapBuffers)                   \
    M(HW_INITIALIZATION_DATA, NeedPhysicalAddresses) M(HW_INITIALIZATION_DATA, TaggedQueuing)   \
    M(HW_INITIALIZATION_DATA, AutoRequestSense) M(HW_INITIALIZATION_DATA, MultipleRequestPerLu) \
    M(HW_INITIALIZATION_DATA, ReceiveEvent) M(HW_INITIALIZATION_DATA, VendorIdLength)           \
    M(HW_INITIALIZATION_DATA, VendorId) M(HW_INITIALIZATION_DATA, ReservedUshort)               \
    M(HW_INITIALIZATION_DATA, DeviceIdLength) M(HW_INITIALIZATION_DATA, DeviceId)

/* Expands V(code) once per code: SRB functions, statuses and flags, the notification types, the
   SP_ return values and error codes, and the enumerators for bus type and interrupt mode. In C
   each name ends up in a file-scope array initializer, so it must be a constant expression in both
   units. The list order fixes each code's word position, which comes after all the member words. A
   code that is missing or spelled differently in one unit's headers makes that unit fail to
   compile. */
#define ORVO_ABI_CODES(V)                                                                      \
    V(SRB_FUNCTION_EXECUTE_SCSI) V(SRB_FUNCTION_CLAIM_DEVICE) V(SRB_FUNCTION_IO_CONTROL)        \
    V(SRB_FUNCTION_RECEIVE_EVENT) V(SRB_FUNCTION_RELEASE_QUEUE) V(SRB_FUNCTION_ATTACH_DEVICE)   \
    V(SRB_FUNCTION_RELEASE_DEVICE) V(SRB_FUNCTION_SHUTDOWN) V(SRB_FUNCTION_FLUSH)               \
    V(SRB_FUNCTION_ABORT_COMMAND) V(SRB_FUNCTION_RELEASE_RECOVERY) V(SRB_FUNCTION_RESET_BUS)    \
    V(SRB_FUNCTION_RESET_DEVICE) V(SRB_FUNCTION_TERMINATE_IO) V(SRB_FUNCTION_FLUSH_QUEUE)       \
    V(SRB_FUNCTION_REMOVE_DEVICE)                                                               \
    V(SRB_STATUS_PENDING) V(SRB_STATUS_SUCCESS) V(SRB_STATUS_ABORTED) V(SRB_STATUS_ABORT_FAILED) \
    V(SRB_STATUS_ERROR) V(SRB_STATUS_BUSY) V(SRB_STATUS_INVALID_REQUEST)                        \
    V(SRB_STATUS_INVALID_PATH_ID) V(SRB_STATUS_NO_DEVICE) V(SRB_STATUS_TIMEOUT)                 \
    V(SRB_STATUS_SELECTION_TIMEOUT) V(SRB_STATUS_COMMAND_TIMEOUT)                               \
    V(SRB_STATUS_MESSAGE_REJECTED) V(SRB_STATUS_BUS_RESET) V(SRB_STATUS_PARITY_ERROR)           \
    V(SRB_STATUS_REQUEST_SENSE_FAILED) V(SRB_STATUS_NO_HBA) V(SRB_STATUS_DATA_OVERRUN)          \
    V(SRB_STATUS_UNEXPECTED_BUS_FREE) V(SRB_STATUS_PHASE_SEQUENCE_FAILURE)                      \
    V(SRB_STATUS_BAD_SRB_BLOCK_LENGTH) V(SRB_STATUS_REQUEST_FLUSHED) V(SRB_STATUS_INVALID_LUN)  \
    V(SRB_STATUS_INVALID_TARGET_ID) V(SRB_STATUS_BAD_FUNCTION) V(SRB_STATUS_ERROR_RECOVERY)     \
    V(SRB_STATUS_QUEUE_FROZEN) V(SRB_STATUS_AUTOSENSE_VALID)                                    \
    V(SRB_FLAGS_QUEUE_ACTION_ENABLE) V(SRB_FLAGS_DISABLE_DISCONNECT)                            \
    V(SRB_FLAGS_DISABLE_SYNCH_TRANSFER) V(SRB_FLAGS_BYPASS_FROZEN_QUEUE)                        \
    V(SRB_FLAGS_DISABLE_AUTOSENSE) V(SRB_FLAGS_DATA_IN) V(SRB_FLAGS_DATA_OUT)                   \
    V(SRB_FLAGS_NO_DATA_TRANSFER) V(SRB_FLAGS_UNSPECIFIED_DIRECTION)                            \
    V(SRB_FLAGS_NO_QUEUE_FREEZE) V(SRB_FLAGS_ADAPTER_CACHE_ENABLE)                              \
    V(RequestComplete) V(NextRequest) V(NextLuRequest) V(ResetDetected)                         \
    V(CallDisableInterrupts) V(CallEnableInterrupts) V(RequestTimerCall)                        \
    V(SP_RETURN_NOT_FOUND) V(SP_RETURN_FOUND) V(SP_RETURN_ERROR) V(SP_RETURN_BAD_CONFIG)        \
    V(SP_UNINITIALIZED_VALUE) V(SP_UNTAGGED)                                                    \
    V(SP_BUS_PARITY_ERROR) V(SP_UNEXPECTED_DISCONNECT) V(SP_INVALID_RESELECTION)                \
    V(SP_BUS_TIME_OUT) V(SP_PROTOCOL_ERROR) V(SP_INTERNAL_ADAPTER_ERROR) V(SP_REQUEST_TIMEOUT)  \
    V(SP_IRQ_NOT_RESPONDING) V(SP_BAD_FW_WARNING) V(SP_BAD_FW_ERROR)                            \
    V(Isa) V(PCMCIABus) V(LevelSensitive) V(Latched)

/* Each recording unit expands the two lists into one array of 32-bit words in section .abi:
   offset and size per member, one value per code, then the end mark (the object file pads the
   section to its alignment). */
#define ORVO_ABI_END_MARK 0x0AB1E4D5u
/* Gives two words per member. The first is the offset from __builtin_offsetof, which GCC and Clang
   accept in C without stddef.h. The second is the size from sizeof applied to the member through a
   null pointer, an unevaluated operand that touches no memory. A member at offset 0x10 of 4 bytes
   records 0x10, 4. The trailing comma lets each expansion run straight into the next one, and the
   last one into the code list. */
#define ORVO_ABI_RECORD_MEMBER(record, member) \
    (unsigned)__builtin_offsetof(record, member), (unsigned)sizeof(((record*)0)->member),
/* Gives one word per code, with a trailing comma for the same reason. The cast reduces each value
   modulo 2^32, so a negative enumerator records its two's-complement pattern. Both units therefore
   agree on a code exactly when their values agree in those 32 bits. */
#define ORVO_ABI_RECORD_CODE(code) (unsigned)(code),
/* Defines orvo_abi_words. The section attribute places it in .abi, and used keeps it in the object
   file although nothing in the unit refers to it. The array holds two words per member, then one
   per code, then ORVO_ABI_END_MARK, which shows where the recorded words stop because the section
   may continue with alignment padding. Each recording unit expands this macro once, so each object
   file holds one such array laid out by its own headers. */
#define ORVO_ABI_RECORDING \
    __attribute__((section(".abi"), used)) const unsigned orvo_abi_words[] = { \
        ORVO_ABI_MEMBERS(ORVO_ABI_RECORD_MEMBER) ORVO_ABI_CODES(ORVO_ABI_RECORD_CODE) ORVO_ABI_END_MARK};

#endif
