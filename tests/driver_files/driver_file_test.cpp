// Each driver file as a Windows PC would see it: a 32-bit x86 image for the native subsystem
// that starts at DriverEntry, can be loaded anywhere, names itself in its version resource, and
// imports nothing but operations of SCSIPORT.SYS that our port driver offers.
#include "scsiport/host/pe_image.h"
#include "scsiport/host/port_driver_operations.h"
#include "tests/driver_files/driver_files.h"

#include <algorithm>

namespace orvo::test {
namespace {

class DriverFileTest : public ::testing::TestWithParam<DriverFile> {};

TEST_P(DriverFileTest, IsANativeI386ImageStartingAtDriverEntry) {
    const std::vector<std::uint8_t> bytes = read_windows_build_file(std::string("drivers/") + GetParam().file_name);
    ASSERT_FALSE(bytes.empty());
    const scsiport::pe::Image image = scsiport::pe::parse(bytes);
    EXPECT_EQ(image.machine, scsiport::pe::kMachineI386);
    EXPECT_EQ(image.subsystem, scsiport::pe::kSubsystemNative);
    EXPECT_EQ(image.entry_symbol.value_or("(no symbol at the entry)"), "DriverEntry");
    EXPECT_FALSE(image.relocations.empty()) << "a driver must be relocatable";
    EXPECT_EQ(image.original_filename.value_or("(no version resource)"), GetParam().file_name);
}

TEST_P(DriverFileTest, ImportsOnlyOperationsThePortDriverOffers) {
    const std::vector<std::uint8_t> bytes = read_windows_build_file(std::string("drivers/") + GetParam().file_name);
    ASSERT_FALSE(bytes.empty());
    const scsiport::pe::Image image = scsiport::pe::parse(bytes);
    ASSERT_FALSE(image.imports.empty());
    for (const scsiport::pe::Import& import : image.imports) {
        EXPECT_EQ(import.library, scsiport::kPortDriverLibrary) << import.name;
        EXPECT_NE(std::find(std::begin(scsiport::kPortDriverOperations), std::end(scsiport::kPortDriverOperations),
                            import.name),
                  std::end(scsiport::kPortDriverOperations))
            << import.name << " is not an operation of the port driver";
    }
    // The operations every build calls to register itself and to drive the chip.
    for (const char* needed : {"ScsiPortInitialize", "ScsiPortReadPortUchar", "ScsiPortWritePortUchar",
                               "ScsiPortNotification"}) {
        EXPECT_TRUE(std::any_of(image.imports.begin(), image.imports.end(),
                                [&](const scsiport::pe::Import& i) { return i.name == needed; }))
            << needed;
    }
}

INSTANTIATE_TEST_SUITE_P(Builds, DriverFileTest, ::testing::ValuesIn(kDriverFiles),
                         [](const ::testing::TestParamInfo<DriverFile>& info) { return std::string(info.param.build); });

} // namespace
} // namespace orvo::test
