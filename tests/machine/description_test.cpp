// The machine description: the documented default file reads back as the default machine,
// and every kind of bad value is refused with the file and line named.
#include "machine/description.h"
#include "machine/pc.h"
#include "machine/sample_media.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace orvo::machine {
namespace {

// The text is parsed with "/m" as the machine directory and compared field by field with the
// description built in code for the same directory.
TEST(MachineDescription, TheDocumentedDefaultFileIsTheDefaultMachine) {
    const MachineDescription parsed = parse_description(default_description_text(), "/m", "machine.toml");
    const MachineDescription expected = default_description("/m");
    EXPECT_EQ(parsed.os, expected.os);
    EXPECT_EQ(parsed.build, expected.build);
    EXPECT_EQ(parsed.io_cycle, expected.io_cycle);
    EXPECT_EQ(parsed.timer_tick, expected.timer_tick);
    // The card's port range and the socket controller are also checked against fixed values, so an
    // agreeing mistake in both defaults still fails.
    EXPECT_EQ(parsed.card.io_base, 0x340u);
    EXPECT_EQ(parsed.card.io_length, 32u);
    EXPECT_EQ(parsed.socket_controller.port, 0x3E0);
    ASSERT_EQ(parsed.devices.size(), expected.devices.size());
    for (std::size_t i = 0; i < parsed.devices.size(); ++i) {
        EXPECT_EQ(parsed.devices[i].id, expected.devices[i].id);
        EXPECT_EQ(parsed.devices[i].kind, expected.devices[i].kind);
        EXPECT_EQ(parsed.devices[i].image, expected.devices[i].image);
        EXPECT_EQ(parsed.devices[i].product, expected.devices[i].product);
    }
    // 64ull << 20 is 64 MiB, the size of the first default device.
    EXPECT_EQ(parsed.devices[0].size_bytes, 64ull << 20);
    // The registry file lies in the machine directory given to the parser.
    EXPECT_EQ(parsed.registry_file(), std::filesystem::path("/m/registry.reg"));
}

TEST(MachineDescription, ClockTickBehaviourSwitchesAndPciDevicesAreRead) {
    const MachineDescription d = parse_description(R"(
[system]
timer_tick_us = 15625
[[device]]
id = 2
type = "disk"
image = "/abs/d.img"
max_offset = 8
min_period_factor = 50
reject_sdtr = true
stuck_phase = "data-in"
data_length_delta = -512
[[pci]]
device = 31
vendor_id = 0x104C
device_id = 0xAC12
)", "/m", "machine.toml");
    // timer_tick_us is read in microseconds and scaled by io::kMicrosecond.
    EXPECT_EQ(d.timer_tick, 15625 * io::kMicrosecond);
    ASSERT_EQ(d.devices.size(), 1u);
    const auto& b = d.devices[0].behaviour;
    EXPECT_EQ(b.max_offset, 8);
    EXPECT_EQ(b.min_period_factor, 50);
    EXPECT_TRUE(b.reject_sdtr);
    EXPECT_EQ(b.stuck_phase, scsi::Phase::DataIn);
    // A negative data_length_delta is kept as given, here 512 bytes fewer.
    EXPECT_EQ(b.data_length_delta, -512);
    // An absolute image path comes back from resolve unchanged instead of being joined to "/m".
    EXPECT_EQ(d.resolve(d.devices[0].image), std::filesystem::path("/abs/d.img"));
    ASSERT_EQ(d.pci.size(), 1u);
    EXPECT_EQ(d.pci[0].device, 31);
    EXPECT_EQ(d.pci[0].device_id, 0xAC12);
}

// Bytes other than ASCII pass through comments, basic, literal and multi-line strings unchanged.
TEST(MachineDescription, TextOtherThanAsciiIsReadInStringsAndComments) {
    const MachineDescription d = parse_description("# caf\xC3\xA9 \xE3\x81\x82\n"
                                                   "[[device]] # \xE3\x81\x82\n"
                                                   "id = 1\n"
                                                   "image = \"\xE3\x83\x87.img\"\n"
                                                   "vendor = '\xC3\x81'\n"
                                                   "product = \"\"\"\"q\" \\\" \xC3\xA9\"\"\"\n"
                                                   "revision = '''\xC3\xA9'''\n",
                                                   "/m", "machine.toml");
    ASSERT_EQ(d.devices.size(), 1u);
    EXPECT_EQ(d.devices[0].vendor, "\xC3\x81");
    // In the multi-line basic string, three quotes open it and the fourth is content; the escaped
    // quote becomes a plain quote, giving "q" " followed by the accented letter.
    EXPECT_EQ(d.devices[0].product, "\"q\" \" \xC3\xA9");
    EXPECT_EQ(d.devices[0].revision, "\xC3\xA9");
}

// Each message only has to appear within the error, so cases that name no line still match.
TEST(MachineDescription, BadValuesNameTheFileAndLine) {
    struct Case {
        const char* text;
        const char* message;  // expected within the error
    };
    const Case cases[] = {
        {"[system]\nos = \"dos\"\n", "machine.toml:2: os must be one of"},
        {"[system]\nbuild = \"orvo\"\n", "machine.toml:2: build must be one of"},
        {"[system]\ntimer_tick_us = 0\n", "machine.toml:2: timer_tick_us = 0 must lie in 1..1000000"},
        {"[card]\nirq = 16\n", "machine.toml:2: irq = 16 must lie in 0..15"},
        {"[card]\nio_base = 0xFFF0\nio_length = 32\n", "leaves the I/O space"},
        {"[[device]]\nid = 7\nimage = \"a\"\n", "machine.toml:2: id = 7 must lie in 0..6"},
        {"[[device]]\nimage = \"a\"\n", "needs its SCSI id"},
        {"[[device]]\nid = 1\n", "a disk needs an image file"},
        {"[[device]]\nid = 1\nimage = \"a\"\n[[device]]\nid = 1\nimage = \"b\"\n", "SCSI id 1 is used twice"},
        {"[[device]]\nid = 1\nimage = \"a\"\nstuck_phase = \"limbo\"\n", "machine.toml:4: stuck_phase"},
        {"[[device]]\nid = 1\ntype = \"tape\"\n", "type must be \"disk\" or \"cdrom\""},
        {"[card]\nsocket = \"zero\"\n", "machine.toml:2: socket must be a whole number"},
        {"[card]\nbogus = 1\n", "machine.toml:2: unknown key 'bogus' in [card]"},
        // A typing error names the keys allowed where it stands.
        {"[card]\nio_base = 0x340\nirqq = 5\n",
         "machine.toml:3: unknown key 'irqq' in [card]; allowed: present, socket, io_base, io_length, irq, chip_id"},
        {"[[device]]\nid = 1\nimage = \"a\"\nbusy_cuont = 2\n",
         "machine.toml:4: unknown key 'busy_cuont' in [[device]]; allowed: id, type, image, size_mib, vendor"},
        {"[systen]\nos = \"nt4\"\n", "machine.toml:1: unknown table 'systen' in the description; allowed: system, user"},
        {"irqq = 5\n", "machine.toml:1: unknown key 'irqq' in the description"},
        {"[system]\nos = \"nt4\"\n[system.extra]\nx = 1\n", "machine.toml:3: unknown table 'extra' in [system]"},
        {"[[pci]]\nvendor = 1\n", "machine.toml:2: unknown key 'vendor' in [[pci]]; allowed: bus, device"},
        {"[[isa_device]]\nports = 1\n", "unknown key 'ports' in [[isa_device]]; allowed: name, io_base"},
        // Text other than ASCII outside strings and comments, or after a backslash, is refused
        // before the TOML library sees it (its whitespace check of such characters is undefined
        // behaviour).
        {"[card]\nirq = 5 \xC2\xA1\n", "machine.toml:2: a control character, or text other than ASCII outside a string"},
        {"# caf\xC3\xA9\n\xEF\xB3\xBF" "card = 1\n", "machine.toml:2: a control character, or text other than ASCII"},
        {"[[device]]\nproduct = \"\"\"a \"\"\"\xC3\xA9\n", "machine.toml:2: a control character, or text other than ASCII"},
        {"[[device]]\nproduct = \"\"\"a \\  \n  \xE3\x81\x82\"\"\"\n", "machine.toml:3: a control character, or text other than ASCII"},
        {"[[device]]\nproduct = \"a \\\xC3\xA9\"\n", "machine.toml:2: a control character, or text other than ASCII"},
        // A quote straight after a value opens no string for the parser, so what follows is outside one.
        {"[card]\nirrq = 2\"\xC2\xA1\n", "machine.toml:2: a control character, or text other than ASCII"},
        {"[card]\nirrq = 2{{\"\xC2\xA1\n", "machine.toml:2: a control character, or text other than ASCII"},
        {"[card]\nirq = 2=\"\xC2\xA1\"\n", "machine.toml:2: a control character, or text other than ASCII"},
        {"[card]\nirq = 5\n# \x1B[2J\n", "machine.toml:3: a control character"},
        {"[system\n", "machine.toml:1:"},
        {"device = 3\n", "devices are written as [[device]] tables"},
        {"[[device]]\nid = 1\nimage = \"a\"\nvendor = \"MUCH TOO LONG\"\n", "longer than 8"},
    };
    // An input that parses is a failure of its own; an exception type other than DescriptionError
    // escapes the test and fails it.
    for (const Case& c : cases) {
        try {
            parse_description(c.text, "/m", "machine.toml");
            ADD_FAILURE() << "accepted: " << c.text;
        } catch (const DescriptionError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

// A directory without machine.toml yields an error naming the full path of the file inside it.
TEST(MachineDescription, AMissingDirectoryIsNamed) {
    try {
        load_description("/nonexistent/machine");
        ADD_FAILURE();
    } catch (const DescriptionError& e) {
        EXPECT_NE(std::string(e.what()).find("/nonexistent/machine/machine.toml"), std::string::npos);
    }
}

// The name carries the process id, so test binaries running at once do not share a folder; the
// destructor removes it even when an assertion ends the test early.
struct TempDir {
    std::filesystem::path path = std::filesystem::temp_directory_path() /
                                 ("orvo-pc-test-" + std::to_string(::getpid()));
    TempDir() { std::filesystem::create_directories(path); }
    ~TempDir() { std::filesystem::remove_all(path); }
};

// Only the CD image is written beforehand, so disk0.img must be made by the machine at its full 64
// MiB size.
TEST(SimulatedPc, CreatesMissingDiskImagesSparseAndPlacesTheConfiguredCardPerBuild) {
    TempDir dir;
    write_sample_cd_image(dir.path / "cdrom3.iso");
    SimulatedPc pc(default_description(dir.path));
    EXPECT_EQ(std::filesystem::file_size(dir.path / "disk0.img"), 64ull << 20);
    EXPECT_NE(pc.target(0), nullptr);
    EXPECT_NE(pc.target(3), nullptr);
    // No device is described at SCSI id 1, so no target stands there.
    EXPECT_EQ(pc.target(1), nullptr);
    // Each build name places the card at its own base; the last call leaves it at 0x340, which the
    // port lookups below depend on.
    EXPECT_EQ(pc.place_configured_card("orvont"), 0x740);
    EXPECT_EQ(pc.place_configured_card("orvo95a"), 0x350);
    EXPECT_EQ(pc.place_configured_card("orvo95"), 0x340);
    // The chip answers there and nowhere else.
    EXPECT_EQ(pc.backplane().ports.device_at(0x340), static_cast<io::PortDevice*>(&pc.chip()));
    EXPECT_EQ(pc.backplane().ports.device_at(0x740), nullptr);
    // A build name that is not known is refused with std::invalid_argument.
    EXPECT_THROW(pc.place_configured_card("orvontx"), std::invalid_argument);
}

} // namespace
} // namespace orvo::machine
