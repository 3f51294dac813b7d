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

void check_fdisk_like(const Invocation& in, Findings& out) {
    const Args args(in.args, {"bcCHSuLoxt",
                              " sector-size compatibility cylinders heads sectors "
                              "units color output type wipe wipe-partitions ",
                              false});
    if (args.has('l', "list") || args.has('s', "getsz")) {
        return;
    }
    if (const auto device = first_device(args, in.vars)) {
        partition_table_change(*device, true, out);
    }
}

void check_sfdisk(const Invocation& in, Findings& out) {
    const Args args(in.args, {"NXYoOuw",
                              " label label-nested output backup-file wipe "
                              "wipe-partitions color sector-size ",
                              false});
    static constexpr std::string_view kReadLetters = "ldJsVgFrn";
    for (const auto letter : kReadLetters) {
        if (args.has(letter)) {
            return;
        }
    }
    if (has_any_long(args, {"list", "dump", "json", "show-size", "verify", "show-geometry",
                            "list-free", "no-act", "list-types", "backup"})) {
        return;
    }
    if (const auto device = first_device(args, in.vars)) {
        partition_table_change(*device, false, out);
    }
}

void check_sgdisk(const Invocation& in, Findings& out) {
    static constexpr std::string_view kValueLetters = "AbcdEfGhijklMnNrRstTuUx";
    static constexpr std::string_view kReadLetters = "pivLbOPV?";
    bool writes = false;
    for (const auto& w : in.args) {
        const auto& t = w.text;
        if (t.size() < 2 || t[0] != '-') {
            continue;
        }
        if (t[1] == '-') {
            const auto eq = t.find('=');
            const auto name = t.substr(2, eq == std::string::npos ? eq : eq - 2);
            static constexpr auto kRead =
                std::to_array<std::string_view>({"print", "info", "verify", "list-types", "backup",
                                                 "print-mbr", "pretend", "version", "help"});
            writes = writes || std::find(kRead.begin(), kRead.end(), name) == kRead.end();
            continue;
        }
        writes = writes || kReadLetters.find(t[1]) == std::string_view::npos;
    }
    if (!writes) {
        return;
    }
    const Args args(in.args, {kValueLetters, "", false});
    if (const auto device = first_device(args, in.vars)) {
        partition_table_change(*device, false, out);
    }
}

void check_parted(const Invocation& in, Findings& out) {
    const Args args(in.args, {"a", " align ", true});
    if (args.has('l', "list")) {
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

void check_mkfs(const Invocation& in, Findings& out) {
    const bool swap = in.name == "mkswap";
    const Args args(in.args, {"bBcCdEgGiIjJlLmnNOprsStTUV", "", false});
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

void check_wipefs(const Invocation& in, Findings& out) {
    const Args args(in.args, {"otObp", " offset types backup output ", false});
    const bool erases = args.has('a', "all") || args.value('o', "offset");
    if (!erases || args.has('n', "no-act")) {
        return;
    }
    if (const auto device = first_device(args, in.vars)) {
        out.add(Kind::disk_write, "erases the file-system signatures on " + *device);
    }
}

void check_blkdiscard(const Invocation& in, Findings& out) {
    const Args args(in.args, {"olp", " offset length step ", false});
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
        check_fdisk_like(in, out);
    }
}

void check_badblocks(const Invocation& in, Findings& out) {
    const Args args(in.args, {"bcdeiopt", "", false});
    if (!args.has('w')) {
        return;
    }
    if (const auto device = first_device(args, in.vars)) {
        out.add(Kind::disk_write, "runs a destructive write test on " + *device + ", erasing it");
    }
}

void check_hdparm(const Invocation& in, Findings& out) {
    const Args args(in.args, {"",
                              " security-erase security-erase-enhanced security-set-pass "
                              "user-master write-sector make-bad-sector ",
                              false});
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

void check_nvme(const Invocation& in, Findings& out) {
    const Args args(in.args, {"nslpmib", "", true});
    const auto command = first_operand_text(args);
    if (command != "format" && command != "sanitize" && command != "delete-ns") {
        return;
    }
    const auto device = first_device(args, in.vars);
    out.add(Kind::disk_write,
            "erases " + device.value_or("an NVMe disk") + " (nvme " + command + ")");
}

void check_lvm(const Invocation& in, Findings& out) {
    const Args args(in.args, {"AL", " autobackup size ", false});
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

void check_mdadm(const Invocation& in, Findings& out) {
    check_mdadm_remove(in, out);
    const Args args(in.args, {"lncpe", " level raid-devices chunk metadata ", false});
    const auto target = first_operand_text(args);
    if (args.has("zero-superblock")) {
        out.add(Kind::disk_write, "erases the RAID metadata on " + target);
    } else if (args.has('C', "create")) {
        out.add(Kind::disk_write, "creates a RAID array on its disks, erasing what is on them");
    }
}

void check_cryptsetup(const Invocation& in, Findings& out) {
    const Args args(in.args, {"cshSdliboptTM",
                              " cipher key-size hash key-slot key-file keyfile-size iter-time "
                              "type header ",
                              false});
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

void check_zfs(const Invocation& in, Findings& out) {
    check_disk_given(in, out);
    const Args args(in.args, {"o", "", false});
    const auto action = first_operand_text(args);
    const auto target = first_operand_text(args, 1);
    if (in.name == "zpool" && action == "destroy") {
        out.add(Kind::disk_write, "destroys the ZFS pool " + target + " and everything in it");
    } else if (in.name == "zpool" && action == "labelclear") {
        out.add(Kind::disk_write, "erases the ZFS label of " + target);
    } else if (in.name == "zfs" && action == "destroy") {
        out.add(Kind::disk_write, "destroys the ZFS data set " + target + " and its data");
    }
}

}  // namespace nolu::safety
