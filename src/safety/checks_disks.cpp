// Tools that write to disks, partition tables and volume managers.

#include <algorithm>
#include <array>
#include <optional>

#include "safety/options.hpp"
#include "safety/rules.hpp"

namespace nolu::safety {
namespace {

// How a device operand is named in a reason: "/dev/sdb" or "a device named
// by $DISK". Empty when the word cannot be a device.
std::string device_name(const Word& word, const Variables& vars, bool file_is_fine) {
    for (const auto& path : paths_of(word, vars)) {
        if (is_block_device(path)) {
            return path.shown();
        }
        if (may_be_disk(path)) {
            return "a device named by " + path.unknown.front();
        }
        if (!file_is_fine && !path.empty) {
            return path.shown();
        }
    }
    return {};
}

// The first operand that names a device.
std::optional<std::string> first_device(const Args& args, const Variables& vars) {
    for (const auto* w : args.operands()) {
        auto name = device_name(*w, vars, true);
        if (!name.empty()) {
            return name;
        }
    }
    return std::nullopt;
}

std::string first_operand_text(const Args& args, std::size_t skip = 0) {
    const auto& operands = args.operands();
    return operands.size() > skip ? operands[skip]->text : std::string();
}

bool has_any_long(const Args& args, std::initializer_list<std::string_view> names) {
    return std::any_of(names.begin(), names.end(),
                       [&](std::string_view name) { return args.has(name); });
}

void partition_table_change(const std::string& device, bool interactive, Findings& out) {
    out.add(Kind::disk_write, interactive ? "can rewrite the partition table of " + device
                                          : "rewrites the partition table of " + device);
}

// An interactive partition editor: its options, and those that make it only
// print what is on the disk.
struct PartitionEditor {
    std::span<const Option> options;
    std::span<const Option> reads;
};

constexpr Option kFdiskOptions[] = {
    {'b', "sector-size", true},
    {'c', "compatibility", Value::attached},
    {'L', "color", Value::attached},
    {'u', "units", Value::attached},
    {'C', "cylinders", true},
    {'H', "heads", true},
    {'S', "sectors", true},
    {'o', "output", true},
    {'t', "type", true},
    {'w', "wipe", true},
    {'W', "wipe-partitions", true},
    {0, "lock", Value::attached},
    {'l', "list"},
    {'x', "list-details"},
    {'s', "getsz"},
    {'V', "version"},
    {'h', "help"},
};
constexpr Option kFdiskReads[] = {
    {'l', "list"}, {'x', "list-details"}, {'s', "getsz"}, {'V', "version"}, {'h', "help"},
};

constexpr Option kGdiskOptions[] = {{'l'}};
constexpr Option kGdiskReads[] = {{'l'}};

constexpr Option kCfdiskOptions[] = {
    {'L', "color", Value::attached},
    {0, "lock", Value::attached},
    {'r', "read-only"},
    {'z', "zero"},
    {'V', "version"},
    {'h', "help"},
};
constexpr Option kCfdiskReads[] = {{'r', "read-only"}, {'V', "version"}, {'h', "help"}};

constexpr PartitionEditor kFdisk{kFdiskOptions, kFdiskReads};
constexpr PartitionEditor kGdisk{kGdiskOptions, kGdiskReads};
constexpr PartitionEditor kCfdisk{kCfdiskOptions, kCfdiskReads};

void check_fdisk_like(const PartitionEditor& editor, const Invocation& in, Findings& out) {
    const Args args(in.args, {editor.options});
    if (args.given_any(editor.reads)) {
        return;
    }
    if (const auto device = first_device(args, in.vars)) {
        partition_table_change(*device, true, out);
    }
}

constexpr Option kSfdiskOptions[] = {
    {'N', "", true},
    {'X', "", true},
    {'Y', "", true},
    {'o', "", true},
    {'O', "", true},
    {'u', "", true},
    {'w', "", true},
    {0, "label", true},
    {0, "label-nested", true},
    {0, "output", true},
    {0, "backup-file", true},
    {0, "wipe", true},
    {0, "wipe-partitions", true},
    {0, "color", true},
    {0, "sector-size", true},
    {'n', "no-act"},
};

// sfdisk does one action; these only print (--reorder, --delete, --backup and
// a script on standard input change the table).
constexpr Option kSfdiskReads[] = {
    {'l', "list"},
    {'d', "dump"},
    {'J', "json"},
    {'s', "show-size"},
    {'V', "verify"},
    {'g', "show-geometry"},
    {'G', "show-pt-geometry"},
    {'F', "list-free"},
    {'T', "list-types"},
    {'v', "version"},
    {'h', "help"},
};

void check_sfdisk(const Invocation& in, Findings& out) {
    const Args args(in.args, {kSfdiskOptions});
    if (args.given_any(kSfdiskReads) || args.has("no-act")) {
        return;
    }
    if (const auto device = first_device(args, in.vars)) {
        partition_table_change(*device, false, out);
    }
}

// The actions of sgdisk that only read the disk (a backup is written to a
// file of its own); every other option changes the partition table.
constexpr Option kSgdiskReadOnly[] = {
    {'p', "print", false},      {'i', "info", true},     {'v', "verify", false},
    {'L', "list-types", false}, {'b', "backup", true},   {'O', "print-mbr", false},
    {'P', "pretend", false},    {'V', "version", false}, {'?', "help", false},
};

// The options of sgdisk that take a value.
constexpr Option kSgdiskOptions[] = {
    {'A', "", true}, {'b', "backup", true}, {'c', "", true}, {'d', "", true},     {'E', "", true},
    {'f', "", true}, {'G', "", true},       {'h', "", true}, {'i', "info", true}, {'j', "", true},
    {'k', "", true}, {'l', "", true},       {'M', "", true}, {'n', "", true},     {'N', "", true},
    {'r', "", true}, {'R', "", true},       {'s', "", true}, {'t', "", true},     {'T', "", true},
    {'u', "", true}, {'U', "", true},       {'x', "", true},
};

// Options that only add to the table: a new partition goes into free space
// (sgdisk refuses one that overlaps), a type code or a name changes no data.
constexpr Option kSgdiskAdding[] = {
    {'n', "new", true},         {'t', "typecode", true}, {'c', "change-name", true},
    {'p', "print", false},      {'i', "info", true},     {'v', "verify", false},
    {'L', "list-types", false}, {'b', "backup", true},   {'O', "print-mbr", false},
    {'V', "version", false},    {'?', "help", false},
};

void check_sgdisk(const Invocation& in, Findings& out) {
    const Args args(in.args, {kSgdiskOptions});
    // --pretend makes every change in memory only.
    if (args.given_only(kSgdiskReadOnly) || args.has('P') || args.has("pretend") ||
        args.given_only(kSgdiskAdding)) {
        return;
    }
    if (const auto device = first_device(args, in.vars)) {
        partition_table_change(*device, false, out);
    }
}

constexpr Option kPartedOptions[] = {
    {'a', "align", true},
    {'l', "list", false},
};

void check_parted(const Invocation& in, Findings& out) {
    const Args args(in.args, {kPartedOptions, true});
    if (args.has("list")) {
        return;
    }
    const auto& operands = args.operands();
    if (operands.empty()) {
        return;
    }
    const auto device = device_name(*operands.front(), in.vars, true);
    if (device.empty()) {
        return;
    }
    if (operands.size() == 1) {
        partition_table_change(device, true, out);
        return;
    }
    static constexpr auto kWrites = std::to_array<std::string_view>(
        {"mklabel", "mktable", "mkpart", "mkpartfs", "rm", "resizepart", "resize", "rescue", "name",
         "set", "toggle", "disk_set", "disk_toggle", "mkfs", "move"});
    for (std::size_t i = 1; i < operands.size(); ++i) {
        const auto& command = operands[i]->text;
        if (std::find(kWrites.begin(), kWrites.end(), command) != kWrites.end()) {
            partition_table_change(device, false, out);
            return;
        }
    }
}

}  // namespace

constexpr Option kMkfsOptions[] = {
    {'b', "", true}, {'B', "", true}, {'c', "", true}, {'C', "", true}, {'d', "", true},
    {'E', "", true}, {'g', "", true}, {'G', "", true}, {'i', "", true}, {'I', "", true},
    {'j', "", true}, {'J', "", true}, {'l', "", true}, {'L', "", true}, {'m', "", true},
    {'n', "", true}, {'N', "", true}, {'O', "", true}, {'p', "", true}, {'r', "", true},
    {'s', "", true}, {'S', "", true}, {'t', "", true}, {'T', "", true}, {'U', "", true},
    {'V', "", true},
};

void check_mkfs(const Invocation& in, Findings& out) {
    const bool swap = in.name == "mkswap";
    const Args args(in.args, {kMkfsOptions});
    for (const auto* w : args.operands()) {
        const auto device = device_name(*w, in.vars, true);
        if (device.empty()) {
            continue;
        }
        out.add(Kind::disk_write,
                swap ? "turns " + device + " into swap space, erasing what is on it"
                     : "creates a new file system on " + device + ", erasing what is on it");
        return;
    }
}

constexpr Option kWipefsOptions[] = {
    {'o', "offset", true}, {'t', "", true},        {'O', "", true},     {'b', "", true},
    {'p', "", true},       {0, "types", true},     {0, "backup", true}, {0, "output", true},
    {'a', "all", false},   {'n', "no-act", false},
};

void check_wipefs(const Invocation& in, Findings& out) {
    const Args args(in.args, {kWipefsOptions});
    const bool erases = args.has("all") || args.value("offset");
    if (!erases || args.has("no-act")) {
        return;
    }
    if (const auto device = first_device(args, in.vars)) {
        out.add(Kind::disk_write, "erases the file-system signatures on " + *device);
    }
}

constexpr Option kBlkdiscardOptions[] = {
    {'o', "", true},     {'l', "", true},     {'p', "", true},
    {0, "offset", true}, {0, "length", true}, {0, "step", true},
};

void check_blkdiscard(const Invocation& in, Findings& out) {
    const Args args(in.args, {kBlkdiscardOptions});
    if (const auto device = first_device(args, in.vars)) {
        out.add(Kind::disk_write, "discards every block of " + *device + ", erasing it");
    }
}

void check_partition_editor(const Invocation& in, Findings& out) {
    check_disk_given(in, out);
    if (in.name == "sfdisk") {
        check_sfdisk(in, out);
    } else if (in.name == "sgdisk") {
        check_sgdisk(in, out);
    } else if (in.name == "parted") {
        check_parted(in, out);
    } else {
        check_fdisk_like(in.name == "fdisk"   ? kFdisk
                         : in.name == "gdisk" ? kGdisk
                                              : kCfdisk,
                         in, out);
    }
}

constexpr Option kBadblocksOptions[] = {
    {'b', "", true}, {'c', "", true}, {'d', "", true}, {'e', "", true},
    {'i', "", true}, {'o', "", true}, {'p', "", true}, {'t', "", true},
};

void check_badblocks(const Invocation& in, Findings& out) {
    const Args args(in.args, {kBadblocksOptions});
    if (!args.has('w')) {
        return;
    }
    if (const auto device = first_device(args, in.vars)) {
        out.add(Kind::disk_write, "runs a destructive write test on " + *device + ", erasing it");
    }
}

constexpr Option kHdparmOptions[] = {
    {0, "security-erase", true},    {0, "security-erase-enhanced", true},
    {0, "security-set-pass", true}, {0, "user-master", true},
    {0, "write-sector", true},      {0, "make-bad-sector", true},
};

void check_hdparm(const Invocation& in, Findings& out) {
    const Args args(in.args, {kHdparmOptions});
    const bool erases =
        has_any_long(args, {"security-erase", "security-erase-enhanced", "security-set-pass",
                            "trim-sector-ranges", "trim-sector-ranges-stdin", "write-sector",
                            "make-bad-sector", "dco-restore"});
    if (!erases) {
        return;
    }
    const auto device = first_device(args, in.vars);
    out.add(Kind::disk_write,
            "erases or locks " + device.value_or("a disk") + " through the disk's own firmware");
}

constexpr Option kNvmeOptions[] = {
    {'n', "", true}, {'s', "", true}, {'l', "", true}, {'p', "", true},
    {'m', "", true}, {'i', "", true}, {'b', "", true},
};

void check_nvme(const Invocation& in, Findings& out) {
    const Args args(in.args, {kNvmeOptions, true});
    const auto command = first_operand_text(args);
    const auto device = first_device(args, in.vars);
    if (command == "format" || command == "sanitize" || command == "delete-ns") {
        out.add(Kind::disk_write,
                "erases " + device.value_or("an NVMe disk") + " (nvme " + command + ")");
        return;
    }
    // Blocks written over, or handed back as unused (dsm --ad: their data is gone).
    const bool deallocates = command == "dsm" && (args.has("ad") || args.has('d'));
    if (command == "write-zeroes" || command == "write-uncor" || command == "write" ||
        deallocates) {
        out.add(Kind::disk_write, "overwrites blocks of " + device.value_or("an NVMe disk") +
                                      " (nvme " + command + ")");
    }
}

constexpr Option kLvmOptions[] = {
    {'A', "", true},
    {'L', "", true},
    {0, "autobackup", true},
    {0, "size", true},
};

void check_lvm(const Invocation& in, Findings& out) {
    const Args args(in.args, {kLvmOptions});
    const auto target = first_operand_text(args);
    if (target.empty()) {
        return;
    }
    if (in.name == "lvremove") {
        out.add(Kind::disk_write, "removes the logical volume " + target + " and its data");
    } else if (in.name == "vgremove") {
        out.add(Kind::disk_write, "removes the volume group " + target + " and its data");
    } else if (in.name == "pvremove") {
        out.add(Kind::disk_write, "wipes the LVM label of " + target + ", cutting off its data");
    } else if (in.name == "lvreduce") {
        out.add(Kind::disk_write,
                "shrinks the logical volume " + target + ", destroying data past its new end");
    } else if (in.name == "pvcreate") {
        out.add(Kind::disk_write, "turns " + target + " into an LVM volume, erasing what is on it");
    }
}

constexpr Option kMdadmOptions[] = {
    {'l', "", true},       {'n', "", true},        {'c', "", true},           {'p', "", true},
    {'e', "", true},       {0, "level", true},     {0, "raid-devices", true}, {0, "chunk", true},
    {0, "metadata", true}, {'C', "create", false},
};

void check_mdadm(const Invocation& in, Findings& out) {
    check_mdadm_remove(in, out);
    const Args args(in.args, {kMdadmOptions});
    const auto target = first_operand_text(args);
    if (args.has("zero-superblock")) {
        out.add(Kind::disk_write, "erases the RAID metadata on " + target);
    } else if (args.has("create")) {
        out.add(Kind::disk_write, "creates a RAID array on its disks, erasing what is on them");
    }
}

constexpr Option kCryptsetupOptions[] = {
    {'c', "", true},       {'s', "", true},       {'h', "", true},           {'S', "", true},
    {'d', "", true},       {'l', "", true},       {'i', "", true},           {'b', "", true},
    {'o', "", true},       {'p', "", true},       {'t', "", true},           {'T', "", true},
    {'M', "", true},       {0, "cipher", true},   {0, "key-size", true},     {0, "hash", true},
    {0, "key-slot", true}, {0, "key-file", true}, {0, "keyfile-size", true}, {0, "iter-time", true},
    {0, "type", true},     {0, "header", true},
};

void check_cryptsetup(const Invocation& in, Findings& out) {
    const Args args(in.args, {kCryptsetupOptions});
    const auto action = first_operand_text(args);
    const auto target = first_operand_text(args, 1);
    if (action == "luksFormat") {
        out.add(Kind::disk_write,
                "formats " + target + " as an encrypted disk, erasing what is on it");
    } else if (action == "erase" || action == "luksErase") {
        out.add(Kind::disk_write, "erases every key of the encrypted disk " + target +
                                      ", so its data can never be unlocked");
    } else if (action == "luksKillSlot" || action == "luksRemoveKey") {
        out.add(Kind::disk_write, "removes a key from the encrypted disk " + target +
                                      ", which can leave it impossible to unlock");
    }
}

constexpr Option kZfsOptions[] = {
    {'o', "", true},
    {'n', "", false},  // destroy and rollback: only say what would go
    {'r', "", false},
};

void check_zfs(const Invocation& in, Findings& out) {
    check_disk_given(in, out);
    const Args args(in.args, {kZfsOptions});
    const auto action = first_operand_text(args);
    const auto target = first_operand_text(args, 1);
    if (in.name == "zfs" && args.has('n')) {
        return;
    }
    if (in.name == "zfs" && action == "rollback" && args.has('r')) {
        out.add(Kind::disk_write, "rolls " + target +
                                      " back, destroying every later snapshot and what was "
                                      "written since");
    }
    if (in.name == "zpool" && action == "destroy") {
        out.add(Kind::disk_write, "destroys the ZFS pool " + target + " and everything in it");
    } else if (in.name == "zpool" && action == "labelclear") {
        out.add(Kind::disk_write, "erases the ZFS label of " + target);
    } else if (in.name == "zfs" && action == "destroy") {
        out.add(Kind::disk_write, "destroys the ZFS data set " + target + " and its data");
    }
}

}  // namespace nolu::safety
