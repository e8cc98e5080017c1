/*
 * Turns the text of a machine description, a TOML file, into a MachineDescription and refuses
 * anything malformed with a DescriptionError that names the file and, where toml++ knows it, the
 * line. Reader wraps each lookup so that an absent key leaves the caller's default in place, while
 * a key of the wrong type or out of range throws. parse_description walks the top-level tables in
 * a fixed order, and that order matters: [socket_controller] is read before [card] and [[pccard]],
 * because the take_socket lambda checks socket numbers against the controller's socket count and
 * records which card holds each socket. The default machine, the loader that reads the file from a
 * directory, and a commented template text are built here too.
 */
#include "machine/description.h"

#include "machine/pcmcia/catalogue.h"
#include "machine/toml_prescan.h"

#include <toml++/toml.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <span>
#include <sstream>

namespace orvo::machine {

namespace {

// One row per operating system: the enum value, the spelling accepted for `os`, the name shown to
// people, and whether it is of the NT family.
struct OsName {
    OperatingSystem os;
    const char* name;
    const char* display;
    bool nt;
};
constexpr OsName kOperatingSystems[] = {
    {OperatingSystem::Nt351, "nt351", "Windows NT 3.51", true},
    {OperatingSystem::Nt4, "nt4", "Windows NT 4.0", true},
    {OperatingSystem::Win2000, "win2000", "Windows 2000", true},
    {OperatingSystem::Win95, "win95", "Windows 95", false},
    {OperatingSystem::Win98, "win98", "Windows 98", false},
};

// Linear search over the five rows; an enum value not listed falls back to row 1, the nt4 row,
// which matches the "nt4" default that parse_description uses.
const OsName& os_entry(OperatingSystem os) {
    for (const OsName& entry : kOperatingSystems) {
        if (entry.os == os) return entry;
    }
    return kOperatingSystems[1];
}

// Reads values out of one table, naming the file and line of anything wrong.
class Reader {
public:
    explicit Reader(std::string source) : source_(std::move(source)) {}

    [[noreturn]] void fail(const toml::node* node, const std::string& what) const {
        std::string where = source_;
        if (node != nullptr && node->source().begin.line != 0) {
            where += ":" + std::to_string(node->source().begin.line);
        }
        throw DescriptionError(where + ": " + what);
    }

    // An absent key returns at once and leaves `out` unchanged. Only integer nodes pass, and the
    // value is range-checked as int64 before the cast, so the bounds a caller gives must fit T.
    // For example, io_cycle_ns = 0 against 1..1000000 fails with "io_cycle_ns = 0 must lie in
    // 1..1000000 (0x1..0xf4240)".
    template <class T>
    void number(const toml::table& table, const char* key, T& out, std::int64_t min, std::int64_t max) const {
        const toml::node* node = table.get(key);
        if (node == nullptr) return;
        const auto value = node->value<std::int64_t>();
        if (!value || !node->is_integer()) fail(node, std::string(key) + " must be a whole number");
        if (*value < min || *value > max) {
            char range[96];
            std::snprintf(range, sizeof range, " must lie in %lld..%lld (0x%llx..0x%llx)", (long long)min,
                          (long long)max, (long long)min, (long long)max);
            fail(node, std::string(key) + " = " + std::to_string(*value) + range);
        }
        out = static_cast<T>(*value);
    }
    // As with number, an absent key keeps the caller's default; any non-boolean node throws.
    void flag(const toml::table& table, const char* key, bool& out) const {
        const toml::node* node = table.get(key);
        if (node == nullptr) return;
        if (!node->is_boolean()) fail(node, std::string(key) + " must be true or false");
        out = *node->value<bool>();
    }
    // The length limit is checked after the assignment, so when fail throws, `out` already holds
    // the over-long string.
    void text(const toml::table& table, const char* key, std::string& out, std::size_t max_length) const {
        const toml::node* node = table.get(key);
        if (node == nullptr) return;
        if (!node->is_string()) fail(node, std::string(key) + " must be a string");
        out = *node->value<std::string>();
        if (out.size() > max_length) {
            fail(node, std::string(key) + " is longer than " + std::to_string(max_length) + " characters");
        }
    }
    // Returns nullptr when the key is absent, so callers can skip an optional section with a
    // single if; a present key that is not a table throws.
    const toml::table* table(const toml::table& parent, const char* key) const {
        const toml::node* node = parent.get(key);
        if (node == nullptr) return nullptr;
        if (!node->is_table()) fail(node, std::string("[") + key + "] must be a table");
        return node->as_table();
    }
    // Keys a table may hold; anything else is most likely a typing error, and the message
    // lists what is allowed there.
    void only(const toml::table& table, std::span<const std::string_view> keys, const char* what) const {
        // Throws on the first key not in `keys`, calling it a table or a key by its node type and
        // listing every allowed key joined by ", ".
        for (const auto& [key, node] : table) {
            if (std::find(keys.begin(), keys.end(), key.str()) != keys.end()) continue;
            std::string allowed;
            for (std::string_view k : keys) allowed += (allowed.empty() ? "" : ", ") + std::string(k);
            fail(&node, std::string("unknown ") + (node.is_table() || node.is_array_of_tables() ? "table" : "key") +
                            " '" + std::string(key.str()) + "' in " + what + "; allowed: " + allowed);
        }
    }

private:
    // The file name or other label that fail puts in front of every message.
    std::string source_;
};

// Behaviour switches of a device, by name.
struct FlagSwitch {
    const char* key;
    // A pointer to one bool member of TargetBehaviour, so that read_behaviour can read every
    // switch in one loop through b.*member.
    bool scsi::TargetBehaviour::*member;
};
// Besides being read by read_behaviour, this table also feeds device_keys, so adding a row both
// reads the switch and allows its key in [[device]].
constexpr FlagSwitch kFlagSwitches[] = {
    {"reject_sdtr", &scsi::TargetBehaviour::reject_sdtr},
    {"initiate_sdtr", &scsi::TargetBehaviour::initiate_sdtr},
    {"initiate_wdtr", &scsi::TargetBehaviour::initiate_wdtr},
    {"disconnect_after_command", &scsi::TargetBehaviour::disconnect_after_command},
    {"ignore_disconnect_privilege", &scsi::TargetBehaviour::ignore_disconnect_privilege},
    {"restore_pointers_after_reselect", &scsi::TargetBehaviour::restore_pointers_after_reselect},
    {"change_phase_mid_message", &scsi::TargetBehaviour::change_phase_mid_message},
    {"bad_parity", &scsi::TargetBehaviour::bad_parity},
};

struct PhaseName {
    const char* name;
    scsi::Phase phase;
};
// The only spellings accepted for stuck_phase, compared exactly (case-sensitive).
constexpr PhaseName kPhaseNames[] = {
    {"data-out", scsi::Phase::DataOut}, {"data-in", scsi::Phase::DataIn},
    {"command", scsi::Phase::Command},  {"status", scsi::Phase::Status},
    {"message-out", scsi::Phase::MessageOut}, {"message-in", scsi::Phase::MessageIn},
};

// The behaviour keys other than the switches above.
constexpr std::string_view kBehaviourValueKeys[] = {
    "min_period_factor", "max_offset", "disconnect_after_bytes", "busy_count", "check_condition_count",
    "data_length_delta", "reselect_delay_us", "odd_extended_length", "stuck_phase"};

// Every key is optional, and an absent one leaves the member of b as the caller had it.
// reselect_delay is kept in nanoseconds but written in microseconds: the current value is turned
// into whole microseconds to serve as the default, then multiplied back, so a delay of 2500 ns
// comes out as 2000 ns even when the key is absent.
void read_behaviour(const Reader& r, const toml::table& t, scsi::TargetBehaviour& b) {
    for (const FlagSwitch& s : kFlagSwitches) r.flag(t, s.key, b.*s.member);
    r.number(t, "min_period_factor", b.min_period_factor, 0, 255);
    r.number(t, "max_offset", b.max_offset, 0, 255);
    r.number(t, "disconnect_after_bytes", b.disconnect_after_bytes, 0, 0xFFFFFF);
    r.number(t, "busy_count", b.busy_count, 0, 1000000);
    r.number(t, "check_condition_count", b.check_condition_count, 0, 1000000);
    r.number(t, "data_length_delta", b.data_length_delta, -(1 << 24), 1 << 24);
    std::uint32_t reselect_us = static_cast<std::uint32_t>(b.reselect_delay / io::kMicrosecond);
    r.number(t, "reselect_delay_us", reselect_us, 0, 10'000'000);
    b.reselect_delay = io::Nanoseconds{reselect_us} * io::kMicrosecond;
    // Read through a uint8_t temporary and stored only when the key is present, so an absent key
    // leaves the member untouched.
    if (t.get("odd_extended_length") != nullptr) {
        std::uint8_t length = 0;
        r.number(t, "odd_extended_length", length, 0, 255);
        b.odd_extended_length = length;
    }
    // The name is limited to 16 characters. A spelling not in kPhaseNames fails at the stuck_phase
    // node and leaves b.stuck_phase unchanged up to that point.
    if (const toml::node* node = t.get("stuck_phase")) {
        std::string name;
        r.text(t, "stuck_phase", name, 16);
        bool found = false;
        for (const PhaseName& p : kPhaseNames) {
            if (name == p.name) {
                b.stuck_phase = p.phase;
                found = true;
            }
        }
        if (!found) r.fail(node, "stuck_phase must be one of data-out, data-in, command, status, message-out, message-in");
    }
}

// A [[device]] table: its own keys, then every behaviour key.
std::vector<std::string_view> device_keys() {
    // The device's own keys, then every switch name, then the valued behaviour keys, which
    // together form everything read_device and read_behaviour read.
    std::vector<std::string_view> keys = {"id", "type", "image", "size_mib", "vendor", "product", "revision"};
    for (const FlagSwitch& s : kFlagSwitches) keys.push_back(s.key);
    keys.insert(keys.end(), std::begin(kBehaviourValueKeys), std::end(kBehaviourValueKeys));
    return keys;
}

// `type` defaults to disk. The product default is set from the kind before `product` is read, so
// an explicit product overrides it. The limits of 8, 16 and 4 characters for vendor, product and
// revision match the widths of those fields in SCSI INQUIRY data.
DeviceDescription read_device(const Reader& r, const toml::table& t, const toml::node& node) {
    // Built once, on the first call, and reused for every later [[device]].
    static const std::vector<std::string_view> kDeviceKeys = device_keys();
    r.only(t, kDeviceKeys, "[[device]]");
    DeviceDescription d;
    std::string type = "disk";
    r.text(t, "type", type, 16);
    if (type == "disk") {
        d.kind = DeviceKind::Disk;
        d.product = "VIRTUAL DISK";
    } else if (type == "cdrom") {
        d.kind = DeviceKind::Cdrom;
        d.product = "VIRTUAL CD-ROM";
    } else {
        // Reported at the [[device]] table itself, because `node` is the array element rather than
        // the type key.
        r.fail(&node, "type must be \"disk\" or \"cdrom\", not \"" + type + "\"");
    }
    // `id` is the one required key; number alone would silently keep a default id when it is
    // absent.
    if (t.get("id") == nullptr) r.fail(&node, "a device needs its SCSI id");
    r.number(t, "id", d.id, 0, 6);
    std::string image;
    r.text(t, "image", image, 4096);
    // Only a disk must name an image; a cdrom may leave it empty.
    if (image.empty() && d.kind == DeviceKind::Disk) r.fail(&node, "a disk needs an image file");
    d.image = image;
    std::uint32_t size_mib = 64;
    r.number(t, "size_mib", size_mib, 1, 1u << 20);
    // The size is in MiB, from 1 to 1048576, shifted into bytes: the default of 64 gives 64 << 20
    // = 67108864 bytes.
    d.size_bytes = std::uint64_t{size_mib} << 20;
    r.text(t, "vendor", d.vendor, 8);
    r.text(t, "product", d.product, 16);
    r.text(t, "revision", d.revision, 4);
    read_behaviour(r, t, d.behaviour);
    return d;
}

} // namespace

// These three accessors all go through os_entry, so they share its nt4 fallback.
const char* os_name(OperatingSystem os) { return os_entry(os).name; }
const char* os_display_name(OperatingSystem os) { return os_entry(os).display; }
bool is_windows_nt(OperatingSystem os) { return os_entry(os).nt; }

// Exact, case-sensitive match against the names in kBuilds.
bool is_build(const std::string& name) {
    for (const char* build : kBuilds) {
        if (name == build) return true;
    }
    return false;
}

// A disk of 64 MiB at ID 0 and a CD-ROM at ID 3, both with images relative to image_directory.
// Fields not set here keep the DeviceDescription defaults.
MachineDescription default_description(const std::filesystem::path& image_directory) {
    MachineDescription d;
    d.directory = image_directory;
    DeviceDescription disk;
    disk.id = 0;
    disk.kind = DeviceKind::Disk;
    disk.image = "disk0.img";
    disk.size_bytes = 64ull << 20;
    disk.product = "VIRTUAL DISK";
    DeviceDescription cdrom;
    cdrom.id = 3;
    cdrom.kind = DeviceKind::Cdrom;
    cdrom.image = "cdrom3.iso";
    cdrom.product = "VIRTUAL CD-ROM";
    d.devices = {disk, cdrom};
    return d;
}

// The prescan for text outside strings runs before the TOML parser, so its message is the one
// reported when both would object. A toml::parse_error is rethrown as a DescriptionError in the
// same "source:line: message" form that Reader uses.
MachineDescription parse_description(std::string_view text, const std::filesystem::path& directory,
                                     const std::string& source_name) {
    Reader r(source_name);
    if (const std::size_t line = first_line_with_text_outside_strings(text)) {
        throw DescriptionError(text_outside_strings_error(source_name, line));
    }
    toml::table root;
    try {
        root = toml::parse(text, source_name);
    } catch (const toml::parse_error& e) {
        throw DescriptionError(source_name + ":" + std::to_string(e.source().begin.line) + ": " +
                               std::string(e.description()));
    }
    // The only top-level names allowed; anything else fails through only with this list.
    static constexpr std::string_view kTables[] = {"system", "user",   "socket_controller", "card",
                                                   "pccard", "device", "pci",               "isa_device"};
    r.only(root, kTables, "the description");

    MachineDescription d;
    d.directory = directory;
    if (const toml::table* t = r.table(root, "system")) {
        static constexpr std::string_view kKeys[] = {"os", "build", "io_cycle_ns", "timer_tick_us"};
        r.only(*t, kKeys, "[system]");
        // Defaulting to "nt4" means that an absent key still matches a row, so d.os is always set
        // from the table whenever [system] exists.
        std::string os = "nt4";
        r.text(*t, "os", os, 16);
        bool found = false;
        for (const OsName& entry : kOperatingSystems) {
            if (os == entry.name) {
                d.os = entry.os;
                found = true;
            }
        }
        if (!found) r.fail(t->get("os"), "os must be one of nt351, nt4, win2000, win95, win98");
        // is_build runs even when `build` is absent, so the default in d.build must itself be a
        // build name; otherwise fail gets a null node and reports only the file name.
        r.text(*t, "build", d.build, 16);
        if (!is_build(d.build)) r.fail(t->get("build"), "build must be one of orvontx, orvont, orvo95a, orvo95");
        r.number(*t, "io_cycle_ns", d.io_cycle, 1, 1'000'000);
        // The same round trip through whole microseconds as reselect_delay in read_behaviour.
        std::uint32_t tick_us = static_cast<std::uint32_t>(d.timer_tick / io::kMicrosecond);
        r.number(*t, "timer_tick_us", tick_us, 1, 1'000'000);
        d.timer_tick = io::Nanoseconds{tick_us} * io::kMicrosecond;
    }
    if (const toml::table* t = r.table(root, "user")) {
        static constexpr std::string_view kKeys[] = {"shutdown_privilege", "open_process_token_fails"};
        r.only(*t, kKeys, "[user]");
        r.flag(*t, "shutdown_privilege", d.user.shutdown_privilege);
        r.flag(*t, "open_process_token_fails", d.user.open_process_token_fails);
    }
    if (const toml::table* t = r.table(root, "socket_controller")) {
        static constexpr std::string_view kKeys[] = {"present", "port", "sockets", "id"};
        r.only(*t, kKeys, "[socket_controller]");
        r.flag(*t, "present", d.socket_controller.present);
        r.number(*t, "port", d.socket_controller.port, 0, 0xFFFC);
        r.number(*t, "sockets", d.socket_controller.sockets, 1, 8);
        r.number(*t, "id", d.socket_controller.id, 0, 255);
        // The controller uses port and port+1, and port+3 when it has more than four sockets. With
        // port 0xCF6, two sockets end at 0xCF7 and pass, while five sockets reach 0xCF9 and fail.
        const unsigned last_port = d.socket_controller.port + (d.socket_controller.sockets > 4 ? 3u : 1u);
        if (last_port >= 0xCF8 && d.socket_controller.port <= 0xCFF) {
            r.fail(t->get("port"), "the socket controller's ports would overlap the PCI configuration ports 0xCF8-0xCFF");
        }
    }
    // Sockets taken so far and by what, to refuse a second card in one.
    std::vector<std::pair<unsigned, std::string>> taken;
    // The check against the socket count applies only when the controller is present. A duplicate
    // fails and names the earlier holder. Every call appends, so taken lists the sockets in the
    // order they were claimed.
    auto take_socket = [&](unsigned socket, const toml::node* node, std::string holder) {
        if (d.socket_controller.present && socket >= d.socket_controller.sockets) {
            r.fail(node, "socket " + std::to_string(socket) + " is not on a controller with " +
                             std::to_string(d.socket_controller.sockets) + " sockets");
        }
        for (const auto& [other, by] : taken) {
            if (other == socket) r.fail(node, "socket " + std::to_string(socket) + " already holds " + by);
        }
        taken.emplace_back(socket, std::move(holder));
    };
    if (const toml::table* t = r.table(root, "card")) {
        static constexpr std::string_view kKeys[] = {"present", "socket", "io_base", "io_length", "irq", "chip_id"};
        r.only(*t, kKeys, "[card]");
        r.flag(*t, "present", d.card.present);
        r.number(*t, "socket", d.card.socket, 0, 7);
        r.number(*t, "io_base", d.card.io_base, 0, 0xFFFF);
        r.number(*t, "io_length", d.card.io_length, 0, 0x10000);
        r.number(*t, "irq", d.card.irq, 0, 15);
        r.number(*t, "chip_id", d.card.chip_id, 0, 255);
        // Checks that the range fits in the 64 KiB I/O space: 0xFFF0 + 32 = 0x10010 fails.
        if (d.card.io_base + d.card.io_length > 0x10000) r.fail(t->get("io_length"), "the card's range leaves the I/O space");
        // Errors point at the socket key when it is given, otherwise at the [card] table.
        const toml::node* where = t->get("socket") != nullptr ? t->get("socket") : root.get("card");
        if (d.card.present) take_socket(d.card.socket, where, "the Orvo-88");
    } else if (d.card.present) {
        take_socket(d.card.socket, nullptr, "the Orvo-88");
    }
    if (const toml::node* cards = root.get("pccard")) {
        const toml::array* list = cards->as_array();
        if (list == nullptr) r.fail(cards, "PC Cards are written as [[pccard]] tables");
        // Only a non-empty list needs the controller, and that check uses the presence already
        // read from [socket_controller] or its default.
        if (!d.socket_controller.present && !list->empty()) r.fail(cards, "a PC Card needs the socket controller");
        for (const toml::node& node : *list) {
            const toml::table* t = node.as_table();
            if (t == nullptr) r.fail(&node, "PC Cards are written as [[pccard]] tables");
            static constexpr std::string_view kKeys[] = {"socket", "type", "cis"};
            r.only(*t, kKeys, "[[pccard]]");
            PcCardDescription c;
            if (t->get("socket") == nullptr) r.fail(&node, "a PC Card needs its socket");
            r.number(*t, "socket", c.socket, 0, 7);
            std::string cis;
            r.text(*t, "type", c.catalogue, 32);
            r.text(*t, "cis", cis, 4096);
            c.cis_file = cis;
            // Exactly one of `type` and `cis`: both given, or neither, fails.
            if (c.catalogue.empty() == cis.empty()) r.fail(&node, "a PC Card is either a type of the catalogue or a cis file");
            if (c.catalogue == pcmcia::kOrvo88) r.fail(t->get("type"), "the Orvo-88 is described by the [card] table");
            if (!c.catalogue.empty() && !pcmcia::is_catalogue_card(c.catalogue)) {
                r.fail(t->get("type"), "type must be one of " + pcmcia::catalogue_list());
            }
            // The holder is named by the line of its [[pccard]] table, so a later clash points
            // back to it.
            take_socket(c.socket, t->get("socket"),
                        "the card of line " + std::to_string(node.source().begin.line));
            d.pc_cards.push_back(std::move(c));
        }
    }
    // Each new ID is compared with every device already in d.devices, including earlier [[device]]
    // tables, and fails on the second use.
    if (const toml::node* devices = root.get("device")) {
        const toml::array* list = devices->as_array();
        if (list == nullptr) r.fail(devices, "devices are written as [[device]] tables");
        for (const toml::node& node : *list) {
            const toml::table* t = node.as_table();
            if (t == nullptr) r.fail(&node, "devices are written as [[device]] tables");
            DeviceDescription device = read_device(r, *t, node);
            for (const DeviceDescription& other : d.devices) {
                if (other.id == device.id) r.fail(&node, "SCSI id " + std::to_string(device.id) + " is used twice");
            }
            d.devices.push_back(std::move(device));
        }
    }
    // The bus, device and function together must be unique; keys left out keep the
    // PciDeviceDescription defaults, and those defaults count in the uniqueness check.
    if (const toml::node* pci = root.get("pci")) {
        const toml::array* list = pci->as_array();
        if (list == nullptr) r.fail(pci, "PCI devices are written as [[pci]] tables");
        for (const toml::node& node : *list) {
            const toml::table* t = node.as_table();
            if (t == nullptr) r.fail(&node, "PCI devices are written as [[pci]] tables");
            static constexpr std::string_view kKeys[] = {"bus",       "device",    "function",
                                                         "vendor_id", "device_id", "class_code"};
            r.only(*t, kKeys, "[[pci]]");
            PciDeviceDescription p;
            r.number(*t, "bus", p.bus, 0, 255);
            r.number(*t, "device", p.device, 0, 31);
            r.number(*t, "function", p.function, 0, 7);
            r.number(*t, "vendor_id", p.vendor_id, 0, 0xFFFF);
            r.number(*t, "device_id", p.device_id, 0, 0xFFFF);
            r.number(*t, "class_code", p.class_code, 0, 0xFFFFFF);
            for (const PciDeviceDescription& other : d.pci) {
                if (other.bus == p.bus && other.device == p.device && other.function == p.function) {
                    r.fail(&node, "a PCI device at this bus, device and function is already described");
                }
            }
            d.pci.push_back(p);
        }
    }
    if (const toml::node* isa = root.get("isa_device")) {
        const toml::array* list = isa->as_array();
        if (list == nullptr) r.fail(isa, "other devices are written as [[isa_device]] tables");
        for (const toml::node& node : *list) {
            const toml::table* t = node.as_table();
            if (t == nullptr) r.fail(&node, "other devices are written as [[isa_device]] tables");
            static constexpr std::string_view kKeys[] = {"name", "io_base", "io_length", "irq"};
            r.only(*t, kKeys, "[[isa_device]]");
            IsaDeviceDescription device;
            // Without a name, the device is numbered by its position among [[isa_device]] tables,
            // starting at 1.
            device.name = "device " + std::to_string(d.isa_devices.size() + 1);
            r.text(*t, "name", device.name, 64);
            r.number(*t, "io_base", device.io_base, 0, 0xFFFF);
            r.number(*t, "io_length", device.io_length, 0, 0x10000);
            if (device.io_base + device.io_length > 0x10000) r.fail(&node, "the device's range leaves the I/O space");
            // The IRQ is set only when given, so a device without one keeps the default.
            if (t->get("irq") != nullptr) {
                std::uint8_t irq = 0;
                r.number(*t, "irq", irq, 0, 15);
                device.irq = irq;
            }
            d.isa_devices.push_back(std::move(device));
        }
    }
    return d;
}

// Reads the whole file as bytes and passes the full path as the source name, so every error begins
// with that path.
MachineDescription load_description(const std::filesystem::path& directory) {
    const std::filesystem::path file = directory / kDescriptionFile;
    std::ifstream in(file, std::ios::binary);
    if (!in) throw DescriptionError(file.string() + ": cannot be read (is this a machine directory? `orvo init DIR` makes one)");
    std::stringstream buffer;
    buffer << in.rdbuf();
    return parse_description(buffer.str(), directory, file.string());
}

// Every table and key set in this text is one that parse_description accepts, and the lines left
// commented out show the optional [[pccard]] and [[pci]] tables.
std::string default_description_text() {
    return R"(# An Orvo-88 machine: a PC with the Orvo-88 Sound/SCSI PC Card.
# Numbers may be written in hexadecimal (0x340). Files are relative to this directory.

[system]
os = "nt4"            # nt351 | nt4 | win2000 | win95 | win98
build = "orvont"      # the driver Windows loads: orvontx | orvont | orvo95a | orvo95
io_cycle_ns = 1000    # virtual time of one port access (an ISA / PC Card I/O cycle)
timer_tick_us = 10000 # the system's clock tick: a driver timer fires at the next tick

[user]
shutdown_privilege = true        # the user may restart Windows
open_process_token_fails = false

[socket_controller]   # 82365-compatible PC Card controller
present = true
port = 0x3E0          # index port; the data port follows it (sockets 4-7: port + 2, + 3)
sockets = 2           # 1 to 8
id = 0x83             # identification register; 0x80-0x8F answers as a memory-and-I/O socket

[card]                # the Orvo-88
present = true
socket = 0
io_base = 0x340       # the range the operating system assigns to the card
io_length = 32
irq = 5
chip_id = 0x05        # FAS408 identification (bits 2..0 are 2 or 5 on a real chip)

# Other PC Cards in the controller's sockets: a card of the catalogue (qtv601, qtv604,
# card230, card210, card47, woxra2), or a raw CIS file (at most 512 bytes):
# [[pccard]]
# socket = 1
# type = "card47"
# cis = "mycard.cis"

# SCSI devices, IDs 0-6 (7 is the adapter). Behaviour switches, all optional:
#   min_period_factor, max_offset     own synchronous limits (4 ns units; 0 offset = async)
#   reject_sdtr, initiate_sdtr, initiate_wdtr
#   disconnect_after_command, disconnect_after_bytes, ignore_disconnect_privilege,
#   restore_pointers_after_reselect, reselect_delay_us
#   busy_count, check_condition_count, data_length_delta, stuck_phase ("data-in", ...),
#   odd_extended_length, change_phase_mid_message, bad_parity
[[device]]
id = 0
type = "disk"
image = "disk0.img"   # raw image, created sparse at size_mib when missing
size_mib = 64
vendor = "ORVO"
product = "VIRTUAL DISK"
revision = "1.0"

[[device]]
id = 3
type = "cdrom"
image = "cdrom3.iso"  # 2048-byte blocks, read-only
vendor = "ORVO"
product = "VIRTUAL CD-ROM"
revision = "1.0"

# PCI devices seen through configuration mechanism 1, for example a CardBus bridge:
# [[pci]]
# bus = 0
# device = 31
# function = 0
# vendor_id = 0x104C
# device_id = 0xAC12
# class_code = 0x060700

# Other devices of the PC: the operating system gives their ports and IRQ to nobody else.
[[isa_device]]
name = "sound card"
io_base = 0x220
io_length = 16
irq = 7
)";
}

} // namespace orvo::machine
