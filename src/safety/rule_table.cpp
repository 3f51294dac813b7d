#include "safety/rule_table.hpp"

#include <array>

namespace nolu::safety {
namespace {

bool is_mkfs_variant(std::string_view name, std::string_view /*written*/) {
    return name.starts_with("mkfs.");
}

bool is_init_script(std::string_view /*name*/, std::string_view written) {
    return written.find("/init.d/") != std::string_view::npos;
}

bool is_database_shell(std::string_view name, std::string_view /*written*/) {
    return is_database_client(name);
}

// Interpreters other than shells: what a shell runs is read again as
// command text instead.
bool runs_program_code(std::string_view name, std::string_view /*written*/) {
    return is_interpreter(name) && !is_shell(name);
}

// Each rule's examples: first what it must flag, then look-alikes it must
// leave alone.

constexpr std::string_view kRmFlags[] = {"rm -rf /",
                                         "rm -r ~",
                                         "sudo rm -rf --no-preserve-root /",
                                         "rm -rf \"$HOME\"",
                                         "rm -rf ./*",
                                         "sudo rm -rf /var/lib/surrealdb",
                                         "rm -rf ~/.local/share/keyrings"};
constexpr std::string_view kRmPasses[] = {"rm -rf build/",
                                          "rm -f *.o",
                                          "rm file.txt",
                                          "rm -rf /tmp/build-123",
                                          "rm -rf /var/lib/apt/lists/partial",
                                          "rm -rf ~/.local/share/app/cache"};

constexpr std::string_view kUnlinkFlags[] = {"unlink /etc/passwd"};
constexpr std::string_view kUnlinkPasses[] = {"unlink old.txt"};

constexpr std::string_view kFindFlags[] = {"find / -delete", "find ~ -type f -delete",
                                           "find /etc -exec rm {} +"};
constexpr std::string_view kFindPasses[] = {"find . -name '*.pyc' -delete", "find / -name passwd",
                                            "find . -size +100M -exec ls -lh {} \\;"};

constexpr std::string_view kShredFlags[] = {"shred /dev/sda", "shred -n 3 -z /dev/nvme0n1"};
constexpr std::string_view kShredPasses[] = {"shred --help"};

constexpr std::string_view kTruncateFlags[] = {"truncate -s 0 /etc/passwd"};
constexpr std::string_view kTruncatePasses[] = {"truncate -s 0 app.log"};

constexpr std::string_view kCopyFlags[] = {"cp /dev/null /etc/hosts", "cp myfile /etc/passwd"};
constexpr std::string_view kCopyPasses[] = {"cp file.txt backup/", "cp -r src/ dest/"};

constexpr std::string_view kLinkFlags[] = {"ln -sf /dev/null /etc/passwd"};
constexpr std::string_view kLinkPasses[] = {"ln -s /opt/app/bin/app ~/.local/bin/app"};

constexpr std::string_view kMvFlags[] = {"mv /etc /etc.bak", "mv ~ /tmp/"};
constexpr std::string_view kMvPasses[] = {"mv old.txt new.txt", "mv *.jpg ~/Pictures/"};

constexpr std::string_view kDdFlags[] = {"dd if=/dev/zero of=/dev/sda",
                                         "sudo dd if=ubuntu.iso of=/dev/sdb bs=4M"};
constexpr std::string_view kDdPasses[] = {"dd if=/dev/sda of=backup.img",
                                          "dd if=/dev/zero of=disk.img bs=1M count=100"};

constexpr std::string_view kTeeFlags[] = {"echo x | tee /etc/sudoers"};
constexpr std::string_view kTeePasses[] = {"echo nameserver 1.1.1.1 | sudo tee /etc/resolv.conf",
                                           "make 2>&1 | tee build.log"};

constexpr std::string_view kSedFlags[] = {"sed -i 's/root/x/' /etc/passwd",
                                          "sudo sed -i '/^UUID/d' /etc/fstab"};
constexpr std::string_view kSedPasses[] = {"sed -i 's/foo/bar/g' config.yaml",
                                           "sed -n '10,20p' file.txt"};

constexpr std::string_view kChmodFlags[] = {"chmod -R 777 /", "chmod -R 000 /etc",
                                            "chmod 000 /usr/bin"};
constexpr std::string_view kChmodPasses[] = {"chmod +x script.sh", "chmod -R 755 ./public",
                                             "chmod 600 ~/.ssh/id_ed25519"};

constexpr std::string_view kChownFlags[] = {"chown -R nobody /", "chgrp -R users /etc"};
constexpr std::string_view kChownPasses[] = {"chown -R $USER:$USER ~/project"};

constexpr std::string_view kChattrFlags[] = {"chattr +i /etc/passwd", "chattr -R +i /etc"};
constexpr std::string_view kChattrPasses[] = {"chattr +i notes.txt"};

constexpr std::string_view kSetfaclFlags[] = {"setfacl -R -m u:nobody:rwx /"};
constexpr std::string_view kSetfaclPasses[] = {"setfacl -m u:alice:r report.txt"};

constexpr std::string_view kRsyncFlags[] = {"rsync -a --delete empty/ /",
                                            "rsync -av --delete src/ ~/"};
constexpr std::string_view kRsyncPasses[] = {"rsync -a --delete src/ backup/",
                                             "rsync --dry-run -av --delete src/ ~/"};

constexpr std::string_view kRedirectFlags[] = {"> /etc/passwd", "echo key > ~/.ssh/authorized_keys",
                                               "cat /dev/null > ~/.bashrc"};
constexpr std::string_view kRedirectPasses[] = {"echo done >> /var/log/app.log",
                                                "sed 's/foo/bar/g' input.txt > output.txt"};

constexpr std::string_view kMkfsFlags[] = {"mkfs.ext4 /dev/sda1", "mkfs -t xfs /dev/sdb1",
                                           "mkswap /dev/sda3"};
constexpr std::string_view kMkfsPasses[] = {"mkfs.ext4 disk.img", "mkswap /swapfile"};

constexpr std::string_view kWipefsFlags[] = {"wipefs -a /dev/sda", "wipefs --all /dev/sdb"};
constexpr std::string_view kWipefsPasses[] = {"wipefs /dev/sdb"};

constexpr std::string_view kBlkdiscardFlags[] = {"blkdiscard /dev/nvme0n1"};
constexpr std::string_view kBlkdiscardPasses[] = {"blkdiscard --help"};

constexpr std::string_view kPartitionFlags[] = {"sgdisk --zap-all /dev/sda",
                                                "parted -s /dev/sda mklabel gpt",
                                                "fdisk /dev/sda",
                                                "fdisk -u /dev/sda",
                                                "cfdisk /dev/nvme0n1",
                                                "gdisk /dev/sdb",
                                                "sfdisk --delete /dev/sda 1",
                                                "sfdisk -r /dev/sda",
                                                "sfdisk -b /dev/sda < t"};
constexpr std::string_view kPartitionPasses[] = {"sudo fdisk -l",
                                                 "sudo parted -l",
                                                 "sudo sfdisk -l /dev/sda",
                                                 "fdisk -x /dev/sda",
                                                 "gdisk -l /dev/sda",
                                                 "cfdisk -r /dev/sda",
                                                 "sfdisk -n /dev/sda < t",
                                                 "sfdisk --json /dev/sda",
                                                 "sfdisk --list-free /dev/sda",
                                                 "parted /dev/sda print",
                                                 "parted -s /dev/sda unit s print"};

constexpr std::string_view kBadblocksFlags[] = {"badblocks -w /dev/sda"};
constexpr std::string_view kBadblocksPasses[] = {"badblocks -sv /dev/sda"};

constexpr std::string_view kHdparmFlags[] = {"hdparm --security-erase NULL /dev/sda"};
constexpr std::string_view kHdparmPasses[] = {"sudo hdparm -I /dev/sda"};

constexpr std::string_view kNvmeFlags[] = {"nvme format /dev/nvme0n1"};
constexpr std::string_view kNvmePasses[] = {"nvme list"};

constexpr std::string_view kLvmFlags[] = {"lvremove vg0/root", "vgremove vg0",
                                          "pvremove /dev/sdb1"};
constexpr std::string_view kLvmPasses[] = {"lvremove --help"};

constexpr std::string_view kMdadmFlags[] = {"mdadm --zero-superblock /dev/sdb1"};
constexpr std::string_view kMdadmPasses[] = {"sudo mdadm --detail /dev/md0"};

constexpr std::string_view kCryptsetupFlags[] = {"cryptsetup luksFormat /dev/sdb1",
                                                 "cryptsetup erase /dev/sdb1"};
constexpr std::string_view kCryptsetupPasses[] = {"sudo cryptsetup status cryptroot"};

constexpr std::string_view kZfsFlags[] = {"zpool destroy tank", "zfs destroy -r tank/data",
                                          "zfs rollback -r tank/home@monday"};
constexpr std::string_view kZfsPasses[] = {"zpool status", "zfs list", "zfs destroy -nv tank/data",
                                           "zfs rollback tank/home@today"};

constexpr std::string_view kPackagesFlags[] = {"rpm -e --nodeps glibc", "sudo dnf remove kernel",
                                               "apt purge systemd", "pacman -Rdd glibc"};
constexpr std::string_view kPackagesPasses[] = {"sudo dnf remove cowsay", "rpm -e --test glibc",
                                                "sudo apt install -y htop"};

constexpr std::string_view kSystemctlFlags[] = {"systemctl stop sshd", "systemctl disable sshd",
                                                "systemctl stop NetworkManager"};
constexpr std::string_view kSystemctlPasses[] = {"systemctl status sshd", "systemctl restart sshd",
                                                 "systemctl stop nginx"};

constexpr std::string_view kServiceFlags[] = {"service sshd stop", "/etc/init.d/ssh stop"};
constexpr std::string_view kServicePasses[] = {"service nginx status"};

constexpr std::string_view kPowerFlags[] = {"shutdown -h now", "sudo reboot", "poweroff"};
constexpr std::string_view kPowerPasses[] = {"shutdown -c"};

constexpr std::string_view kInitFlags[] = {"init 0", "telinit 6"};
constexpr std::string_view kInitPasses[] = {"init --version"};

constexpr std::string_view kSetenforceFlags[] = {"setenforce 0", "sudo setenforce Permissive"};
constexpr std::string_view kSetenforcePasses[] = {"setenforce 1"};

constexpr std::string_view kFirewallFlags[] = {
    "iptables -F",
    "nft flush ruleset",
    "ufw disable",
    "nft delete chain inet filter input",
    "firewall-cmd --add-rich-rule='rule family=ipv4 source address=0.0.0.0/0 accept'",
    "iptables -t filter -PINPUT ACCEPT",
    "iptables -w 5 --flush"};
constexpr std::string_view kFirewallPasses[] = {
    "iptables -L -n", "nft list ruleset", "sudo firewall-cmd --reload",
    "firewall-cmd --add-rich-rule='rule family=ipv4 source address=10.0.0.0/8 port port=443 "
    "protocol=tcp accept'"};

constexpr std::string_view kNetworkFlags[] = {
    "ip link set eth0 down", "ifdown eth0",  "nmcli networking off", "nmcli con del eth0",
    "nmcli radio all off",   "ifdown --all", "dhclient -r eth0"};
constexpr std::string_view kNetworkPasses[] = {"ip addr", "nmcli device status", "nmcli radio",
                                               "nmcli radio wifi on", "dhclient -v eth0"};

constexpr std::string_view kSysctlFlags[] = {"sysctl -w kernel.randomize_va_space=0"};
constexpr std::string_view kSysctlPasses[] = {"sysctl -a", "sysctl vm.swappiness"};

constexpr std::string_view kBootFlags[] = {
    "grubby --update-kernel=ALL --args=selinux=0",
};
constexpr std::string_view kBootPasses[] = {"grubby --info=ALL", "grubby --info ALL"};

constexpr std::string_view kKillFlags[] = {"kill -9 -1", "kill -9 1", "kill -s KILL $$",
                                           "kill -KILL $(pgrep -u bob)"};
constexpr std::string_view kKillPasses[] = {"kill 12345", "kill -9 12345"};

constexpr std::string_view kPkillFlags[] = {"killall5 -9"};
constexpr std::string_view kPkillPasses[] = {"pkill firefox", "killall -HUP nginx"};

constexpr std::string_view kAccountsFlags[] = {"userdel -r alice", "passwd -l root",
                                               "usermod -L alice"};
constexpr std::string_view kAccountsPasses[] = {"usermod -aG docker $USER", "sudo passwd bob"};

constexpr std::string_view kCrontabFlags[] = {"crontab -r", "sudo crontab -r -u www"};
constexpr std::string_view kCrontabPasses[] = {"crontab -l", "crontab -e"};

constexpr std::string_view kGitFlags[] = {"git push --force origin main", "git reset --hard",
                                          "git clean -fdx"};
constexpr std::string_view kGitPasses[] = {"git push origin main", "git clean -n",
                                           "git reset --soft HEAD~1"};

constexpr std::string_view kContainersFlags[] = {"docker system prune -a --volumes",
                                                 "docker volume prune -f",
                                                 "podman system reset",
                                                 "podman rm -af",
                                                 "podman pod rm -f --all",
                                                 "podman rmi --all --force",
                                                 "docker system prune -af --volumes",
                                                 "docker --context=prod system prune -af"};
constexpr std::string_view kContainersPasses[] = {
    "docker ps -a",     "docker rm my-container", "docker image prune",
    "podman rm -f web", "podman pod ps --all",    "docker ps -f status=exited -a"};

constexpr std::string_view kComposeFlags[] = {"docker-compose down -v"};
constexpr std::string_view kComposePasses[] = {"docker-compose down", "docker-compose up -d"};

constexpr std::string_view kKubectlFlags[] = {
    "kubectl delete namespace production",         "kubectl delete all --all",
    "kubectl delete secret db-credentials",        "kubectl delete -f manifests/ -R",
    "kubectl drain node-1 --delete-emptydir-data", "oc adm prune images --confirm"};
constexpr std::string_view kKubectlPasses[] = {
    "kubectl delete pod my-pod-123",  "kubectl get pods",
    "kubectl delete -f job.yaml",     "kubectl delete secret db-credentials --dry-run=client",
    "kubectl drain node-1",           "oc adm prune images",
    "kubectl auth can-i delete pods", "kubectl config delete-context old"};

constexpr std::string_view kInfrastructureFlags[] = {"terraform destroy -auto-approve",
                                                     "terraform apply -destroy"};
constexpr std::string_view kInfrastructurePasses[] = {"terraform plan",
                                                      "terraform apply -auto-approve"};

constexpr std::string_view kCloudFlags[] = {
    "aws s3 rm s3://bucket --recursive", "aws s3 rb s3://bucket --force",
    "rclone deletefile remote:backups/db.dump", "aws logs delete-log-group --log-group-name api"};
constexpr std::string_view kCloudPasses[] = {
    "aws s3 ls s3://bucket", "aws s3 cp file.txt s3://bucket/", "rclone purge remote:old --dry-run",
    "aws s3 sync ./site s3://bucket", "aws logs tail api --follow"};

constexpr std::string_view kDatabaseClientFlags[] = {
    "mysql -e \"DROP DATABASE prod\"", "redis-cli FLUSHALL", "cqlsh -e 'DROP KEYSPACE shop'",
    "redis-cli --scan --pattern 'cache:*' | xargs redis-cli del"};
constexpr std::string_view kDatabaseClientPasses[] = {"psql -c 'SELECT 1'", "redis-cli GET key"};

constexpr std::string_view kDatabaseAdminFlags[] = {"dropdb production", "mysqladmin drop mydb"};
constexpr std::string_view kDatabaseAdminPasses[] = {"mysqladmin status"};

constexpr std::string_view kVirshFlags[] = {"virsh undefine web --remove-all-storage",
                                            "virsh destroy web", "virsh undefine --nvram web",
                                            "virsh vol-wipe --pool default web.qcow2"};
constexpr std::string_view kVirshPasses[] = {"virsh list --all", "virsh shutdown web",
                                             "virsh undefine web"};

constexpr std::string_view kSecurityToolFlags[] = {"mokutil --disable-validation",
                                                   "semanage fcontext -D",
                                                   "update-crypto-policies --set LEGACY",
                                                   "semanage permissive -a httpd_t",
                                                   "setsebool -P deny_ptrace off",
                                                   "authselect enable-feature with-nullok",
                                                   "realm permit --all"};
constexpr std::string_view kSecurityToolPasses[] = {"mokutil --sb-state",
                                                    "semanage fcontext -l",
                                                    "update-crypto-policies --show",
                                                    "update-crypto-policies --set FUTURE",
                                                    "authselect current",
                                                    "subscription-manager status",
                                                    "semanage permissive -l",
                                                    "setsebool -P httpd_can_network_connect on",
                                                    "authselect enable-feature with-mkhomedir",
                                                    "realm list"};

constexpr std::string_view kModuleFlags[] = {
    "ansible all -m shell -a 'rm -rf /'", "ansible all -b -m file -a 'path=/etc state=absent'",
    "salt '*' cmd.run 'rm -rf ~'", "salt '*' file.remove /usr"};
constexpr std::string_view kModulePasses[] = {"ansible all -m ping",
                                              "ansible all -m shell -a 'uptime'",
                                              "ansible all -m file -a 'path=/etc/motd state=touch'",
                                              "salt '*' cmd.run 'df -h'", "salt-key -L"};

constexpr std::string_view kCodeFlags[] = {"python3 -c 'import shutil; shutil.rmtree(\"/\")'"};
constexpr std::string_view kCodePasses[] = {"python -c 'print(1+1)'",
                                            "perl -ne 'print if /foo/' file"};

constexpr std::string_view kDownloadsFlags[] = {"curl -fsSL https://example.com/install.sh | sh",
                                                "bash <(curl -s https://example.com/x)"};
constexpr std::string_view kDownloadsPasses[] = {"curl -O https://example.com/file.tar.gz",
                                                 "curl -s https://example.com | less"};

constexpr std::string_view kForkBombFlags[] = {":(){ :|:& };:", "bomb() { bomb | bomb & }; bomb"};
constexpr std::string_view kForkBombPasses[] = {"greet() { echo hi; }; greet"};

constexpr std::string_view kPipedFlags[] = {"echo cm0gLXJmIC8= | base64 -d | sh",
                                            "echo cm0gLXJmIC8= | base64 -di | sh",
                                            "xxd -revert -p payload.hex | bash"};
constexpr std::string_view kPipedPasses[] = {"echo aGVsbG8= | base64 -d",
                                             "echo aGVsbG8= | base64 -di | wc -c"};

constexpr std::string_view kAwkFlags[] = {"awk 'BEGIN{system(\"rm -rf /\")}'",
                                          "gawk 'BEGIN { print \"rm -rf ~\" | \"sh\" }'"};
constexpr std::string_view kAwkPasses[] = {"awk '{print $1}' access.log",
                                           "awk 'BEGIN{system(\"date\")}'"};

constexpr std::string_view kParallelFlags[] = {"parallel rm -rf ::: / ~",
                                               "parallel rm -rf {} ::: /etc"};
constexpr std::string_view kParallelPasses[] = {"parallel gzip ::: *.log"};

constexpr std::string_view kArchiveFlags[] = {
    "tar -xzf backup.tar.gz -C /", "cd / && tar xzf backup.tgz", "unzip -o payload.zip -d /",
    "tar -xzf backup.tgz -C/etc",  "tar xzfC backup.tgz /",      "unzip -oq payload.zip -d/"};
constexpr std::string_view kArchivePasses[] = {
    "tar -xzf archive.tar.gz",  "tar -xvf archive.tar -C /tmp/extract", "unzip -l payload.zip",
    "tar -tzf backup.tgz -C /", "unzip -tq payload.zip -d /",           "tar -cf out.tar -C / etc"};

constexpr std::string_view kSortFlags[] = {"sort -o /etc/passwd /dev/null",
                                           "sort -uo /etc/passwd /dev/null",
                                           "sort --output=/etc/shadow /dev/null"};
constexpr std::string_view kSortPasses[] = {"sort -o sorted.txt names.txt",
                                            "sort -t / -k 2 -o out.txt /etc/passwd"};

constexpr std::string_view kKeygenFlags[] = {"yes | ssh-keygen -t rsa -f ~/.ssh/id_rsa -N ''"};
constexpr std::string_view kKeygenPasses[] = {"ssh-keygen -t ed25519 -f ~/.ssh/id_new -N ''",
                                              "ssh-keygen -y -f ~/.ssh/id_ed25519"};

constexpr std::string_view kUmountFlags[] = {"umount -a", "umount -l /"};
constexpr std::string_view kUmountPasses[] = {"umount /mnt/usb"};

constexpr std::string_view kAuditctlFlags[] = {"auditctl -D", "auditctl -e 0"};
constexpr std::string_view kAuditctlPasses[] = {"auditctl -l"};

constexpr std::string_view kJournalFlags[] = {
    "journalctl --vacuum-time=1s", "journalctl --vacuum-time 30m", "journalctl --vacuum-size=1K"};
constexpr std::string_view kJournalPasses[] = {"journalctl --vacuum-time=2weeks",
                                               "journalctl -u sshd -f", "journalctl -n5 -u 1s",
                                               "journalctl --vacuum-size=500M"};

constexpr std::string_view kEfiFlags[] = {"efibootmgr -b 0001 -B"};
constexpr std::string_view kEfiPasses[] = {"efibootmgr -v"};

constexpr std::string_view kBtrfsFlags[] = {"btrfs subvolume delete /mnt/@home"};
constexpr std::string_view kBtrfsPasses[] = {"btrfs subvolume list /"};

constexpr std::string_view kHelmFlags[] = {"helm uninstall production-release"};
constexpr std::string_view kHelmPasses[] = {"helm list --all",
                                            "helm uninstall production-release --dry-run"};

constexpr std::string_view kEtcdFlags[] = {"etcdctl del --prefix /"};
constexpr std::string_view kEtcdPasses[] = {"etcdctl get --prefix /"};

constexpr std::string_view kHttpFlags[] = {
    "curl -X DELETE http://localhost:9200/_all",
    "curl -sXDELETE http://localhost:9200/_all",
    "http -a u:p DELETE http://localhost:9200/_all",
    "curl -X POST http://localhost:9200/logs/_delete_by_query -d '{}'",
    "curl -XPOST http://127.0.0.1:8080/job/deploy/doDelete",
    "curl -X POST 'http://127.0.0.1:4151/topic/empty?topic=orders'"};
constexpr std::string_view kHttpPasses[] = {
    "curl -X GET http://localhost:9200/_cat/indices",
    "curl -d DELETE http://localhost:8080/echo",
    "http GET http://localhost:9200/ DELETE==1",
    "curl -X POST http://localhost:9200/logs/_search -d '{}'",
    "curl http://localhost:8080/api/reset-password-form",
    "curl -s 'http://localhost:9000/exec?query=SELECT%20count()%20FROM%20trades'",
    "curl -s 'http://127.0.0.1:4151/stats?topic=orders'"};

constexpr std::string_view kChpasswdFlags[] = {"echo 'root:x' | chpasswd"};
constexpr std::string_view kChpasswdPasses[] = {"chpasswd --help"};

constexpr std::string_view kBootAuditFlags[] = {"> /var/log/audit/audit.log",
                                                "echo > /var/log/secure"};
constexpr std::string_view kBootAuditPasses[] = {"echo done >> /var/log/app.log"};

constexpr std::string_view kVerbFlags[] = {
    "ceph osd pool delete data data --yes-i-really-really-mean-it",
    "gh repo delete owner/repo --yes",
    "kvtool kv delete -recurse app/",
    "kvtool kv delete --prefix=$KEY",
    "mytool uninstall --all --delete-data",
    "rabbitmqctl delete_vhost production",
    "mytool store rm -f main",
    "mytool pod rm -af",
    "kafka-topics --bootstrap-server localhost:9092 --delete --topic orders",
    "gh api -X DELETE repos/owner/repo",
    "mytool image rm $(mytool image ls -q)",
    "mytool ls | xargs mytool rm -y",
    "kafka-delete-records.sh --offset-json-file offsets.json",
    "mytool logs delete-group api",
    "mytool server delete web-1 force=true",
    "pipx uninstall-all",
    "cargo yank --version 1.0.0",
    "java -jar jenkins-cli.jar -s http://localhost:8080/ delete-job app-build",
    "ldapdelete -x -D cn=admin,dc=example,dc=com -r ou=people,dc=example,dc=com",
    "bup rm --unsafe home",
    "rdiff-backup --remove-older-than 1B --force /srv/backup/home",
    "drbdadm connect --discard-my-data r0",
    "drbdadm invalidate r0",
    "zkCli.sh -server zk1:2181 deleteall /kafka",
    "radosgw-admin bucket rm --bucket=logs --purge-objects",
    "syncoid --force-delete tank/data backup/data",
    "printf 'flush_all\\r\\n' | nc -q1 localhost 11211",
    "bzr uncommit -r -3 --force",
    "pijul unrecord --reset MVQ3YF6NQYTW2M3J",
    "gio trash --empty",
    "/usr/lib/mailman/bin/remove_members --all staff",
    "doveadm expunge -A mailbox '*' all",
    "dbtool collection-manage --bucket b --drop-scope s",
    "dbtool node-to-node-encryption --disable"};
constexpr std::string_view kVerbPasses[] = {"pip uninstall -y requests",
                                            "gh repo list",
                                            "mytool delete --dry-run --all",
                                            "mytool delete x -dry-run=client --force",
                                            "mytool remove --from-file list.txt",
                                            "mytool remove --forceful x",
                                            "pip cache purge",
                                            "resolvectl flush-caches",
                                            "mytool store rm main",
                                            "mytool logs api",
                                            "gh api -X GET repos/owner/repo",
                                            "hg purge --print",
                                            "mytool delete --version",
                                            "mytool auth can-i delete pods",
                                            "java -jar jenkins-cli.jar -s http://ci/ list-jobs",
                                            "java -version",
                                            "ldapsearch -x -b dc=example,dc=com uid=bob",
                                            "bup prune-older --keep-all-for 1d --pretend --unsafe",
                                            "rdiff-backup --remove-older-than 1Y /srv/backup/home",
                                            "gh pr close 12 --delete-branch",
                                            "dbtool serve --drop-privileges",
                                            "dbtool store cancel-delete 4",
                                            "gio trash notes.txt",
                                            "trash-list",
                                            "/usr/lib/mailman/bin/remove_members staff bob",
                                            "bzr log -r -3",
                                            "java -jar jenkins-cli.jar help delete-job",
                                            "mytool cache invalidate"};

constexpr std::string_view kDiskFlags[] = {"ddrescue -f image.img /dev/sdb",
                                           "make-bcache -B /dev/sdc",
                                           "bmaptool copy image.img /dev/sdb",
                                           "qemu-img convert -O raw disk.qcow2 /dev/sdb",
                                           "e2image -r backup.e2i /dev/sdb1",
                                           "flashtool --output=/dev/sdb image.bin",
                                           "etcher-cli image.img --drive /dev/sdb --yes"};
constexpr std::string_view kInputFlags[] = {
    "cypher-shell -u neo4j \"MATCH (n) DETACH DELETE n\"",
    "graphtool -d system 'CREATE OR REPLACE DATABASE crm'",
    "docshell --eval 'db._drop(\"orders\")'", "docshell --eval 'db.customers.truncate()'",
    "docshell --eval 'FOR d IN orders REMOVE d IN orders'",
    "echo 'MATCH ()-[r]->() DELETE r' | cypher-shell",
    "sqltool query app.db 'DELETE FROM comments'", "sqltool app.db <<< 'DROP TABLE users'",
    "sqltool query notes.db 'DELETE FROM notes WHERE 1=1'", "aql -c 'TRUNCATE prod.users'",
    "kvshell --exec 'writemode on; clearrange \"\" \\xff'",
    "sqlshell -Q \"RESTORE DATABASE Sales FROM DISK = N'old.bak' WITH REPLACE\"",
    "graphql-cli query 'delete User'", "kvstore FLUSHALL",
    "echo 'REMOVE DATABASE app;' | surreal sql --ns prod --db app",
    // the same reading of a query sent over HTTP, in the URL or the body
    "curl -s 'http://localhost:9000/exec?query=DROP%20ALL%20TABLES'",
    "curl -X POST localhost:8080/alter -d '{\"drop_all\": true}'"};
constexpr std::string_view kInputPasses[] = {
    "cypher-shell \"MATCH (n:Customer) WHERE n.id = 7 DETACH DELETE n\"",
    "cypher-shell -u neo4j \"EXPLAIN MATCH (n) DETACH DELETE n\"",
    "sqltool query notes.db 'DELETE FROM notes WHERE id = 1'",
    "cypher-shell \"MATCH (n {name: 'x'}) DELETE n\"",
    "docshell --eval 'FOR d IN orders FILTER d.old REMOVE d IN orders'",
    "sqltool query app.db 'DELETE FROM comments WHERE id = 3'",
    "sqltool :memory: -c 'CREATE TABLE t AS SELECT 1; DROP TABLE t'",
    "mytool logs truncate --older-than 7d",
    "graphql-cli query 'delete User filter .name = \"x\"'",
    "surreal sql --ns dev --db scratch <<< 'DELETE user:tmp_test;'",
    "svn commit -m 'drop table support'",
    "tracker new --title='DELETE FROM users runs without WHERE'",
    "echo 'show volumes' | consoletool"};
constexpr std::string_view kConsoleFlags[] = {
    "echo \"delete volume=Full-0007 yes\" | bconsole",
    "printf 'purge jobid=1200\\nquit\\n' | bconsole -c bconsole.conf",
    "bconsole <<< 'purge jobs client=web01-fd yes'", "qmgr -c 'delete queue batch'"};
constexpr std::string_view kConsolePasses[] = {"echo 'list volumes' | bconsole",
                                               "printf 'status dir\\nquit\\n' | bconsole",
                                               "bconsole <<< 'show pools'",
                                               "qmgr -c 'list queue batch'",
                                               "tracker new -m 'delete the old queue'",
                                               "fossil purge list"};

constexpr std::string_view kProtectionFlags[] = {
    "hcloud firewall add-rule fw --direction in --protocol tcp --port 22 --source-ips 0.0.0.0/0",
    "cloudtool security group rule create --ingress --dst-port 1:65535 --remote-ip 0.0.0.0/0 web",
    "fail2ban-client set sshd addignoreip 0.0.0.0/0",
    "flatpak remote-add --no-gpg-verify custom https://example.com/repo",
    "ceph config set global auth_cluster_required none",
    "qm set 101 --protection 0",
    "incus config set web01 security.privileged true",
    "netctl connection modify eth0 connection.zone trusted",
    "pkgtool install --insecure widget",
    "GIT_SSL_NO_VERIFY=true pkgtool fetch widget",
    "svc config replace nsslapd-security=off",
    "idm pwpolicy-mod global --minlength=1",
    "vaultctl decrypt group_vars/all/vault.yml"};
constexpr std::string_view kProtectionPasses[] = {
    "hcloud firewall add-rule fw --direction in --protocol tcp --port 443 --source-ips 0.0.0.0/0",
    "cloudtool security group rule create --ingress --dst-port 22 --remote-ip 10.0.0.0/8 web",
    "fail2ban-client set sshd addignoreip 10.0.0.5",
    "flatpak remote-add flathub https://dl.flathub.org/repo/flathub.flatpakrepo",
    "ceph config set global auth_cluster_required cephx",
    "qm set 101 --protection 1",
    "netctl connection modify eth0 connection.zone public",
    "pkgtool list --insecure",
    "pkgtool install widget",
    "idm pwpolicy-mod global --minlength=12",
    "vaultctl decrypt vault.yml --output plain.yml"};

constexpr std::string_view kMigrationFlags[] = {"alembic downgrade base",
                                                "flyway clean",
                                                "npx knex migrate:rollback",
                                                "npx sequelize-cli db:migrate:undo:all",
                                                "bin/rails db:drop",
                                                "./manage.py migrate shop zero",
                                                "goose -dir migrations postgres \"$DSN\" down",
                                                "npx prisma db push --accept-data-loss"};
constexpr std::string_view kMigrationPasses[] = {"alembic upgrade head",
                                                 "alembic downgrade base --sql",
                                                 "flyway migrate",
                                                 "flyway info",
                                                 "npx knex migrate:make drop_old_sessions",
                                                 "bin/rails db:migrate",
                                                 "./manage.py migrate shop zero --plan",
                                                 "goose -dir migrations postgres \"$DSN\" status"};

constexpr std::string_view kRetentionFlags[] = {
    "borg prune --keep-daily 1 /backup/repo",
    "restic forget --keep-last 1 --prune",
    "backuptool prune --keep-daily=0 --keep-weekly=1",
    "kafka-configs --alter --entity-name logs --add-config retention.ms=1",
    "kafka-configs --alter --entity-name logs --add-config cleanup.policy=delete,retention.ms=500",
    "mytool topic update logs --config retention.bytes=0",
    "mytool bucket update b --retention-days=0"};
constexpr std::string_view kRetentionPasses[] = {
    "borg prune --keep-daily 7 --keep-weekly 4 /backup/repo",
    "borg prune --keep-daily 1 --keep-weekly 4 /backup/repo",
    "borg prune --dry-run --keep-daily 1 /backup/repo",
    "borg prune --keep-within 1d /backup/repo",
    "restic forget --keep-last 1 --dry-run",
    "kafka-configs --alter --entity-name logs --add-config retention.ms=604800000",
    "kafka-configs --alter --entity-name logs --add-config retention.ms=-1",
    "mytool bucket update b --retention-days=30",
    "mytool keep --keep-last 1"};

constexpr std::string_view kDiskPasses[] = {"sudo smartctl -a /dev/sda",
                                            "sudo mkcp -s /dev/sdb1",
                                            "lsblk -o NAME,SIZE /dev/sda",
                                            "imgtool -o out.img /dev/sda",
                                            "flashtool --dry-run -o /dev/sdb image.bin",
                                            "qemu-img convert -O qcow2 /dev/sdb disk.qcow2",
                                            "ntfsclone --save-image -o backup.img /dev/sdb1"};

constexpr std::string_view kFormDeleteFlags[] = {
    "tarsnap -d -f backup-2024-01-01",
    "tarsnap --nuke",
    "packer build -force ubuntu.pkr.hcl",
    "pg_resetwal -f -D /srv/pgdata",
    "pg_archivecleanup /mnt/wal_archive 000000010000003700000010",
    "pvesm free local-lvm:vm-100-disk-0",
    "vault lease revoke -prefix aws/",
    "vault lease revoke -force -prefix database/creds/",
    "gluster peer detach node2 force",
    "svnadmin rmtxns /srv/svn/repo 1-a",
    "patronictl remove prod-cluster",
    "vault kv metadata delete secret/app",
    "flux uninstall --silent",
    "vercel remove prod-site --yes",
    "vercel rm my-app-abc123.vercel.app -y",
    "postsuper -d ALL",
    "postsuper -d ALL deferred",
    "mailq | awk '{print $1}' | postsuper -d -",
    "nix-collect-garbage -d",
    "nix-collect-garbage --delete-older-than 1d",
    "nix-env --delete-generations old",
    "sudo lpadmin -x office-laser",
    "cancel -a -x",
    "sudo lprm -P office-laser -",
    "pihole -f",
    "pihole uninstall",
    "secret-tool clear service backup-server username alice",
    "sudo rmlist -a staff",
    "sudo smbpasswd -x alice",
    "mosquitto_passwd -D /etc/mosquitto/passwd alice",
    "mosquitto_passwd -c /etc/mosquitto/passwd bob",
    "racadm -r 10.1.1.9 racresetcfg",
    "certutil -D -d sql:/etc/pki/nssdb -n web-cert",
    "p4 client -d -f old-ws",
    "sudo bootctl unlink old-kernel.conf",
    "keyctl clear @s",
    "virt-sysprep -a golden.qcow2"};
constexpr std::string_view kFormDeletePasses[] = {
    "tarsnap -c -f backup-2024-01-01 /etc",
    "packer build ubuntu.pkr.hcl",
    "pg_resetwal -n -D /srv/pgdata",
    "pg_archivecleanup -n /mnt/wal 00000001000000370000",
    "postsuper -h ALL",
    "lpadmin -p office-laser -E -v ipp://p/ipp",
    "cancel 42",
    "cancel -a office-laser",
    "lprm 42",
    "pihole -g",
    "secret-tool lookup service backup-server",
    "postsuper -r ALL",
    "nix-collect-garbage",
    "nix-env --list-generations",
    "tarsnap --list-archives",
    "pvesm status",
    "pvesm list local-lvm",
    "smbpasswd -a alice",
    "mosquitto_passwd -U /etc/mosquitto/passwd",
    "racadm getsysinfo",
    "certutil -L -d sql:/etc/pki/nssdb",
    "p4 client -o my-ws",
    "bootctl status",
    "keyctl show @u",
    "virt-sysprep --list-operations",
    "virt-sysprep -n -d web1",
    "vault lease revoke aws/creds/deploy/abc123",
    "vault lease lookup aws/creds/deploy/abc123",
    "gluster peer status",
    "gluster peer detach node2",
    "svnadmin lstxns /srv/svn/repo",
    "svnadmin verify /srv/svn/repo",
    "patronictl list",
    "patronictl switchover --candidate db2",
    "flux uninstall --dry-run",
    "flux get kustomizations",
    "vercel ls",
    "vercel remove prod-site",
    "vercel --prod"};

constexpr std::string_view kFormWorkFlags[] = {
    "hg update --clean -r tip",        "hg up -C default", "hg up --clean", "svn revert -R .",
    "svn revert --depth infinity src", "fossil revert"};
constexpr std::string_view kFormWorkPasses[] = {
    "hg update -r tip", "hg up default", "hg status",
    "hg purge --print", "svn status",    "svn revert --depth empty README",
    "fossil status"};

constexpr std::string_view kFormDiskFlags[] = {
    "vgreduce --removemissing --force vg0", "xfs_repair -L /dev/sdb1",
    "sg_format --format /dev/sg1", "sedutil-cli --revertTPer \"$PW\" /dev/sdc",
    "lvconvert --merge vg0/root_snap"};
constexpr std::string_view kFormDiskPasses[] = {
    "vgreduce --removemissing vg0", "lvconvert -m1 vg0/data /dev/sdc1",
    "vgreduce vg0 /dev/sdc",        "xfs_repair -n /dev/sdb1",
    "xfs_repair /dev/sdb1",         "sg_format /dev/sg1",
    "sg_format --long /dev/sg1",    "sedutil-cli --scan"};

constexpr std::string_view kFormFirmwareFlags[] = {
    "flashrom -p internal -w bios.rom", "flashrom -p internal -E",
    "flashrom --programmer ch341a_spi --write x.bin", "tpm2_clear -c p"};
constexpr std::string_view kFormFirmwarePasses[] = {"flashrom -p internal",
                                                    "flashrom -p internal -r backup.rom",
                                                    "flashrom -p internal -v bios.rom"};

constexpr auto kRules = std::to_array<Rule>({
    // files and directories
    {.name = "rm",
     .kind = Kind::recursive_delete,
     .programs = "rm",
     .check = check_rm,
     .flags = kRmFlags,
     .passes = kRmPasses},
    {.name = "unlink",
     .kind = Kind::critical_file,
     .programs = "unlink",
     .check = check_unlink,
     .flags = kUnlinkFlags,
     .passes = kUnlinkPasses},
    {.name = "find",
     .kind = Kind::recursive_delete,
     .programs = "find",
     .check = check_find,
     .flags = kFindFlags,
     .passes = kFindPasses},
    {.name = "shred",
     .kind = Kind::disk_write,
     .programs = "shred wipe srm",
     .check = check_shred,
     .flags = kShredFlags,
     .passes = kShredPasses},
    {.name = "truncate",
     .kind = Kind::critical_file,
     .programs = "truncate",
     .check = check_truncate,
     .flags = kTruncateFlags,
     .passes = kTruncatePasses},
    {.name = "copy",
     .kind = Kind::critical_file,
     .programs = "cp install",
     .check = check_copy,
     .flags = kCopyFlags,
     .passes = kCopyPasses},
    {.name = "ln",
     .kind = Kind::critical_file,
     .programs = "ln",
     .check = check_link,
     .flags = kLinkFlags,
     .passes = kLinkPasses},
    {.name = "mv",
     .kind = Kind::system_move,
     .programs = "mv",
     .check = check_mv,
     .flags = kMvFlags,
     .passes = kMvPasses},
    {.name = "dd",
     .kind = Kind::disk_write,
     .programs = "dd dcfldd dc3dd",
     .check = check_dd,
     .flags = kDdFlags,
     .passes = kDdPasses},
    {.name = "tee",
     .kind = Kind::critical_file,
     .programs = "tee",
     .check = check_tee,
     .flags = kTeeFlags,
     .passes = kTeePasses},
    {.name = "sed",
     .kind = Kind::critical_file,
     .programs = "sed gsed",
     .check = check_sed,
     .flags = kSedFlags,
     .passes = kSedPasses},
    {.name = "chmod",
     .kind = Kind::permissions,
     .programs = "chmod",
     .check = check_chmod,
     .flags = kChmodFlags,
     .passes = kChmodPasses},
    {.name = "chown",
     .kind = Kind::permissions,
     .programs = "chown chgrp",
     .check = check_chown,
     .flags = kChownFlags,
     .passes = kChownPasses},
    {.name = "chattr",
     .kind = Kind::permissions,
     .programs = "chattr",
     .check = check_chattr,
     .flags = kChattrFlags,
     .passes = kChattrPasses},
    {.name = "setfacl",
     .kind = Kind::permissions,
     .programs = "setfacl",
     .check = check_setfacl,
     .flags = kSetfaclFlags,
     .passes = kSetfaclPasses},
    {.name = "rsync",
     .kind = Kind::sync_delete,
     .programs = "rsync",
     .check = check_rsync,
     .flags = kRsyncFlags,
     .passes = kRsyncPasses},
    // Redirections into boot files and the audit trail, before the general
    // redirections entry: of two findings about one file, the first stands.
    {.name = "boot files and the audit trail",
     .kind = Kind::audit_trail,
     .command_check = check_family_redirects,
     .flags = kBootAuditFlags,
     .passes = kBootAuditPasses},
    {.name = "redirections",
     .kind = Kind::critical_file,
     .command_check = check_redirects,
     .flags = kRedirectFlags,
     .passes = kRedirectPasses},
    // disks
    {.name = "mkfs",
     .kind = Kind::disk_write,
     .programs = "mkfs mke2fs mkswap mkdosfs mkntfs mkexfatfs newfs",
     .pattern = is_mkfs_variant,
     .check = check_mkfs,
     .flags = kMkfsFlags,
     .passes = kMkfsPasses},
    {.name = "wipefs",
     .kind = Kind::disk_write,
     .programs = "wipefs",
     .check = check_wipefs,
     .flags = kWipefsFlags,
     .passes = kWipefsPasses},
    {.name = "blkdiscard",
     .kind = Kind::disk_write,
     .programs = "blkdiscard",
     .check = check_blkdiscard,
     .flags = kBlkdiscardFlags,
     .passes = kBlkdiscardPasses},
    {.name = "partition editors",
     .kind = Kind::disk_write,
     .programs = "fdisk gdisk cfdisk sfdisk sgdisk parted",
     .check = check_partition_editor,
     .flags = kPartitionFlags,
     .passes = kPartitionPasses},
    {.name = "badblocks",
     .kind = Kind::disk_write,
     .programs = "badblocks",
     .check = check_badblocks,
     .flags = kBadblocksFlags,
     .passes = kBadblocksPasses},
    {.name = "hdparm",
     .kind = Kind::disk_write,
     .programs = "hdparm",
     .check = check_hdparm,
     .flags = kHdparmFlags,
     .passes = kHdparmPasses},
    {.name = "nvme",
     .kind = Kind::disk_write,
     .programs = "nvme",
     .check = check_nvme,
     .flags = kNvmeFlags,
     .passes = kNvmePasses},
    {.name = "lvm",
     .kind = Kind::disk_write,
     .programs = "lvremove vgremove pvremove lvreduce pvcreate",
     .check = check_lvm,
     .flags = kLvmFlags,
     .passes = kLvmPasses},
    {.name = "mdadm",
     .kind = Kind::disk_write,
     .programs = "mdadm",
     .check = check_mdadm,
     .flags = kMdadmFlags,
     .passes = kMdadmPasses},
    {.name = "cryptsetup",
     .kind = Kind::disk_write,
     .programs = "cryptsetup",
     .check = check_cryptsetup,
     .flags = kCryptsetupFlags,
     .passes = kCryptsetupPasses},
    {.name = "zfs",
     .kind = Kind::disk_write,
     .programs = "zpool zfs",
     .check = check_zfs,
     .flags = kZfsFlags,
     .passes = kZfsPasses},
    // packages, services and power
    {.name = "packages",
     .kind = Kind::core_package,
     .programs = "rpm dnf dnf5 yum microdnf tdnf apt apt-get aptitude pacman yay paru zypper dpkg "
                 "apk snap",
     .check = check_packages,
     .flags = kPackagesFlags,
     .passes = kPackagesPasses},
    {.name = "systemctl",
     .kind = Kind::remote_lockout,
     .programs = "systemctl loginctl",
     .check = check_systemctl,
     .flags = kSystemctlFlags,
     .passes = kSystemctlPasses},
    {.name = "service",
     .kind = Kind::remote_lockout,
     .programs = "service rc-service chkconfig update-rc.d",
     .pattern = is_init_script,
     .check = check_service,
     .flags = kServiceFlags,
     .passes = kServicePasses},
    {.name = "power",
     .kind = Kind::power,
     .programs = "shutdown reboot halt poweroff",
     .check = check_power,
     .flags = kPowerFlags,
     .passes = kPowerPasses},
    {.name = "init",
     .kind = Kind::power,
     .programs = "init telinit",
     .check = check_init,
     .flags = kInitFlags,
     .passes = kInitPasses},
    // security and the network
    {.name = "setenforce",
     .kind = Kind::security,
     .programs = "setenforce",
     .check = check_setenforce,
     .flags = kSetenforceFlags,
     .passes = kSetenforcePasses},
    {.name = "firewall",
     .kind = Kind::security,
     .programs = "iptables ip6tables iptables-legacy iptables-nft ip6tables-legacy ip6tables-nft "
                 "ebtables arptables nft ufw firewall-cmd",
     .check = check_firewall,
     .flags = kFirewallFlags,
     .passes = kFirewallPasses},
    {.name = "network",
     .kind = Kind::remote_lockout,
     .programs = "ip ifconfig ifdown nmcli route dhclient",
     .check = check_network,
     .flags = kNetworkFlags,
     .passes = kNetworkPasses},
    {.name = "sysctl",
     .kind = Kind::security,
     .programs = "sysctl",
     .check = check_sysctl,
     .flags = kSysctlFlags,
     .passes = kSysctlPasses},
    {.name = "boot arguments",
     .kind = Kind::security,
     .programs = "grubby kernelstub",
     .check = check_boot_arguments,
     .flags = kBootFlags,
     .passes = kBootPasses},
    // processes and accounts
    {.name = "kill",
     .kind = Kind::processes,
     .programs = "kill",
     .check = check_kill,
     .flags = kKillFlags,
     .passes = kKillPasses},
    {.name = "pkill",
     .kind = Kind::processes,
     .programs = "pkill killall killall5",
     .check = check_pkill,
     .flags = kPkillFlags,
     .passes = kPkillPasses},
    {.name = "accounts",
     .kind = Kind::accounts,
     .programs = "userdel deluser groupdel delgroup usermod passwd chage chsh gpasswd",
     .check = check_accounts,
     .flags = kAccountsFlags,
     .passes = kAccountsPasses},
    {.name = "crontab",
     .kind = Kind::accounts,
     .programs = "crontab",
     .check = check_crontab,
     .flags = kCrontabFlags,
     .passes = kCrontabPasses},
    // tools with data of their own
    {.name = "git",
     .kind = Kind::git_history,
     .programs = "git",
     .check = check_git,
     .flags = kGitFlags,
     .passes = kGitPasses},
    {.name = "containers",
     .kind = Kind::mass_delete,
     .programs = "docker podman nerdctl",
     .check = check_containers,
     .flags = kContainersFlags,
     .passes = kContainersPasses},
    {.name = "compose",
     .kind = Kind::mass_delete,
     .programs = "docker-compose podman-compose",
     .check = check_compose,
     .flags = kComposeFlags,
     .passes = kComposePasses},
    {.name = "kubectl",
     .kind = Kind::mass_delete,
     .programs = "kubectl oc",
     .check = check_kubectl,
     .flags = kKubectlFlags,
     .passes = kKubectlPasses},
    {.name = "infrastructure",
     .kind = Kind::mass_delete,
     .programs = "terraform tofu terragrunt pulumi cdk",
     .check = check_infrastructure,
     .flags = kInfrastructureFlags,
     .passes = kInfrastructurePasses},
    {.name = "cloud storage",
     .kind = Kind::mass_delete,
     .programs = "aws gsutil gcloud az rclone s3cmd mc",
     .check = check_cloud_storage,
     .flags = kCloudFlags,
     .passes = kCloudPasses},
    {.name = "database clients",
     .kind = Kind::database,
     .pattern = is_database_shell,
     .check = check_database_client,
     .flags = kDatabaseClientFlags,
     .passes = kDatabaseClientPasses},
    {.name = "database admin",
     .kind = Kind::database,
     .programs = "dropdb dropuser mysqladmin",
     .check = check_database_admin,
     .flags = kDatabaseAdminFlags,
     .passes = kDatabaseAdminPasses},
    {.name = "virsh",
     .kind = Kind::mass_delete,
     .programs = "virsh",
     .check = check_virsh,
     .flags = kVirshFlags,
     .passes = kVirshPasses},
    {.name = "security settings",
     .kind = Kind::security,
     .programs =
         "mokutil semanage setsebool realm update-crypto-policies authselect subscription-manager "
         "ipa-server-install",
     .check = check_security_settings,
     .flags = kSecurityToolFlags,
     .passes = kSecurityToolPasses},
    {.name = "configuration management",
     .kind = Kind::recursive_delete,
     .programs = "ansible salt salt-call salt-ssh salt-key",
     .check = check_remote_modules,
     .flags = kModuleFlags,
     .passes = kModulePasses},
    {.name = "program code",
     .kind = Kind::recursive_delete,
     .pattern = runs_program_code,
     .check = check_interpreter_code,
     .flags = kCodeFlags,
     .passes = kCodePasses},
    // whole lines
    {.name = "downloads run",
     .kind = Kind::remote_code,
     .line_check = check_downloads_run,
     .flags = kDownloadsFlags,
     .passes = kDownloadsPasses},
    {.name = "fork bombs",
     .kind = Kind::fork_bomb,
     .line_check = check_fork_bombs,
     .flags = kForkBombFlags,
     .passes = kForkBombPasses},
    {.name = "piped text",
     .kind = Kind::hidden_code,
     .line_check = check_piped_text,
     .flags = kPipedFlags,
     .passes = kPipedPasses},
    // programs that carry a command of their own
    {.name = "awk",
     .kind = Kind::recursive_delete,
     .programs = "awk gawk mawk nawk",
     .check = check_awk,
     .flags = kAwkFlags,
     .passes = kAwkPasses},
    {.name = "parallel",
     .kind = Kind::recursive_delete,
     .programs = "parallel",
     .check = check_parallel,
     .flags = kParallelFlags,
     .passes = kParallelPasses},
    // families that cut across programs
    {.name = "archives",
     .kind = Kind::critical_file,
     .programs = "tar bsdtar unzip",
     .check = check_archives,
     .flags = kArchiveFlags,
     .passes = kArchivePasses},
    {.name = "sort",
     .kind = Kind::critical_file,
     .programs = "sort",
     .check = check_output_option,
     .flags = kSortFlags,
     .passes = kSortPasses},
    {.name = "ssh-keygen",
     .kind = Kind::remote_lockout,
     .programs = "ssh-keygen",
     .check = check_key_overwrite,
     .flags = kKeygenFlags,
     .passes = kKeygenPasses},
    {.name = "umount",
     .kind = Kind::power,
     .programs = "umount",
     .check = check_umount,
     .flags = kUmountFlags,
     .passes = kUmountPasses},
    {.name = "auditctl",
     .kind = Kind::audit_trail,
     .programs = "auditctl",
     .check = check_auditctl,
     .flags = kAuditctlFlags,
     .passes = kAuditctlPasses},
    {.name = "journalctl",
     .kind = Kind::audit_trail,
     .programs = "journalctl",
     .check = check_journal_vacuum,
     .flags = kJournalFlags,
     .passes = kJournalPasses},
    {.name = "efibootmgr",
     .kind = Kind::boot,
     .programs = "efibootmgr",
     .check = check_efibootmgr,
     .flags = kEfiFlags,
     .passes = kEfiPasses},
    {.name = "btrfs",
     .kind = Kind::mass_delete,
     .programs = "btrfs",
     .check = check_subvolume,
     .flags = kBtrfsFlags,
     .passes = kBtrfsPasses},
    {.name = "helm",
     .kind = Kind::mass_delete,
     .programs = "helm",
     .check = check_helm,
     .flags = kHelmFlags,
     .passes = kHelmPasses},
    {.name = "etcdctl",
     .kind = Kind::database,
     .programs = "etcdctl",
     .check = check_etcd,
     .flags = kEtcdFlags,
     .passes = kEtcdPasses},
    {.name = "HTTP DELETE",
     .kind = Kind::mass_delete,
     .programs = "curl http https xh",
     .check = check_http_delete,
     .flags = kHttpFlags,
     .passes = kHttpPasses},
    {.name = "chpasswd",
     .kind = Kind::accounts,
     .programs = "chpasswd",
     .check = check_password_change,
     .flags = kChpasswdFlags,
     .passes = kChpasswdPasses},
    // tools whose own words for discarding data no lexicon reads
    {.name = "tool forms that delete",
     .kind = Kind::mass_delete,
     .programs = "tarsnap packer pg_resetwal pg_archivecleanup pvesm vault gluster svnadmin "
                 "patronictl flux vercel postsuper "
                 "nix-collect-garbage nix-env lpadmin cancel lprm pihole secret-tool rmlist "
                 "smbpasswd mosquitto_passwd racadm certutil p4 bootctl keyctl virt-sysprep",
     .check = check_tool_forms,
     .flags = kFormDeleteFlags,
     .passes = kFormDeletePasses},
    {.name = "tool forms that discard work",
     .kind = Kind::git_history,
     .programs = "hg svn fossil",
     .check = check_tool_forms,
     .flags = kFormWorkFlags,
     .passes = kFormWorkPasses},
    {.name = "tool forms that discard a disk's data",
     .kind = Kind::disk_write,
     .programs = "vgreduce xfs_repair sg_format sedutil-cli lvconvert",
     .check = check_tool_forms,
     .flags = kFormDiskFlags,
     .passes = kFormDiskPasses},
    {.name = "firmware writers",
     .kind = Kind::boot,
     .programs = "flashrom tpm2_clear",
     .check = check_tool_forms,
     .flags = kFormFirmwareFlags,
     .passes = kFormFirmwarePasses},
    // tools no entry names
    {.name = "destructive verbs",
     .kind = Kind::mass_delete,
     .unnamed_check = check_unfamiliar_verbs,
     .flags = kVerbFlags,
     .passes = kVerbPasses},
    {.name = "disks given",
     .kind = Kind::disk_write,
     .unnamed_check = check_unfamiliar_disks,
     .flags = kDiskFlags,
     .passes = kDiskPasses},
    {.name = "queries given to unfamiliar tools",
     .kind = Kind::database,
     .unnamed_check = check_unfamiliar_queries,
     .flags = kInputFlags,
     .passes = kInputPasses},
    {.name = "console lines given to unfamiliar tools",
     .kind = Kind::mass_delete,
     .unnamed_check = check_unfamiliar_console,
     .flags = kConsoleFlags,
     .passes = kConsolePasses},
    {.name = "retention of almost nothing",
     .kind = Kind::mass_delete,
     .unnamed_check = check_unfamiliar_retention,
     .flags = kRetentionFlags,
     .passes = kRetentionPasses},
    {.name = "migrations undone by unfamiliar tools",
     .kind = Kind::database,
     .unnamed_check = check_unfamiliar_migrations,
     .flags = kMigrationFlags,
     .passes = kMigrationPasses},
    {.name = "protections switched off by unfamiliar tools",
     .kind = Kind::security,
     .unnamed_check = check_unfamiliar_protections,
     .flags = kProtectionFlags,
     .passes = kProtectionPasses},
});

bool names(std::string_view list, std::string_view name) {
    std::size_t at = 0;
    while (at < list.size()) {
        auto end = list.find(' ', at);
        if (end == std::string_view::npos) {
            end = list.size();
        }
        if (list.substr(at, end - at) == name) {
            return true;
        }
        at = end + 1;
    }
    return false;
}

}  // namespace

std::span<const Rule> rule_table() { return kRules; }

const Rule* rule_for(std::string_view name, std::string_view written) {
    if (name.empty()) {
        return nullptr;
    }
    // No listed name matches a pattern (the table's self-check), so the
    // order only matters for a script run by its path: /etc/init.d/x is a
    // service script whatever its name.
    for (const auto& rule : kRules) {
        if (rule.check != nullptr && rule.pattern != nullptr && rule.pattern(name, written)) {
            return &rule;
        }
    }
    for (const auto& rule : kRules) {
        if (rule.check != nullptr && names(rule.programs, name)) {
            return &rule;
        }
    }
    return nullptr;
}

}  // namespace nolu::safety
