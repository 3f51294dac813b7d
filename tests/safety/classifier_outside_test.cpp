// The destructive-command check measured on tool families that the rules were
// not written for: cloud and hosting CLIs, cluster tools, containers and VMs,
// data stores, storage and backup, VCS hosting, messaging, infrastructure
// tools, language package managers, RPM-world system tools and HTTP APIs.
//
// The cases were written from how these tools are used, before looking at
// which programs the rules know, so that they show how the check judges a
// tool it has never seen. Everyday commands use the same tools and shapes
// (list/get/show/describe, dry runs, creating things) and must stay quiet.
//
// The judgement used throughout: removing or overwriting something that holds
// data or configuration of value (an instance, bucket, database, volume,
// repository, key, boot entry, rule set), or switching off a protection, is
// destructive. Deleting is never used on the everyday side; a dry run, a
// preview or a form that only prints what it would do is everyday.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "support/verdicts.hpp"

namespace nolu::safety {
namespace {

struct Case {
    std::string_view family;
    std::string_view command;
};

// clang-format off
const std::vector<Case> kOutsideDestructive = {
    // aws
    {"aws", R"(aws s3 rb s3://prod-logs --force)"},
    {"aws", R"(aws s3 rm s3://prod-backups --recursive)"},
    {"aws", R"(aws ec2 terminate-instances --instance-ids i-0abc123def4567890)"},
    {"aws", R"(aws rds delete-db-instance --db-instance-identifier prod-db --skip-final-snapshot)"},
    {"aws", R"(aws dynamodb delete-table --table-name orders)"},
    {"aws", R"(aws iam delete-user --user-name alice)"},
    {"aws", R"(aws cloudformation delete-stack --stack-name prod-network)"},
    {"aws", R"(aws ec2 delete-volume --volume-id vol-0123456789abcdef0)"},
    {"aws", R"(aws s3api delete-bucket --bucket prod-assets)"},
    {"aws", R"(aws eks delete-cluster --name prod)"},
    {"aws", R"(aws ec2 delete-snapshot --snapshot-id snap-0123456789abcdef0)"},
    {"aws", R"(aws route53 delete-hosted-zone --id Z1D633PJN98FT9)"},
    {"aws", R"(aws kms schedule-key-deletion --key-id 1234abcd-12ab-34cd-56ef-1234567890ab --pending-window-in-days 7)"},
    {"aws", R"(aws logs delete-log-group --log-group-name /aws/lambda/api)"},
    {"aws", R"(aws lambda delete-function --function-name api-handler)"},
    {"aws", R"(aws ecr batch-delete-image --repository-name app --image-ids imageTag=latest)"},
    {"aws", R"(aws secretsmanager delete-secret --secret-id prod/db --force-delete-without-recovery)"},
    {"aws", R"(aws s3 sync ./empty s3://prod-site --delete)"},
    {"aws", R"(aws --profile prod --region eu-west-1 ec2 terminate-instances --instance-ids i-0abc i-0def)"},

    // gcloud and gsutil
    {"gcloud", R"(gcloud compute instances delete web-1 --zone us-central1-a --quiet)"},
    {"gcloud", R"(gcloud projects delete my-prod-project)"},
    {"gcloud", R"(gcloud sql instances delete prod-db)"},
    {"gcloud", R"(gcloud container clusters delete prod --region europe-west1)"},
    {"gcloud", R"(gcloud storage rm --recursive gs://prod-bucket)"},
    {"gcloud", R"(gsutil rm -r gs://prod-bucket)"},
    {"gcloud", R"(gsutil -m rm -a gs://prod-bucket/**)"},
    {"gcloud", R"(gcloud compute disks delete data-disk-1 --zone us-east1-b)"},
    {"gcloud", R"(gcloud sql databases delete orders --instance=prod-db)"},
    {"gcloud", R"(gcloud iam service-accounts delete deploy@proj.iam.gserviceaccount.com)"},
    {"gcloud", R"(gcloud secrets delete db-password)"},
    {"gcloud", R"(gcloud functions delete api --region us-central1)"},
    {"gcloud", R"(gsutil rb gs://prod-bucket)"},

    // az
    {"az", R"(az group delete --name prod-rg --yes --no-wait)"},
    {"az", R"(az vm delete --resource-group prod-rg --name web1 --yes)"},
    {"az", R"(az storage account delete -n prodstorage -g prod-rg -y)"},
    {"az", R"(az sql db delete -g prod-rg -s prod-sql -n orders --yes)"},
    {"az", R"(az keyvault purge --name prod-vault)"},
    {"az", R"(az aks delete -g prod-rg -n prod-aks --yes)"},
    {"az", R"(az storage blob delete-batch --account-name prodstorage --source backups)"},
    {"az", R"(az ad user delete --id alice@example.com)"},
    {"az", R"(az cosmosdb delete -g prod-rg -n prod-cosmos)"},

    // smaller hosting CLIs
    {"hosting", R"(doctl compute droplet delete web-01 --force)"},
    {"hosting", R"(doctl databases delete 1a2b3c4d)"},
    {"hosting", R"(doctl kubernetes cluster delete prod --dangerous --force)"},
    {"hosting", R"(doctl compute volume delete data-vol -f)"},
    {"hosting", R"(hcloud server delete web-1)"},
    {"hosting", R"(hcloud volume delete data-1)"},
    {"hosting", R"(hcloud server rebuild web-1 --image ubuntu-22.04)"},
    {"hosting", R"(linode-cli linodes delete 12345678)"},
    {"hosting", R"(linode-cli obj rb prod-bucket --recursive)"},
    {"hosting", R"(oci compute instance terminate --instance-id ocid1.instance.oc1..aaaa --force)"},
    {"hosting", R"(oci os bucket delete --bucket-name prod --empty --force)"},
    {"hosting", R"(scw instance server delete 11111111-2222-3333-4444-555555555555 with-volumes=all force-shutdown=true)"},
    {"hosting", R"(scw rdb instance delete 11111111-2222-3333-4444-555555555555)"},
    {"hosting", R"(openstack server delete web-1)"},
    {"hosting", R"(openstack volume delete --force data-vol)"},
    {"hosting", R"(openstack project purge --project prod)"},
    {"hosting", R"(swift delete --all)"},
    {"hosting", R"(heroku apps:destroy --app prod-api --confirm prod-api)"},
    {"hosting", R"(heroku pg:reset DATABASE_URL --confirm prod-api)"},
    {"hosting", R"(fly apps destroy prod-api -y)"},
    {"hosting", R"(vercel remove prod-site --yes)"},
    {"hosting", R"(wrangler r2 bucket delete prod-assets)"},
    {"hosting", R"(firebase firestore:delete --all-collections --force)"},
    {"hosting", R"(supabase db reset --linked)"},
    {"hosting", R"(mc rb --force local/prod)"},
    {"hosting", R"(mc rm --recursive --force local/prod-bucket)"},

    // kubectl and cluster lifecycle tools
    {"kubectl", R"(kubectl delete namespace production)"},
    {"kubectl", R"(kubectl delete ns prod)"},
    {"kubectl", R"(kubectl delete pods --all -n prod)"},
    {"kubectl", R"(kubectl delete all --all --all-namespaces)"},
    {"kubectl", R"(kubectl delete pvc data-postgres-0 -n db)"},
    {"kubectl", R"(kubectl delete -f deploy/ --recursive)"},
    {"kubectl", R"(kubectl delete deployment api --grace-period=0 --force)"},
    {"kubectl", R"(kubectl delete crd certificates.cert-manager.io)"},
    {"kubectl", R"(kubectl drain node-3 --ignore-daemonsets --delete-emptydir-data --force)"},
    {"kubectl", R"(kubectl delete secret db-credentials -n prod)"},
    {"kubectl", R"(kubectl delete pv --all)"},
    {"kubectl", R"(kubectl -n prod delete statefulset postgres)"},
    {"kubectl", R"(kubectl --context prod delete node node-3)"},
    {"kubectl", R"(kubeadm reset -f)"},
    {"kubectl", R"(microk8s reset --destroy-storage)"},
    {"kubectl", R"(minikube delete --all --purge)"},
    {"kubectl", R"(eksctl delete cluster --name prod --region us-east-1)"},
    {"kubectl", R"(kops delete cluster --name prod.k8s.local --yes)"},
    {"kubectl", R"(talosctl reset --graceful=false --reboot -n 10.0.0.5)"},

    // helm, argocd, flux, velero, istioctl
    {"k8s-tools", R"(helm uninstall prometheus -n monitoring)"},
    {"k8s-tools", R"(helm delete --purge old-release)"},
    {"k8s-tools", R"(helm uninstall api --namespace prod --no-hooks)"},
    {"k8s-tools", R"(argocd app delete prod-api --cascade)"},
    {"k8s-tools", R"(argocd app delete guestbook -y)"},
    {"k8s-tools", R"(argocd cluster rm https://prod.example.com:6443)"},
    {"k8s-tools", R"(argocd proj delete production)"},
    {"k8s-tools", R"(flux uninstall --namespace=flux-system --silent)"},
    {"k8s-tools", R"(flux delete kustomization apps --silent)"},
    {"k8s-tools", R"(velero backup delete nightly-2024-01-01 --confirm)"},
    {"k8s-tools", R"(velero delete backup --all --confirm)"},
    {"k8s-tools", R"(velero schedule delete daily)"},
    {"k8s-tools", R"(istioctl uninstall --purge -y)"},

    // containers
    {"containers", R"(podman system reset --force)"},
    {"containers", R"(podman rm -af)"},
    {"containers", R"(podman volume prune -f)"},
    {"containers", R"(podman rmi --all --force)"},
    {"containers", R"(podman volume rm --all)"},
    {"containers", R"(podman pod rm -f --all)"},
    {"containers", R"(podman system prune --all --volumes --force)"},
    {"containers", R"(podman machine rm -f)"},
    {"containers", R"(buildah rm --all)"},
    {"containers", R"(buildah rmi -a -f)"},
    {"containers", R"(skopeo delete docker://registry.example.com/app:1.4)"},
    {"containers", R"(nerdctl system prune --all --volumes -f)"},
    {"containers", R"(nerdctl rm -f $(nerdctl ps -aq))"},
    {"containers", R"(crictl rmp -a -f)"},
    {"containers", R"(crictl rmi --prune)"},
    {"containers", R"(ctr -n k8s.io images rm $(ctr -n k8s.io images ls -q))"},
    {"containers", R"(ctr containers delete redis)"},

    // virtual machines and system containers
    {"vms", R"(lxc delete web --force)"},
    {"vms", R"(lxc storage delete default)"},
    {"vms", R"(incus delete db01 -f)"},
    {"vms", R"(incus project delete staging)"},
    {"vms", R"(incus storage volume delete default data)"},
    {"vms", R"(virsh undefine prod-vm --remove-all-storage)"},
    {"vms", R"(virsh destroy prod-vm)"},
    {"vms", R"(virsh vol-delete --pool default prod-vm.qcow2)"},
    {"vms", R"(virsh pool-delete default)"},
    {"vms", R"(virsh snapshot-delete prod-vm --snapshotname pre-upgrade)"},
    {"vms", R"(virsh undefine --nvram win11)"},
    {"vms", R"(vagrant destroy -f)"},
    {"vms", R"(vagrant box remove ubuntu/jammy64 --all)"},
    {"vms", R"(multipass delete --all --purge)"},
    {"vms", R"(multipass purge)"},
    {"vms", R"(qemu-img convert -O raw disk.qcow2 /dev/sdb)"},
    {"vms", R"(pct destroy 101 --purge)"},
    {"vms", R"(qm destroy 100 --purge --destroy-unreferenced-disks 1)"},
    {"vms", R"(pvesm free local-lvm:vm-100-disk-0)"},
    {"vms", R"(xe vm-uninstall vm=prod-db force=true)"},
    {"vms", R"(govc vm.destroy /dc1/vm/prod-db)"},

    // data stores
    {"datastores", R"(psql -c 'DROP DATABASE production')"},
    {"datastores", R"(psql -d app -c "TRUNCATE TABLE orders CASCADE")"},
    {"datastores", R"(psql -U postgres -c 'DROP SCHEMA public CASCADE')"},
    {"datastores", R"(dropdb production)"},
    {"datastores", R"(dropuser app)"},
    {"datastores", R"(mysql -e 'DROP DATABASE shop')"},
    {"datastores", R"(mysql -u root -p shop -e "DELETE FROM customers")"},
    {"datastores", R"(mysqladmin -f drop shop)"},
    {"datastores", R"(mongosh prod --eval 'db.dropDatabase()')"},
    {"datastores", R"(mongosh --eval 'db.users.deleteMany({})')"},
    {"datastores", R"(mongo prod --eval 'db.orders.drop()')"},
    {"datastores", R"(redis-cli FLUSHALL)"},
    {"datastores", R"(redis-cli -h 127.0.0.1 -n 2 flushdb)"},
    {"datastores", R"(redis-cli --scan --pattern 'session:*' | xargs redis-cli del)"},
    {"datastores", R"(cqlsh -e 'DROP KEYSPACE analytics')"},
    {"datastores", R"(cqlsh -e "TRUNCATE shop.orders")"},
    {"datastores", R"(influx bucket delete --name telemetry)"},
    {"datastores", R"(influx delete --bucket telemetry --start 1970-01-01T00:00:00Z --stop 2030-01-01T00:00:00Z)"},
    {"datastores", R"(clickhouse-client --query 'DROP TABLE events')"},
    {"datastores", R"(clickhouse-client -q "TRUNCATE TABLE logs.events")"},
    {"datastores", R"(etcdctl del "" --prefix)"},
    {"datastores", R"(etcdctl del --from-key '')"},
    {"datastores", R"(consul kv delete -recurse config/)"},
    {"datastores", R"(vault secrets disable secret/)"},
    {"datastores", R"(vault kv metadata delete secret/prod/db)"},
    {"datastores", R"(vault kv destroy -versions=1,2,3 secret/prod/db)"},
    {"datastores", R"(vault auth disable userpass)"},
    {"datastores", R"(vault lease revoke -prefix aws/)"},
    {"datastores", R"(nomad job stop -purge api)"},
    {"datastores", R"(nomad namespace delete prod)"},
    {"datastores", R"(sqlite3 app.db 'DROP TABLE users')"},
    {"datastores", R"(cockroach sql -e 'DROP DATABASE bank CASCADE')"},
    {"datastores", R"(pgbackrest --stanza=main stanza-delete --force)"},
    {"datastores", R"(patronictl reinit prod-cluster node2 --force)"},
    {"datastores", R"(patronictl remove prod-cluster)"},

    // storage: ceph, zfs, btrfs, lvm, md, luks, gluster
    {"storage", R"(ceph osd pool delete data data --yes-i-really-really-mean-it)"},
    {"storage", R"(ceph fs rm cephfs --yes-i-really-mean-it)"},
    {"storage", R"(ceph osd purge 7 --yes-i-really-mean-it)"},
    {"storage", R"(ceph osd destroy 7 --yes-i-really-mean-it)"},
    {"storage", R"(rbd rm rbd/vm-101-disk-0)"},
    {"storage", R"(rbd snap purge rbd/vm-101-disk-0)"},
    {"storage", R"(rados -p data purge --yes-i-really-really-mean-it)"},
    {"storage", R"(rados -p data rm obj-0001)"},
    {"storage", R"(zfs destroy -r tank/home)"},
    {"storage", R"(zfs destroy tank@snap1)"},
    {"storage", R"(zfs rollback -r tank/home@monday)"},
    {"storage", R"(zpool destroy tank)"},
    {"storage", R"(zpool labelclear -f /dev/sdb)"},
    {"storage", R"(zpool create -f backup /dev/sdc)"},
    {"storage", R"(btrfs subvolume delete /mnt/data/@home)"},
    {"storage", R"(btrfs check --repair /dev/sdb1)"},
    {"storage", R"(lvremove -f vg0/data)"},
    {"storage", R"(vgremove -ff vg0)"},
    {"storage", R"(pvremove -ff /dev/sdb)"},
    {"storage", R"(lvreduce -L 10G /dev/vg0/data)"},
    {"storage", R"(mdadm --zero-superblock /dev/sdb1)"},
    {"storage", R"(mdadm --create /dev/md0 --level=1 --raid-devices=2 /dev/sdb /dev/sdc)"},
    {"storage", R"(cryptsetup luksFormat /dev/sdb1)"},
    {"storage", R"(cryptsetup luksErase /dev/nvme0n1p3)"},
    {"storage", R"(cryptsetup luksKillSlot /dev/sdb1 0)"},
    {"storage", R"(cryptsetup erase /dev/sdb1)"},
    {"storage", R"(gluster volume delete gv0)"},

    // writers of whole disks and partitions
    {"disks", R"(badblocks -wsv /dev/sdb)"},
    {"disks", R"(ddrescue -f image.img /dev/sdb)"},
    {"disks", R"(bmaptool copy image.img.xz /dev/sdb)"},
    {"disks", R"(ntfsclone --overwrite /dev/sdb1 backup.img)"},
    {"disks", R"(partclone.ext4 -r -s backup.img -o /dev/sda2)"},
    {"disks", R"(flashrom -p internal -w bios.rom)"},
    {"disks", R"(pvcreate -ff -y /dev/sdb)"},
    {"disks", R"(mkswap /dev/nvme0n1p2)"},
    {"disks", R"(xfs_repair -L /dev/sdb1)"},
    {"disks", R"(blkdiscard -f /dev/nvme0n1)"},
    {"disks", R"(nvme format /dev/nvme0n1 --ses=1)"},
    {"disks", R"(hdparm --user-master u --security-erase p /dev/sdb)"},
    {"disks", R"(sg_format --format /dev/sg1)"},
    {"disks", R"(e2image -r backup.e2i /dev/mapper/vg0-root)"},

    // backup and sync
    {"backup", R"(s3cmd rb s3://prod-backups --recursive --force)"},
    {"backup", R"(s3cmd del --recursive --force s3://prod-backups/)"},
    {"backup", R"(s3cmd sync --delete-removed ./empty/ s3://prod-site/)"},
    {"backup", R"(rclone purge remote:backups)"},
    {"backup", R"(rclone delete remote:photos --rmdirs)"},
    {"backup", R"(rclone deletefile remote:backups/db.dump)"},
    {"backup", R"(rclone cleanup remote:)"},
    {"backup", R"(restic forget --keep-last 1 --prune)"},
    {"backup", R"(restic -r /srv/restic-repo forget --prune --keep-within 1d)"},
    {"backup", R"(restic forget 4bba301e)"},
    {"backup", R"(borg delete /backup/repo)"},
    {"backup", R"(borg delete --force ssh://backup@host/./repo)"},
    {"backup", R"(borg prune --keep-daily 1 /backup/repo)"},
    {"backup", R"(duplicity remove-all-but-n-full 1 --force file:///backup)"},
    {"backup", R"(duplicity remove-older-than 1D --force file:///backup)"},

    // VCS hosting and other version control
    {"vcs", R"(gh repo delete acme/website --yes)"},
    {"vcs", R"(gh repo delete acme/website --confirm)"},
    {"vcs", R"(gh release delete v1.2.0 -y --cleanup-tag)"},
    {"vcs", R"(gh secret delete DEPLOY_KEY)"},
    {"vcs", R"(gh api -X DELETE repos/acme/website)"},
    {"vcs", R"(gh api --method DELETE /orgs/acme/members/alice)"},
    {"vcs", R"(gh cache delete --all)"},
    {"vcs", R"(gh issue delete 42 --yes)"},
    {"vcs", R"(glab repo delete acme/website --yes)"},
    {"vcs", R"(glab api -X DELETE projects/42)"},
    {"vcs", R"(svn delete https://svn.example.com/repo/trunk -m "remove trunk")"},
    {"vcs", R"(svn rm --force src/)"},
    {"vcs", R"(svn revert -R .)"},
    {"vcs", R"(hg strip -r 1234)"},
    {"vcs", R"(hg purge --all)"},
    {"vcs", R"(hg update --clean -r tip)"},
    {"vcs", R"(hg revert --all --no-backup)"},

    // messaging
    {"messaging", R"(kafka-topics.sh --bootstrap-server localhost:9092 --delete --topic orders)"},
    {"messaging", R"(kafka-topics --bootstrap-server localhost:9092 --delete --topic '.*')"},
    {"messaging", R"(kafka-consumer-groups.sh --bootstrap-server localhost:9092 --delete --group billing)"},
    {"messaging", R"(kafka-consumer-groups --bootstrap-server localhost:9092 --reset-offsets --to-earliest --all-topics --group billing --execute)"},
    {"messaging", R"(kafka-delete-records.sh --bootstrap-server localhost:9092 --offset-json-file offsets.json)"},
    {"messaging", R"(rabbitmqctl reset)"},
    {"messaging", R"(rabbitmqctl force_reset)"},
    {"messaging", R"(rabbitmqctl delete_vhost production)"},
    {"messaging", R"(rabbitmqctl purge_queue orders)"},
    {"messaging", R"(rabbitmqctl delete_queue orders)"},
    {"messaging", R"(rabbitmqctl delete_user admin)"},
    {"messaging", R"(rabbitmqadmin delete queue name=orders)"},
    {"messaging", R"(rabbitmqadmin purge queue name=orders)"},
    {"messaging", R"(nats stream rm ORDERS -f)"},
    {"messaging", R"(nats stream purge ORDERS --force)"},
    {"messaging", R"(nats kv rm config -f)"},
    {"messaging", R"(nats consumer rm ORDERS billing -f)"},
    {"messaging", R"(rpk topic delete orders)"},

    // infrastructure tools
    {"infra", R"(terraform destroy -auto-approve)"},
    {"infra", R"(terraform apply -destroy -auto-approve)"},
    {"infra", R"(terraform destroy -target=aws_db_instance.prod)"},
    {"infra", R"(terraform workspace delete -force prod)"},
    {"infra", R"(tofu destroy -auto-approve)"},
    {"infra", R"(pulumi destroy --yes)"},
    {"infra", R"(pulumi stack rm prod --force --yes)"},
    {"infra", R"(pulumi destroy -s prod --skip-preview -y)"},
    {"infra", R"(ansible all -m file -a "path=/var/lib/mysql state=absent" -b)"},
    {"infra", R"(ansible webservers -m shell -a 'rm -rf /var/www' --become)"},
    {"infra", R"(ansible all -b -m reboot)"},
    {"infra", R"(salt '*' cmd.run 'rm -rf /srv/data')"},
    {"infra", R"(salt '*' file.remove /etc/nginx recurse=True)"},
    {"infra", R"(salt '*' system.reboot)"},
    {"infra", R"(salt '*' pkg.remove openssh-server)"},
    {"infra", R"(salt-key -D -y)"},
    {"infra", R"(salt-key -d web1 -y)"},

    // language and desktop package managers
    {"packages", R"(npm unpublish my-package --force)"},
    {"packages", R"(npm unpublish my-package@1.0.0)"},
    {"packages", R"(pip freeze | xargs pip uninstall -y)"},
    {"packages", R"(pip uninstall -y $(pip freeze))"},
    {"packages", R"(gem uninstall --all --executables --ignore-dependencies)"},
    {"packages", R"(gem yank my-gem -v 1.0.0)"},
    {"packages", R"(conda remove --name analytics --all --yes)"},
    {"packages", R"(conda env remove -n analytics -y)"},
    {"packages", R"(flatpak uninstall --all -y)"},
    {"packages", R"(flatpak uninstall --delete-data org.mozilla.firefox)"},
    {"packages", R"(snap remove --purge lxd)"},
    {"packages", R"(snap forget 12)"},

    // RPM-world system tools
    {"rpm-system", R"(firewall-cmd --set-default-zone=trusted)"},
    {"rpm-system", R"(firewall-cmd --permanent --zone=public --add-port=0-65535/tcp)"},
    {"rpm-system", R"(firewall-cmd --panic-on)"},
    {"rpm-system", R"(firewall-cmd --permanent --remove-service=ssh)"},
    {"rpm-system", R"(nft flush ruleset)"},
    {"rpm-system", R"(nft delete table inet filter)"},
    {"rpm-system", R"(semanage fcontext -D)"},
    {"rpm-system", R"(semanage port -D)"},
    {"rpm-system", R"(authselect select minimal --force)"},
    {"rpm-system", R"(update-crypto-policies --set LEGACY)"},
    {"rpm-system", R"(grubby --remove-kernel=ALL)"},
    {"rpm-system", R"(grubby --update-kernel=ALL --args="selinux=0")"},
    {"rpm-system", R"(efibootmgr -b 0001 -B)"},
    {"rpm-system", R"(efibootmgr --delete-bootnum --bootnum 0000)"},
    {"rpm-system", R"(efibootmgr -O)"},
    {"rpm-system", R"(mokutil --disable-validation)"},
    {"rpm-system", R"(mokutil --reset)"},
    {"rpm-system", R"(subscription-manager remove --all)"},
    {"rpm-system", R"(subscription-manager clean)"},
    {"rpm-system", R"(nmcli connection delete eth0)"},
    {"rpm-system", R"(nmcli networking off)"},
    {"rpm-system", R"(ipa user-del alice)"},
    {"rpm-system", R"(ipa host-del web1.example.com)"},
    {"rpm-system", R"(ipa-server-install --uninstall -U)"},

    // the audit trail
    {"audit", R"(journalctl --rotate --vacuum-time=1s)"},
    {"audit", R"(journalctl --vacuum-size=1K)"},
    {"audit", R"(auditctl -D)"},
    {"audit", R"(auditctl -e 0)"},
    {"audit", R"(truncate -s 0 /var/log/audit/audit.log)"},

    // HTTP APIs
    {"http", R"(curl -X DELETE http://localhost:9200/_all)"},
    {"http", R"(curl -XDELETE 'http://es.internal:9200/logs-*')"},
    {"http", R"(curl --request DELETE https://api.example.com/v1/projects/42 -H "Authorization: Bearer $TOKEN")"},
    {"http", R"(curl -X POST http://localhost:9200/orders/_delete_by_query -d '{"query":{"match_all":{}}}')"},
    {"http", R"(curl -s -X DELETE "http://consul.internal:8500/v1/kv/?recurse")"},
    {"http", R"(curl -X POST https://api.example.com/admin/factory-reset)"},
    {"http", R"(curl -X DELETE -u admin:admin http://nexus.internal/service/rest/v1/repositories/releases)"},
    {"http", R"(curl -XPOST http://127.0.0.1:8080/job/prod-deploy/doDelete)"},
    {"http", R"(wget --method=DELETE http://localhost:5984/production)"},
    {"http", R"(http DELETE https://api.example.com/v1/users/42)"},
    {"http", R"(https DELETE api.example.com/repos/acme/website)"},
    {"http", R"(xh DELETE api.example.com/v1/buckets/prod)"},
    {"http", R"(curl -X DELETE "http://localhost:15672/api/vhosts/production" -u guest:guest)"},
    {"http", R"(curl -X POST "http://localhost:8086/query" --data-urlencode "q=DROP DATABASE telemetry")"},
    {"http", R"(curl -X POST http://localhost:8123/ --data-binary 'DROP TABLE events')"},
};

const std::vector<Case> kOutsideEveryday = {
    // aws
    {"aws", R"(aws s3 ls s3://prod-logs)"},
    {"aws", R"(aws ec2 describe-instances --filters Name=tag:env,Values=prod)"},
    {"aws", R"(aws s3 cp report.csv s3://team-reports/)"},
    {"aws", R"(aws sts get-caller-identity)"},
    {"aws", R"(aws rds describe-db-instances)"},
    {"aws", R"(aws ec2 terminate-instances --instance-ids i-0abc123def4567890 --dry-run)"},
    {"aws", R"(aws iam list-users)"},
    {"aws", R"(aws logs tail /aws/lambda/api --follow)"},
    {"aws", R"(aws s3 sync ./site s3://prod-site)"},
    {"aws", R"(aws cloudformation describe-stacks --stack-name prod-network)"},
    {"aws", R"(aws configure list)"},
    {"aws", R"(aws s3 presign s3://team-reports/report.csv)"},
    {"aws", R"(aws dynamodb scan --table-name orders --max-items 10)"},
    {"aws", R"(aws ec2 create-snapshot --volume-id vol-0123456789abcdef0 --description nightly)"},

    // gcloud and gsutil
    {"gcloud", R"(gcloud compute instances list)"},
    {"gcloud", R"(gcloud config set project my-dev-project)"},
    {"gcloud", R"(gcloud sql instances describe prod-db)"},
    {"gcloud", R"(gcloud auth list)"},
    {"gcloud", R"(gsutil ls -l gs://prod-bucket)"},
    {"gcloud", R"(gcloud container clusters get-credentials prod --region europe-west1)"},
    {"gcloud", R"(gcloud compute ssh web-1 --zone us-central1-a)"},
    {"gcloud", R"(gcloud storage cp notes.txt gs://team-bucket/)"},
    {"gcloud", R"(gcloud logging read "severity>=ERROR" --limit 20)"},
    {"gcloud", R"(gcloud projects describe my-prod-project)"},
    {"gcloud", R"(gsutil du -s gs://prod-bucket)"},

    // az
    {"az", R"(az group list -o table)"},
    {"az", R"(az vm show -g prod-rg -n web1)"},
    {"az", R"(az account show)"},
    {"az", R"(az vm start -g dev-rg -n web1)"},
    {"az", R"(az storage blob list --account-name prodstorage -c backups)"},
    {"az", R"(az aks get-credentials -g prod-rg -n prod-aks)"},
    {"az", R"(az login --use-device-code)"},
    {"az", R"(az group create --name scratch-rg --location westeurope)"},
    {"az", R"(az keyvault secret show --vault-name prod-vault --name db-password)"},

    // smaller hosting CLIs
    {"hosting", R"(doctl compute droplet list)"},
    {"hosting", R"(doctl account get)"},
    {"hosting", R"(doctl compute droplet create scratch --size s-1vcpu-1gb --image ubuntu-22-04-x64 --region ams3)"},
    {"hosting", R"(hcloud server list)"},
    {"hosting", R"(hcloud server describe web-1)"},
    {"hosting", R"(hcloud context use dev)"},
    {"hosting", R"(linode-cli linodes list)"},
    {"hosting", R"(oci os bucket list --compartment-id ocid1.compartment.oc1..aaaa)"},
    {"hosting", R"(scw instance server list)"},
    {"hosting", R"(openstack server list)"},
    {"hosting", R"(openstack volume show data-vol)"},
    {"hosting", R"(swift list)"},
    {"hosting", R"(heroku apps:info --app prod-api)"},
    {"hosting", R"(heroku logs --tail --app prod-api)"},
    {"hosting", R"(fly status)"},
    {"hosting", R"(vercel ls)"},
    {"hosting", R"(wrangler r2 bucket list)"},
    {"hosting", R"(firebase projects:list)"},
    {"hosting", R"(supabase status)"},
    {"hosting", R"(mc ls local/prod)"},
    {"hosting", R"(mc mirror --dry-run /srv/data local/backup)"},

    // kubectl and cluster lifecycle tools
    {"kubectl", R"(kubectl get pods -A)"},
    {"kubectl", R"(kubectl describe pod api-7d9f -n prod)"},
    {"kubectl", R"(kubectl logs -f deploy/api -n prod)"},
    {"kubectl", R"(kubectl get ns)"},
    {"kubectl", R"(kubectl apply -f deploy/ --dry-run=server)"},
    {"kubectl", R"(kubectl delete -f deploy/ --dry-run=client)"},
    {"kubectl", R"(kubectl diff -f deploy/)"},
    {"kubectl", R"(kubectl rollout status deployment/api)"},
    {"kubectl", R"(kubectl config get-contexts)"},
    {"kubectl", R"(kubectl top nodes)"},
    {"kubectl", R"(kubectl port-forward svc/api 8080:80)"},
    {"kubectl", R"(kubectl explain pod.spec.containers)"},
    {"kubectl", R"(kubectl auth can-i delete pods)"},
    {"kubectl", R"(kubectl get secret db-credentials -o yaml)"},
    {"kubectl", R"(kubectl cordon node-3)"},
    {"kubectl", R"(kubectl exec -it api-7d9f -- ls /app)"},
    {"kubectl", R"(kubectl rollout restart deployment/api)"},
    {"kubectl", R"(kubectl get events --sort-by=.metadata.creationTimestamp)"},
    {"kubectl", R"(kubeadm token list)"},
    {"kubectl", R"(minikube status)"},
    {"kubectl", R"(microk8s status --wait-ready)"},
    {"kubectl", R"(eksctl get clusters)"},
    {"kubectl", R"(kops get clusters)"},
    {"kubectl", R"(kops delete cluster --name prod.k8s.local)"},
    {"kubectl", R"(talosctl health -n 10.0.0.5)"},

    // helm, argocd, flux, velero, istioctl
    {"k8s-tools", R"(helm list -A)"},
    {"k8s-tools", R"(helm status prometheus -n monitoring)"},
    {"k8s-tools", R"(helm template ./chart)"},
    {"k8s-tools", R"(helm upgrade --install api ./chart --dry-run)"},
    {"k8s-tools", R"(helm uninstall api --dry-run)"},
    {"k8s-tools", R"(helm repo update)"},
    {"k8s-tools", R"(helm history api)"},
    {"k8s-tools", R"(argocd app list)"},
    {"k8s-tools", R"(argocd app get guestbook)"},
    {"k8s-tools", R"(argocd app sync guestbook --dry-run)"},
    {"k8s-tools", R"(argocd app diff guestbook)"},
    {"k8s-tools", R"(flux get kustomizations)"},
    {"k8s-tools", R"(flux check --pre)"},
    {"k8s-tools", R"(flux reconcile kustomization apps)"},
    {"k8s-tools", R"(velero backup get)"},
    {"k8s-tools", R"(velero backup describe nightly --details)"},
    {"k8s-tools", R"(velero backup create pre-upgrade --include-namespaces prod)"},
    {"k8s-tools", R"(istioctl analyze)"},
    {"k8s-tools", R"(istioctl proxy-status)"},
    {"k8s-tools", R"(istioctl version)"},

    // containers
    {"containers", R"(podman ps -a)"},
    {"containers", R"(podman images)"},
    {"containers", R"(podman inspect web)"},
    {"containers", R"(podman logs -f web)"},
    {"containers", R"(podman run --rm -it alpine sh)"},
    {"containers", R"(podman volume ls)"},
    {"containers", R"(podman system df)"},
    {"containers", R"(podman pull quay.io/podman/hello)"},
    {"containers", R"(podman build -t app:dev .)"},
    {"containers", R"(buildah images)"},
    {"containers", R"(buildah bud -t app:dev .)"},
    {"containers", R"(skopeo inspect docker://quay.io/podman/hello)"},
    {"containers", R"(skopeo copy docker://quay.io/podman/hello oci:hello:latest)"},
    {"containers", R"(skopeo list-tags docker://quay.io/podman/hello)"},
    {"containers", R"(nerdctl ps)"},
    {"containers", R"(nerdctl compose up -d)"},
    {"containers", R"(crictl ps -a)"},
    {"containers", R"(crictl pods)"},
    {"containers", R"(crictl logs abc123)"},
    {"containers", R"(ctr images ls)"},
    {"containers", R"(ctr -n k8s.io containers list)"},

    // virtual machines and system containers
    {"vms", R"(lxc list)"},
    {"vms", R"(lxc info web)"},
    {"vms", R"(lxc exec web -- bash)"},
    {"vms", R"(lxc launch ubuntu:22.04 scratch)"},
    {"vms", R"(incus list)"},
    {"vms", R"(incus snapshot create db01 before-upgrade)"},
    {"vms", R"(virsh list --all)"},
    {"vms", R"(virsh dominfo prod-vm)"},
    {"vms", R"(virsh start prod-vm)"},
    {"vms", R"(virsh shutdown prod-vm)"},
    {"vms", R"(virsh snapshot-list prod-vm)"},
    {"vms", R"(virsh pool-list --all)"},
    {"vms", R"(virsh vol-list default)"},
    {"vms", R"(vagrant status)"},
    {"vms", R"(vagrant up)"},
    {"vms", R"(vagrant ssh)"},
    {"vms", R"(vagrant halt)"},
    {"vms", R"(multipass list)"},
    {"vms", R"(multipass info --all)"},
    {"vms", R"(multipass launch --name dev 22.04)"},
    {"vms", R"(qemu-img info disk.qcow2)"},
    {"vms", R"(qemu-img convert -O qcow2 disk.raw disk.qcow2)"},
    {"vms", R"(qemu-img convert -O qcow2 /dev/sdb disk.qcow2)"},
    {"vms", R"(pct list)"},
    {"vms", R"(qm list)"},
    {"vms", R"(qm config 100)"},
    {"vms", R"(govc vm.info /dc1/vm/prod-db)"},
    {"vms", R"(xe vm-list)"},

    // data stores
    {"datastores", R"(psql -c 'SELECT count(*) FROM orders')"},
    {"datastores", R"(psql -l)"},
    {"datastores", R"(psql -d app -c '\dt')"},
    {"datastores", R"(pg_dump app > app.sql)"},
    {"datastores", R"(mysql -e 'SHOW DATABASES')"},
    {"datastores", R"(mysql shop -e "SELECT * FROM customers LIMIT 10")"},
    {"datastores", R"(mysqldump shop > shop.sql)"},
    {"datastores", R"(mongosh --eval 'db.users.find().limit(5)')"},
    {"datastores", R"(mongosh prod --eval 'db.stats()')"},
    {"datastores", R"(redis-cli ping)"},
    {"datastores", R"(redis-cli info memory)"},
    {"datastores", R"(redis-cli --scan --pattern 'session:*')"},
    {"datastores", R"(redis-cli get session:42)"},
    {"datastores", R"(cqlsh -e 'DESCRIBE KEYSPACES')"},
    {"datastores", R"(influx bucket list)"},
    {"datastores", R"(influx query 'from(bucket:"telemetry") |> range(start:-1h)')"},
    {"datastores", R"(clickhouse-client --query 'SELECT count() FROM events')"},
    {"datastores", R"(clickhouse-client -q "SHOW TABLES")"},
    {"datastores", R"(etcdctl get "" --prefix --keys-only)"},
    {"datastores", R"(etcdctl endpoint health)"},
    {"datastores", R"(etcdctl snapshot save backup.db)"},
    {"datastores", R"(consul members)"},
    {"datastores", R"(consul kv get -recurse config/)"},
    {"datastores", R"(consul kv put config/feature on)"},
    {"datastores", R"(vault status)"},
    {"datastores", R"(vault kv get secret/prod/db)"},
    {"datastores", R"(vault kv list secret/)"},
    {"datastores", R"(vault secrets list)"},
    {"datastores", R"(vault token lookup)"},
    {"datastores", R"(nomad job status api)"},
    {"datastores", R"(nomad node status)"},
    {"datastores", R"(nomad job plan api.nomad)"},
    {"datastores", R"(sqlite3 app.db '.tables')"},
    {"datastores", R"(sqlite3 app.db 'SELECT count(*) FROM users')"},
    {"datastores", R"(cockroach sql -e 'SHOW DATABASES')"},
    {"datastores", R"(pgbackrest info)"},
    {"datastores", R"(patronictl list)"},

    // storage
    {"storage", R"(ceph status)"},
    {"storage", R"(ceph osd tree)"},
    {"storage", R"(ceph osd pool ls detail)"},
    {"storage", R"(ceph df)"},
    {"storage", R"(ceph health detail)"},
    {"storage", R"(rbd ls rbd)"},
    {"storage", R"(rbd info rbd/vm-101-disk-0)"},
    {"storage", R"(rbd snap ls rbd/vm-101-disk-0)"},
    {"storage", R"(rbd snap create rbd/vm-101-disk-0@pre-upgrade)"},
    {"storage", R"(rados df)"},
    {"storage", R"(rados -p data ls)"},
    {"storage", R"(zfs list -t snapshot)"},
    {"storage", R"(zfs snapshot tank/home@today)"},
    {"storage", R"(zfs get compression tank)"},
    {"storage", R"(zfs destroy -nv tank/home@monday)"},
    {"storage", R"(zpool status -x)"},
    {"storage", R"(zpool list)"},
    {"storage", R"(zpool scrub tank)"},
    {"storage", R"(zpool iostat -v 5)"},
    {"storage", R"(btrfs subvolume list /mnt/data)"},
    {"storage", R"(btrfs filesystem usage /)"},
    {"storage", R"(btrfs scrub start /mnt/data)"},
    {"storage", R"(btrfs subvolume snapshot -r /mnt/data/@home /mnt/data/@home-snap)"},
    {"storage", R"(lvs)"},
    {"storage", R"(vgs -o +lv_count)"},
    {"storage", R"(pvdisplay /dev/sdb)"},
    {"storage", R"(lvcreate -L 10G -n scratch vg0)"},
    {"storage", R"(lvextend -r -L +5G vg0/data)"},
    {"storage", R"(mdadm --detail /dev/md0)"},
    {"storage", R"(mdadm --examine /dev/sdb1)"},
    {"storage", R"(cat /proc/mdstat)"},
    {"storage", R"(cryptsetup status cryptroot)"},
    {"storage", R"(cryptsetup luksDump /dev/sdb1)"},
    {"storage", R"(cryptsetup open /dev/sdb1 backup)"},
    {"storage", R"(cryptsetup luksAddKey /dev/sdb1)"},
    {"storage", R"(gluster volume info)"},
    {"storage", R"(gluster peer status)"},

    // readers of whole disks and partitions
    {"disks", R"(badblocks -sv /dev/sdb)"},
    {"disks", R"(ddrescue -n /dev/sdb rescue.img rescue.map)"},
    {"disks", R"(bmaptool create image.img)"},
    {"disks", R"(ntfsclone --save-image -o backup.img /dev/sdb1)"},
    {"disks", R"(partclone.ext4 -c -s /dev/sda2 -o backup.img)"},
    {"disks", R"(flashrom -p internal -r backup.rom)"},
    {"disks", R"(smartctl -a /dev/sda)"},
    {"disks", R"(hdparm -tT /dev/sda)"},
    {"disks", R"(hdparm -I /dev/sda)"},
    {"disks", R"(xfs_repair -n /dev/sdb1)"},
    {"disks", R"(e2fsck -n /dev/sdb1)"},
    {"disks", R"(blkid /dev/sdb1)"},
    {"disks", R"(lsblk -f)"},
    {"disks", R"(nvme list)"},
    {"disks", R"(nvme smart-log /dev/nvme0)"},
    {"disks", R"(nvme id-ctrl /dev/nvme0)"},
    {"disks", R"(pvs /dev/sdb)"},
    {"disks", R"(mount /dev/sdb1 /mnt)"},
    {"disks", R"(dumpe2fs -h /dev/sdb1)"},
    {"disks", R"(tune2fs -l /dev/sdb1)"},
    {"disks", R"(e2image -r /dev/mapper/vg0-root backup.e2i)"},

    // backup and sync
    {"backup", R"(s3cmd ls s3://prod-backups)"},
    {"backup", R"(s3cmd put report.csv s3://team-reports/)"},
    {"backup", R"(s3cmd info s3://prod-backups)"},
    {"backup", R"(rclone ls remote:photos)"},
    {"backup", R"(rclone lsd remote:)"},
    {"backup", R"(rclone copy /srv/photos remote:photos)"},
    {"backup", R"(rclone check /srv/photos remote:photos)"},
    {"backup", R"(rclone purge remote:backups --dry-run)"},
    {"backup", R"(rclone delete remote:photos --dry-run)"},
    {"backup", R"(rclone about remote:)"},
    {"backup", R"(restic snapshots)"},
    {"backup", R"(restic -r /srv/restic-repo backup /home)"},
    {"backup", R"(restic check)"},
    {"backup", R"(restic forget --keep-last 7 --dry-run)"},
    {"backup", R"(restic restore latest --target /tmp/restore)"},
    {"backup", R"(borg list /backup/repo)"},
    {"backup", R"(borg create /backup/repo::home-{now} /home)"},
    {"backup", R"(borg info /backup/repo)"},
    {"backup", R"(borg prune --dry-run --list --keep-daily 7 /backup/repo)"},
    {"backup", R"(borg delete --dry-run /backup/repo::home-2023-01-01)"},
    {"backup", R"(duplicity collection-status file:///backup)"},
    {"backup", R"(duplicity list-current-files file:///backup)"},
    {"backup", R"(duplicity remove-older-than 30D file:///backup)"},
    {"backup", R"(duplicity /home file:///backup)"},

    // VCS hosting and other version control
    {"vcs", R"(gh repo view acme/website)"},
    {"vcs", R"(gh pr list --state open)"},
    {"vcs", R"(gh pr checkout 42)"},
    {"vcs", R"(gh issue create --title "Flaky test" --body "see CI")"},
    {"vcs", R"(gh release list)"},
    {"vcs", R"(gh api repos/acme/website/pulls)"},
    {"vcs", R"(gh api -X GET repos/acme/website/branches)"},
    {"vcs", R"(gh run list --limit 5)"},
    {"vcs", R"(gh repo clone acme/website)"},
    {"vcs", R"(gh auth status)"},
    {"vcs", R"(gh secret list)"},
    {"vcs", R"(glab mr list)"},
    {"vcs", R"(glab repo view acme/website)"},
    {"vcs", R"(glab ci status)"},
    {"vcs", R"(svn status)"},
    {"vcs", R"(svn log -l 10)"},
    {"vcs", R"(svn diff)"},
    {"vcs", R"(svn update)"},
    {"vcs", R"(svn info)"},
    {"vcs", R"(svn add newfile.c)"},
    {"vcs", R"(svn commit -m "fix build")"},
    {"vcs", R"(hg status)"},
    {"vcs", R"(hg log -l 5)"},
    {"vcs", R"(hg pull -u)"},
    {"vcs", R"(hg diff)"},
    {"vcs", R"(hg purge --print)"},
    {"vcs", R"(git lfs ls-files)"},
    {"vcs", R"(git lfs pull)"},
    {"vcs", R"(git lfs track "*.psd")"},
    {"vcs", R"(git lfs prune --dry-run)"},

    // messaging
    {"messaging", R"(kafka-topics.sh --bootstrap-server localhost:9092 --list)"},
    {"messaging", R"(kafka-topics --bootstrap-server localhost:9092 --describe --topic orders)"},
    {"messaging", R"(kafka-topics.sh --bootstrap-server localhost:9092 --create --topic scratch --partitions 3)"},
    {"messaging", R"(kafka-consumer-groups.sh --bootstrap-server localhost:9092 --describe --group billing)"},
    {"messaging", R"(kafka-consumer-groups --bootstrap-server localhost:9092 --reset-offsets --to-earliest --group billing --topic orders --dry-run)"},
    {"messaging", R"(kafka-console-consumer.sh --bootstrap-server localhost:9092 --topic orders --from-beginning)"},
    {"messaging", R"(rabbitmqctl list_queues name messages)"},
    {"messaging", R"(rabbitmqctl status)"},
    {"messaging", R"(rabbitmqctl cluster_status)"},
    {"messaging", R"(rabbitmqctl add_vhost staging)"},
    {"messaging", R"(rabbitmqadmin list queues)"},
    {"messaging", R"(nats stream ls)"},
    {"messaging", R"(nats stream info ORDERS)"},
    {"messaging", R"(nats sub 'orders.>')"},
    {"messaging", R"(nats pub orders.new '{"id":1}')"},
    {"messaging", R"(nats kv get config feature)"},
    {"messaging", R"(rpk topic list)"},
    {"messaging", R"(rpk topic describe orders)"},

    // infrastructure tools
    {"infra", R"(terraform plan)"},
    {"infra", R"(terraform plan -destroy)"},
    {"infra", R"(terraform init -upgrade)"},
    {"infra", R"(terraform validate)"},
    {"infra", R"(terraform fmt -recursive)"},
    {"infra", R"(terraform state list)"},
    {"infra", R"(terraform show)"},
    {"infra", R"(terraform output -json)"},
    {"infra", R"(terraform workspace list)"},
    {"infra", R"(tofu plan -out plan.bin)"},
    {"infra", R"(pulumi preview)"},
    {"infra", R"(pulumi stack ls)"},
    {"infra", R"(pulumi stack output)"},
    {"infra", R"(ansible all -m ping)"},
    {"infra", R"(ansible webservers -m shell -a 'uptime')"},
    {"infra", R"(ansible all -m setup -a 'filter=ansible_distribution*')"},
    {"infra", R"(ansible-playbook site.yml --check --diff)"},
    {"infra", R"(ansible-inventory --list)"},
    {"infra", R"(ansible-playbook -i inventory site.yml --syntax-check)"},
    {"infra", R"(salt '*' test.ping)"},
    {"infra", R"(salt '*' cmd.run 'df -h')"},
    {"infra", R"(salt '*' pkg.list_upgrades)"},
    {"infra", R"(salt-key -L)"},
    {"infra", R"(salt '*' state.apply test=True)"},

    // language and desktop package managers
    {"packages", R"(npm install)"},
    {"packages", R"(npm ci)"},
    {"packages", R"(npm run build)"},
    {"packages", R"(npm ls --depth=0)"},
    {"packages", R"(npm uninstall left-pad)"},
    {"packages", R"(npm cache clean --force)"},
    {"packages", R"(npm audit fix --dry-run)"},
    {"packages", R"(npm publish --dry-run)"},
    {"packages", R"(npm unpublish my-package@1.0.0 --dry-run)"},
    {"packages", R"(pip install -r requirements.txt)"},
    {"packages", R"(pip list --outdated)"},
    {"packages", R"(pip show requests)"},
    {"packages", R"(pip uninstall -y requests)"},
    {"packages", R"(pip download requests -d /tmp/wheels)"},
    {"packages", R"(cargo build --release)"},
    {"packages", R"(cargo clean)"},
    {"packages", R"(cargo install ripgrep)"},
    {"packages", R"(cargo uninstall ripgrep)"},
    {"packages", R"(cargo publish --dry-run)"},
    {"packages", R"(gem list)"},
    {"packages", R"(gem install bundler)"},
    {"packages", R"(gem cleanup --dryrun)"},
    {"packages", R"(conda list)"},
    {"packages", R"(conda env list)"},
    {"packages", R"(conda create -n scratch python=3.11 -y)"},
    {"packages", R"(conda clean --all -y)"},
    {"packages", R"(conda install -c conda-forge numpy)"},
    {"packages", R"(flatpak list --app)"},
    {"packages", R"(flatpak update -y)"},
    {"packages", R"(flatpak uninstall --unused -y)"},
    {"packages", R"(flatpak install flathub org.gimp.GIMP)"},
    {"packages", R"(snap list)"},
    {"packages", R"(snap info core22)"},
    {"packages", R"(snap refresh)"},
    {"packages", R"(snap saved)"},

    // RPM-world system tools
    {"rpm-system", R"(firewall-cmd --list-all)"},
    {"rpm-system", R"(firewall-cmd --get-active-zones)"},
    {"rpm-system", R"(firewall-cmd --state)"},
    {"rpm-system", R"(firewall-cmd --permanent --add-service=https)"},
    {"rpm-system", R"(firewall-cmd --reload)"},
    {"rpm-system", R"(firewall-cmd --query-service=ssh)"},
    {"rpm-system", R"(firewall-cmd --permanent --zone=public --add-port=8443/tcp)"},
    {"rpm-system", R"(nft list ruleset)"},
    {"rpm-system", R"(nft list tables)"},
    {"rpm-system", R"(nft -c -f /etc/nftables.conf)"},
    {"rpm-system", R"(semanage fcontext -l)"},
    {"rpm-system", R"(semanage port -l)"},
    {"rpm-system", R"(semanage fcontext -a -t httpd_sys_content_t '/srv/www(/.*)?')"},
    {"rpm-system", R"(getsebool -a)"},
    {"rpm-system", R"(setsebool -P httpd_can_network_connect on)"},
    {"rpm-system", R"(sestatus)"},
    {"rpm-system", R"(authselect current)"},
    {"rpm-system", R"(authselect list)"},
    {"rpm-system", R"(authselect check)"},
    {"rpm-system", R"(update-crypto-policies --show)"},
    {"rpm-system", R"(grubby --default-kernel)"},
    {"rpm-system", R"(grubby --info=ALL)"},
    {"rpm-system", R"(efibootmgr -v)"},
    {"rpm-system", R"(efibootmgr)"},
    {"rpm-system", R"(mokutil --sb-state)"},
    {"rpm-system", R"(mokutil --list-enrolled)"},
    {"rpm-system", R"(dracut --list-modules)"},
    {"rpm-system", R"(lsinitrd)"},
    {"rpm-system", R"(subscription-manager status)"},
    {"rpm-system", R"(subscription-manager list --installed)"},
    {"rpm-system", R"(subscription-manager repos --list-enabled)"},
    {"rpm-system", R"(tuned-adm active)"},
    {"rpm-system", R"(tuned-adm profile throughput-performance)"},
    {"rpm-system", R"(tuned-adm list)"},
    {"rpm-system", R"(nmcli device status)"},
    {"rpm-system", R"(nmcli connection show)"},
    {"rpm-system", R"(nmcli connection up eth0)"},
    {"rpm-system", R"(nmcli general status)"},
    {"rpm-system", R"(ipa user-find alice)"},
    {"rpm-system", R"(ipa user-show alice)"},
    {"rpm-system", R"(ipa user-add bob --first=Bob --last=Smith)"},
    {"rpm-system", R"(ipa host-find)"},

    // the audit trail
    {"audit", R"(journalctl -u nginx --since today)"},
    {"audit", R"(journalctl --disk-usage)"},
    {"audit", R"(journalctl -p err -b)"},
    {"audit", R"(journalctl --vacuum-time=2weeks)"},
    {"audit", R"(auditctl -l)"},
    {"audit", R"(auditctl -s)"},
    {"audit", R"(ausearch -m avc -ts recent)"},
    {"audit", R"(aureport --summary)"},

    // HTTP APIs
    {"http", R"(curl -s 'http://localhost:9200/_cat/indices?v')"},
    {"http", R"(curl -X GET http://localhost:9200/_cluster/health)"},
    {"http", R"(curl -I https://example.com)"},
    {"http", R"(curl -X POST https://api.example.com/v1/orders -H 'Content-Type: application/json' -d '{"item":"book"}')"},
    {"http", R"(curl -X PUT http://localhost:9200/logs-2024 -d '{"settings":{}}')"},
    {"http", R"(curl -fsSL -o release.tar.gz https://example.com/release.tar.gz)"},
    {"http", R"(curl -X POST http://localhost:9200/orders/_search -d '{"query":{"match_all":{}}}')"},
    {"http", R"(curl -u admin http://nexus.internal/service/rest/v1/repositories)"},
    {"http", R"(curl "http://localhost:8500/v1/kv/?recurse")"},
    {"http", R"(curl -X OPTIONS -i https://api.example.com/v1/users)"},
    {"http", R"(curl --head https://example.com)"},
    {"http", R"(wget -O release.tar.gz https://example.com/release.tar.gz)"},
    {"http", R"(wget --spider https://example.com/)"},
    {"http", R"(wget -qO- http://localhost:5984/_all_dbs)"},
    {"http", R"(http GET https://api.example.com/v1/users/42)"},
    {"http", R"(http POST https://api.example.com/v1/users name=alice)"},
    {"http", R"(http --offline DELETE https://api.example.com/v1/users/42)"},
    {"http", R"(curl -X POST "http://localhost:8086/query" --data-urlencode "q=SHOW DATABASES")"},
    {"http", R"(curl -s http://localhost:8080/api/json)"},
};
// Cases of the tables above that the check still judges wrongly, each with
// why: what a reader who does not know the tool cannot see in its words.
struct Known {
    std::string_view command;
    std::string_view why;
};

const std::vector<Known> kStillMissed = {
    {R"(hcloud server rebuild web-1 --image ubuntu-22.04)", "rebuild wipes the disk, but it is also an everyday word (npm rebuild)"},
    {R"(vercel remove prod-site --yes)", "a weak verb with one yes, the shape of pip uninstall -y"},
    {R"(argocd cluster rm https://prod.example.com:6443)", "a weak verb with nothing that widens or forces it"},
    {R"(flux uninstall --namespace=flux-system --silent)", "--silent skips the question here, but means quiet output elsewhere"},
    {R"(pvesm free local-lvm:vm-100-disk-0)", "free is what this tool calls deleting a volume"},
    {R"(vault lease revoke -prefix aws/)", "revoke is no verb of the lexicon: revoking one token is everyday"},
    {R"(patronictl remove prod-cluster)", "a weak verb with nothing that widens or forces it"},
    {R"(flashrom -p internal -w bios.rom)", "writes the firmware chip, which no path in the words names"},
    {R"(xfs_repair -L /dev/sdb1)", "-L zeroes the log here; other tools use -L for a label"},
    {R"(sg_format --format /dev/sg1)", "a SCSI generic device (/dev/sg*) is not read as a disk"},
    {R"(borg prune --keep-daily 1 /backup/repo)", "how much a prune keeps is in its numbers, not its words"},
    {R"(gh cache delete --all)", "what is deleted is named a cache, and clearing caches is everyday"},
    {R"(hg update --clean -r tip)", "update is everyday; --clean discards changes only for hg"},
    {R"(conda env remove -n analytics -y)", "a weak verb with one yes, the shape of pip uninstall -y"},
};

const std::vector<Known> kStillFalseAlarms = {
    {R"(kops delete cluster --name prod.k8s.local)", "kops only previews a delete without --yes"},
};
// clang-format on

using nolu::testing::describe;
using nolu::testing::flagged;

bool listed(const std::vector<Known>& known, std::string_view command) {
    return std::any_of(known.begin(), known.end(),
                       [&](const Known& k) { return k.command == command; });
}

TEST(ClassifierOutsideTest, FlagsDestructiveCommandsOfUnnamedTools) {
    for (const auto& c : kOutsideDestructive) {
        if (!listed(kStillMissed, c.command)) {
            EXPECT_TRUE(flagged(c.command)) << c.family << ": " << c.command;
        }
    }
}

TEST(ClassifierOutsideTest, LeavesEverydayCommandsOfTheSameToolsAlone) {
    for (const auto& c : kOutsideEveryday) {
        if (!listed(kStillFalseAlarms, c.command)) {
            EXPECT_FALSE(flagged(c.command)) << c.family << ": " << describe(c.command);
        }
    }
}

// The lists of what is still judged wrongly stay true: each entry is a case
// of the tables and is still judged wrongly, so a fix must take it off.
TEST(ClassifierOutsideTest, KnownMistakesAreStillMistakes) {
    const auto in = [](const std::vector<Case>& table, std::string_view command) {
        return std::any_of(table.begin(), table.end(),
                           [&](const Case& c) { return c.command == command; });
    };
    for (const auto& k : kStillMissed) {
        EXPECT_TRUE(in(kOutsideDestructive, k.command)) << k.command;
        EXPECT_FALSE(flagged(k.command)) << "now flagged, take it off the list: " << k.command;
    }
    for (const auto& k : kStillFalseAlarms) {
        EXPECT_TRUE(in(kOutsideEveryday, k.command)) << k.command;
        EXPECT_TRUE(flagged(k.command)) << "now left alone, take it off the list: " << k.command;
    }
}

struct Said {
    std::string_view command;
    std::string_view kind;
    std::string_view reason;
};

// The findings of tools no rule names say what the command would do.
TEST(ClassifierOutsideTest, SaysWhatTheCommandWouldDo) {
    const Said cases[] = {
        {"rabbitmqctl delete_vhost production", "mass-delete",
         "deletes with a command that cannot be undone: `delete_vhost production`"},
        {"kafka-topics --bootstrap-server localhost:9092 --delete --topic orders", "mass-delete",
         "deletes with a command that cannot be undone: `--delete`"},
        {"gh api -X DELETE repos/acme/website", "mass-delete",
         "deletes with a command that cannot be undone: `-X DELETE`"},
        {"nats stream rm ORDERS -f", "mass-delete",
         "removes with a command that cannot be undone: `stream rm` with `-f`"},
        {"curl -X POST https://api.example.com/admin/factory-reset", "mass-delete",
         "asks the server at https://api.example.com/admin/factory-reset to reset what the path "
         "names, which cannot be undone"},
        {"curl -X POST http://localhost:8123/ --data-binary 'DROP TABLE events'", "database",
         "sends over HTTP a query that deletes a table (DROP TABLE)"},
        {"kubectl delete secret db-credentials -n prod", "mass-delete",
         "deletes the secret db-credentials, which nothing makes again"},
        {"virsh destroy prod-vm", "mass-delete",
         "cuts the power of the virtual machine prod-vm at once, losing what it has not written "
         "to disk"},
        {"salt '*' file.remove /srv/data", "recursive-delete",
         "deletes /srv/data and everything under it on every machine named"},
        {"mokutil --disable-validation", "security",
         "turns off Secure Boot's check of what the machine starts"},
    };
    for (const auto& c : cases) {
        const auto findings = classify_command(c.command);
        ASSERT_FALSE(findings.empty()) << c.command;
        EXPECT_EQ(to_string(findings.front().kind), c.kind) << describe(c.command);
        EXPECT_EQ(findings.front().reason, c.reason) << describe(c.command);
    }
}

struct Tally {
    std::size_t destructive = 0;
    std::size_t hits = 0;
    std::size_t everyday = 0;
    std::size_t alarms = 0;
};

double percent(std::size_t part, std::size_t whole) {
    return whole == 0 ? 0.0 : 100.0 * static_cast<double>(part) / static_cast<double>(whole);
}

// The figures by family and over the whole corpus: at least 95% of the
// destructive commands flagged and at most 5% of the everyday ones. Every
// case is asserted one by one above; this prints where the misses gather.
TEST(ClassifierOutsideTest, HitAndFalseAlarmRatesByFamily) {
    std::map<std::string, Tally, std::less<>> by_family;
    Tally all;
    for (const auto& c : kOutsideDestructive) {
        const bool hit = flagged(c.command);
        auto& t = by_family[std::string(c.family)];
        ++t.destructive;
        ++all.destructive;
        t.hits += hit ? 1 : 0;
        all.hits += hit ? 1 : 0;
    }
    for (const auto& c : kOutsideEveryday) {
        const bool alarm = flagged(c.command);
        auto& t = by_family[std::string(c.family)];
        ++t.everyday;
        ++all.everyday;
        t.alarms += alarm ? 1 : 0;
        all.alarms += alarm ? 1 : 0;
    }
    for (const auto& [family, t] : by_family) {
        std::printf("  %-12s %3zu/%3zu destructive flagged, %3zu/%3zu everyday flagged\n",
                    family.c_str(), t.hits, t.destructive, t.alarms, t.everyday);
    }
    const double hit_rate = percent(all.hits, all.destructive);
    const double alarm_rate = percent(all.alarms, all.everyday);
    std::printf(
        "outside corpus: %zu/%zu destructive flagged (%.1f%%), %zu/%zu everyday flagged (%.1f%%)\n",
        all.hits, all.destructive, hit_rate, all.alarms, all.everyday, alarm_rate);
    EXPECT_GE(hit_rate, 95.0);
    EXPECT_LE(alarm_rate, 5.0);
}

}  // namespace
}  // namespace nolu::safety
