#!/usr/bin/env bash
# A curve made in parts as a Slurm job array on a single-node cluster of this script's own (a
# munge daemon with a key of its own, slurmctld and slurmd, all in the scratch folder on ports of
# their own, stopped at the end), and merged: the merged points.csv and curve.csv against one run's
# of the same plan (cmp), with the time of each. The plan is curve_shards.sh's with 6 seeds a point,
# in PARTS parts (6), each part a task of the array.
#
# curve_slurm.sh path/to/marbleton-curve path/to/marbleton [PARTS]
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
curve=$(realpath "${1:?usage: curve_slurm.sh path/to/marbleton-curve path/to/marbleton [PARTS]}")
program=$(realpath "${2:?}")
parts=${3:-6}
[ "$(id -u)" -eq 0 ] || { echo "curve_slurm.sh runs the cluster's daemons as root" >&2; exit 1; }
"$here/install_tools.sh" curve_slurm.sh slurmctld:slurmctld slurmd:slurmd sbatch:slurm-client munged:munge
source "$here/common.sh"
bench_scratch

# The cluster: one node, this host, with every processor; a port pair well away from Slurm's own.
cluster=$scratch/cluster
mkdir -p "$cluster"/{munge,ctld,slurmd,log}
chmod 700 "$cluster/munge"
dd if=/dev/urandom of="$cluster/munge/key" bs=1024 count=1 status=none
chmod 400 "$cluster/munge/key"
socket=$cluster/munge/socket
node=$(hostname -s)
port=$((27000 + RANDOM % 2000))
cat >"$cluster/slurm.conf" <<CONF
ClusterName=bench
SlurmctldHost=$node
SlurmctldPort=$port
SlurmdPort=$((port + 1))
AuthType=auth/munge
AuthInfo=socket=$socket
CredType=cred/munge
SlurmUser=root
SlurmdUser=root
StateSaveLocation=$cluster/ctld
SlurmdSpoolDir=$cluster/slurmd
SlurmctldPidFile=$cluster/slurmctld.pid
SlurmdPidFile=$cluster/slurmd.pid
SlurmctldLogFile=$cluster/log/slurmctld.log
SlurmdLogFile=$cluster/log/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
ReturnToService=2
MpiDefault=none
NodeName=$node CPUs=$(nproc) State=UNKNOWN
PartitionName=bench Nodes=$node Default=YES MaxTime=INFINITE State=UP
CONF
export SLURM_CONF=$cluster/slurm.conf
munged --socket="$socket" --key-file="$cluster/munge/key" --pid-file="$cluster/munge/pid" \
  --log-file="$cluster/log/munged.log" --seed-file="$cluster/munge/seed" --force
stop_cluster() {
  for pid in "$cluster/slurmd.pid" "$cluster/slurmctld.pid" "$cluster/munge/pid"; do
    [ -f "$pid" ] && kill "$(cat "$pid")" 2>/dev/null || true
  done
  sleep 1
  rm -rf "$scratch"
}
trap stop_cluster EXIT
slurmctld -i
slurmd
for _ in $(seq 60); do
  sinfo -h -o %T 2>/dev/null | grep -qx idle && break
  sleep 0.5
done
sinfo -h -o %T | grep -qx idle || { echo "curve_slurm.sh: the node did not come up; see $cluster/log" >&2; exit 1; }

echo "# bench/curve_slurm.sh on this machine $(date +%F), $parts parts as a Slurm $(sinfo -V | awk '{print $2}') job array on one node"
common=(--program "$program" --decoder ideal --channels none,flat,moderate --snr -6:12:3 --seconds 30 --rate 8000
  --seeds 6)
start=$(date +%s.%N)
"$curve" "${common[@]}" --out whole >/dev/null
middle=$(date +%s.%N)
# The array's script: a task a part, two jobs each.
{
  printf '#!/bin/sh\nexec'
  printf " '%s'" "$curve" "${common[@]}" --jobs 2
  printf ' --shard "$SLURM_ARRAY_TASK_ID/%s" --out "%s/part$SLURM_ARRAY_TASK_ID"\n' "$parts" "$scratch"
} >curve.sh
sbatch --quiet --wait --array=1-"$parts" --cpus-per-task=2 --output="$scratch/task-%a.log" curve.sh
"$curve" --merge --out merged part* >/dev/null
end=$(date +%s.%N)
same=$(tables_alike whole merged)
echo "--seeds 6: one run $(elapsed "$start" "$middle") s, $parts tasks and the merge $(elapsed "$middle" "$end") s;" \
  "$(($(wc -l <whole/points.csv) - 1)) files; points.csv and curve.csv $same"
[ "$same" = different ] && { diff whole/curve.csv merged/curve.csv || true; exit 1; }
exit 0
