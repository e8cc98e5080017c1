#include "scsiport/host/pe_module.h"

#include "scsiport/host/pe_image.h"
#include "scsiport/host/port_driver_operations.h"

#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <stdexcept>
#include <vector>

namespace orvo::scsiport {

#if defined(__i386__)

namespace {

// A driver file receives an 8-byte record such as SCSI_PHYSICAL_ADDRESS in EDX:EAX; the Linux
// i386 convention returns it through a hidden pointer instead. A 64-bit integer travels in
// EDX:EAX under both, so the file's import is bound to this form of the operation. (This file
// is built assuming 4-byte stack alignment on entry, like the operations themselves.)
std::uint64_t NTAPI convert_ulong_to_physical_address(ULONG_PTR address) {
    return static_cast<std::uint64_t>(ScsiPortConvertUlongToPhysicalAddress(address).QuadPart);
}

// The address a driver file's import of `Operation` is bound to.
template <auto Operation>
std::uint32_t binding() {
    return reinterpret_cast<std::uintptr_t>(Operation);
}
template <>
std::uint32_t binding<&ScsiPortConvertUlongToPhysicalAddress>() {
    return reinterpret_cast<std::uintptr_t>(&convert_ulong_to_physical_address);
}

const std::array<std::uint32_t, std::size(kPortDriverOperations)>& operation_addresses() {
#define ORVO_OPERATION_BINDING(name) binding<&name>(),
    static const std::array<std::uint32_t, std::size(kPortDriverOperations)> addresses{
        ORVO_PORT_DRIVER_OPERATIONS(ORVO_OPERATION_BINDING)};
#undef ORVO_OPERATION_BINDING
    return addresses;
}

constexpr std::uint32_t kSectionExecute = 0x20000000u, kSectionWrite = 0x80000000u;

// Page protections from the sections' characteristics: headers read-only, code executable,
// data writable where the section says so. A page shared by two sections gets both rights.
void protect(std::uint8_t* base, const pe::Image& image) {
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    std::vector<int> rights((image.image_size + page - 1) / page, PROT_READ);
    for (const pe::Section& section : image.sections) {
        if (section.virtual_size == 0) continue;
        int right = PROT_READ;
        if (section.executable() || (section.characteristics & kSectionExecute) != 0) right |= PROT_EXEC;
        if ((section.characteristics & kSectionWrite) != 0) right |= PROT_WRITE;
        const std::size_t last = (std::size_t{section.virtual_address} + section.virtual_size - 1) / page;
        for (std::size_t p = section.virtual_address / page; p <= last; ++p) rights[p] |= right;
    }
    for (std::size_t p = 0; p < rights.size(); ++p) {
        if (mprotect(base + p * page, page, rights[p]) != 0) throw std::runtime_error("mprotect failed");
    }
}

} // namespace

PeModule::PeModule(const std::filesystem::path& file) {
    const pe::DriverFileImage read = pe::read_driver_file(file);
    size_ = read.image.image_size;
    void* mapping = mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping == MAP_FAILED) throw std::runtime_error("driver file " + file.string() + ": cannot map the image");
    base_ = mapping;
    auto* bytes = static_cast<std::uint8_t*>(base_);
    try {
        pe::lay_out_driver_file(read, reinterpret_cast<std::uintptr_t>(base_), {bytes, size_}, operation_addresses());
        protect(bytes, read.image);
    } catch (...) {
        munmap(base_, size_);
        throw;
    }
    entry_ = bytes + read.image.entry_rva;
}

#else

PeModule::PeModule(const std::filesystem::path& file) {
    // Checked anyway, so that a damaged file is reported as such on every host.
    (void)pe::read_driver_file(file);
    throw std::runtime_error("driver file " + file.string() +
                             ": Windows driver files run only in the 32-bit x86 build (cmake --preset x86)");
}

#endif

PeModule::~PeModule() {
    if (base_ != nullptr) munmap(base_, size_);
}

} // namespace orvo::scsiport
