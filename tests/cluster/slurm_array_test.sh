#!/usr/bin/env bash
# A one-node Slurm cluster of the test's own (munge and Slurm daemons on private sockets, ports and
# folders), an array of 4 quillon-batch workers over 10 files, and the same array again with
# --skip-existing. Exits 77 (skipped) with the reason when the cluster cannot start here.
# Usage: slurm_array_test.sh QUILLON_BATCH
set -uo pipefail

batch=$(readlink -f "$1")
skip() { echo "SKIPPED: $*"; exit 77; }
fail() { echo "FAILED: $*"; exit 1; }

for tool in munged mungekey slurmctld slurmd sbatch squeue sinfo scontrol ffmpeg; do
  command -v "$tool" > /dev/null || skip "$tool is not installed (scripts/install-deps.sh installs it)"
done
[ "$(id -u)" -eq 0 ] || skip "the daemons of a private cluster need root here"

work=$(mktemp -d /tmp/quillon-slurm-XXXXXX)
chmod 755 "$work"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2> /dev/null; done
  for pid in "${pids[@]}"; do
    for _ in $(seq 50); do kill -0 "$pid" 2> /dev/null || break; sleep 0.1; done
  done
  rm -rf "$work"
}
trap cleanup EXIT

# Munge: a key and a socket of this test's own.
mkdir -p "$work/munge" "$work/spool" "$work/state" "$work/log"
chmod 711 "$work/munge"
mungekey --create --keyfile="$work/munge/munge.key" 2> /dev/null ||
  { dd if=/dev/urandom of="$work/munge/munge.key" bs=1024 count=1 status=none && chmod 400 "$work/munge/munge.key"; }
munged --force --foreground --socket="$work/munge/socket" --key-file="$work/munge/munge.key" \
  --pid-file="$work/munge/munged.pid" --log-file="$work/log/munged.log" --seed-file="$work/munge/seed" \
  > "$work/log/munged.out" 2>&1 &
pids+=($!)
for _ in $(seq 50); do [ -S "$work/munge/socket" ] && break; sleep 0.1; done
[ -S "$work/munge/socket" ] || skip "munged did not start: $(tail -3 "$work/log/munged.log" 2> /dev/null)"

node=$(hostname -s)
port=$((20000 + RANDOM % 20000))
export SLURM_CONF="$work/slurm.conf"
cat > "$SLURM_CONF" << EOF
ClusterName=quillontest
SlurmctldHost=$node(127.0.0.1)
SlurmctldPort=$port
SlurmdPort=$((port + 1))
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$work/munge/socket
StateSaveLocation=$work/state
SlurmdSpoolDir=$work/spool
SlurmctldPidFile=$work/slurmctld.pid
SlurmdPidFile=$work/slurmd.pid
SlurmctldLogFile=$work/log/slurmctld.log
SlurmdLogFile=$work/log/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
MpiDefault=none
ReturnToService=2
SchedulerType=sched/builtin
KillWait=5
NodeName=$node NodeAddr=127.0.0.1 CPUs=$(nproc) State=UNKNOWN
PartitionName=quillon Nodes=$node Default=YES MaxTime=INFINITE State=UP OverSubscribe=YES
EOF
slurmctld -D -i -f "$SLURM_CONF" > /dev/null 2>&1 &
pids+=($!)
slurmd -D -f "$SLURM_CONF" -N "$node" > /dev/null 2>&1 &
pids+=($!)
up=""
for _ in $(seq 100); do
  state=$(sinfo -h -N -o %T 2> /dev/null | head -1)
  [ "$state" = idle ] && up=1 && break
  sleep 0.2
done
[ -n "$up" ] || skip "the cluster did not come up (node state '${state:-none}'): $(tail -2 "$work/log/slurmctld.log" "$work/log/slurmd.log" 2> /dev/null | tr '\n' ' ')"

# Ten short files, a catalogue and settings of the test's own, a list file.
mkdir -p "$work/shared/in" "$work/shared/out" "$work/shared/reports"
cd "$work/shared" || fail "no shared folder"
for i in $(seq 0 9); do
  ffmpeg -loglevel error -y -f lavfi -i "testsrc2=size=64x48:rate=10:duration=0.5" -c:v mpeg4 "in/clip$i.avi" ||
    fail "ffmpeg could not make the files"
  echo "in/clip$i.avi" >> list.txt
done
printf '[formatInfo9]\nFormat=avi\nFileExt=avi\n' > catalogue.ini
printf '[formatInfo9]\nparaVideoEncoder=mpeg4\nparaVideoSize=as source\n' > settings.ini
cat > convert.sh << EOF
#!/bin/sh
exec "$batch" --settings settings.ini --catalogue catalogue.ini --format 9 --output out \\
  --files-from list.txt --shard "\$SLURM_ARRAY_TASK_ID/\$SLURM_ARRAY_TASK_COUNT" --skip-existing \\
  --report "reports/\$1-\$SLURM_ARRAY_TASK_ID.jsonl"
EOF
chmod +x convert.sh

# sbatch --wait polls at growing intervals of seconds; the queue is asked more often here.
submit() {
  local job
  job=$(sbatch --parsable --array=0-3 --output="reports/$1-%a.log" --chdir="$work/shared" convert.sh "$1") ||
    fail "the array '$1' was not accepted"
  for _ in $(seq 1200); do
    [ -z "$(squeue -h -j "$job" 2> /dev/null)" ] && break
    sleep 0.1
  done
  [ -z "$(squeue -h -j "$job")" ] || fail "the array '$1' did not end: $(squeue -j "$job")"
  for k in 0 1 2 3; do
    local state
    state=$(scontrol -o show job "${job}_$k" 2> /dev/null | grep -o 'ExitCode=[0-9:]*')
    [ -z "$state" ] || [ "$state" = "ExitCode=0:0" ] || fail "task $k of '$1' ended with $state: $(cat "reports/$1-$k.log")"
  done
}

# Each source once, converted, with its output named and finished.
check_reports() {
  local round=$1 status=$2
  local lines
  lines=$(cat reports/"$round"-*.jsonl)
  [ "$(echo "$lines" | wc -l)" -eq 10 ] || fail "$round: $(echo "$lines" | wc -l) report lines, not 10: $lines"
  for i in $(seq 0 9); do
    local line
    line=$(echo "$lines" | grep -F "\"source\":\"in/clip$i.avi\"")
    [ "$(echo "$line" | grep -c .)" -eq 1 ] || fail "$round: in/clip$i.avi has not one line: $lines"
    echo "$line" | grep -qF "\"output\":\"out/clip${i}_(new).avi\",\"status\":\"$status\"" ||
      fail "$round: in/clip$i.avi: $line"
  done
  for k in 0 1 2 3; do
    [ -z "$(grep -v "\"shard\":\"$k/4\"" "reports/$round-$k.jsonl")" ] || fail "$round: lines of another shard in $k"
  done
}

submit first
outputs=$(ls -A out)
[ "$(echo "$outputs" | wc -l)" -eq 10 ] || fail "not 10 outputs: $outputs"
for i in $(seq 0 9); do
  [ -s "out/clip${i}_(new).avi" ] || fail "clip$i has no finished output: $outputs"
done
check_reports first converted

submit again
[ "$(ls -A out)" = "$outputs" ] || fail "the second array changed the outputs: $(ls -A out)"
check_reports again skipped
echo "PASSED: 4 workers converted 10 files once each; the second array converted nothing"
