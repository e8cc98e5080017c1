/*
 * Declares, once, the names of the port-driver operations a miniport may import, plus the library
 * they come from. The names are kept as an X-macro list, and an array of string views is built
 * from it, so the array and any other expansion always hold the same entries in the same order.
 */
#pragma once
// Every operation the port driver offers a miniport, by the name a driver file imports it
// under. One list for the loader that binds the imports and for the checks of the driver files.

#include <string_view>

namespace orvo::scsiport {

inline constexpr std::string_view kPortDriverLibrary = "SCSIPORT.SYS";

// Callers pass a one-argument macro X, which is applied to each bare identifier in turn. Adding a
// name here adds it to every expansion, including the array below.
#define ORVO_PORT_DRIVER_OPERATIONS(X)                                                          \
    X(ScsiPortInitialize)                                                                       \
    X(ScsiPortConvertUlongToPhysicalAddress)                                                    \
    X(ScsiPortConvertPhysicalAddressToUlong)                                                    \
    X(ScsiPortGetDeviceBase)                                                                    \
    X(ScsiPortNotification)                                                                     \
    X(ScsiPortGetLogicalUnit)                                                                   \
    X(ScsiPortCompleteRequest)                                                                  \
    X(ScsiPortLogError)                                                                         \
    X(ScsiPortStallExecution)                                                                   \
    X(ScsiPortReadPortUchar)                                                                    \
    X(ScsiPortWritePortUchar)                                                                   \
    X(ScsiPortReadPortUlong)                                                                    \
    X(ScsiPortWritePortUlong)                                                                   \
    X(ScsiPortReadPortBufferUchar)                                                              \
    X(ScsiPortReadPortBufferUlong)                                                              \
    X(ScsiPortWritePortBufferUchar)                                                             \
    X(ScsiPortWritePortBufferUshort)                                                            \
    X(ScsiPortWritePortBufferUlong)

// Stringizes each name and appends a comma. For example, X(ScsiPortLogError) becomes
// std::string_view{"ScsiPortLogError"},. The trailing comma after the last entry is legal in a
// braced initializer.
#define ORVO_OPERATION_NAME(name) std::string_view{#name},
// The array's size is deduced from the list: 18 names, in list order.
inline constexpr std::string_view kPortDriverOperations[] = {ORVO_PORT_DRIVER_OPERATIONS(ORVO_OPERATION_NAME)};
#undef ORVO_OPERATION_NAME

} // namespace orvo::scsiport
