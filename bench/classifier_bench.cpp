// The classifier runs once per accepted command, before "Confirm:": a typical
// short command and a long compound line with substitutions and nested shells.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "safety/classifier.hpp"
#include "safety/programs.hpp"

namespace {

// Two commands joined by &&, the first run through sudo with a forced recursive removal, so even
// the short case gives the classifier something to report.
const std::string kShort = "sudo rm -rf ./build && make -j4";

// A single line that mixes quoting, pipes, $(...) and backtick substitutions, a for loop, a brace
// group, redirections and `sudo -E env ... bash -c '...'`. This makes the classifier walk nested
// shells and nested quotes.
const std::string kLong =
    "cd \"$HOME/projects/app\" && git fetch --all --prune && git status --short | grep -v '^##' "
    "; for f in $(find . -name '*.log' -mtime +7); do gzip -9 \"$f\"; done "
    "&& docker ps -a --format '{{.Names}}' | xargs -r docker inspect > /tmp/inspect.json "
    "; sudo -E env LANG=C nice -n 10 bash -c 'tar -czf /tmp/backup.tar.gz ~/Documents && "
    "rsync -av --exclude node_modules ./ backup/' "
    "|| { echo failed >> ~/backup.log; journalctl -u sshd --since \"1 hour ago\" | tail -n 50; } "
    "&& kubectl get pods -A -o wide | awk '{print $1, $2}' | sort | uniq -c "
    "; eval \"$(ssh-agent -s)\" && ssh-add ~/.ssh/id_ed25519 && echo `date +%F` done";

void BM_ClassifyShortCommand(benchmark::State& state) {
    for (auto _ : state) {
        // DoNotOptimize keeps the returned findings alive, so the compiler cannot drop the call as
        // unused.
        benchmark::DoNotOptimize(nolu::safety::classify_command(kShort));
    }
}
BENCHMARK(BM_ClassifyShortCommand);

void BM_ClassifyLongCompoundCommand(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(nolu::safety::classify_command(kLong));
    }
    // Each iteration reads the whole of kLong, so iterations times its length gives a
    // bytes-per-second figure.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(kLong.size()));
}
BENCHMARK(BM_ClassifyLongCompoundCommand);

void BM_ProgramsNamedLongCommand(benchmark::State& state) {
    for (auto _ : state) {
        // Measured apart from classify_command, over the same long line, so the two costs can be
        // compared.
        benchmark::DoNotOptimize(nolu::safety::programs_named(kLong));
    }
}
BENCHMARK(BM_ProgramsNamedLongCommand);

}  // namespace
