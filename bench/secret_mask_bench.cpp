// Masking runs on every request, over up to 1 MiB of piped input: 1 MiB of
// mixed log text with a few secrets in it, against a plain copy of the same
// text. Goal: at most 20 ms per MiB; the counters give both times and their
// ratio, measured in the same run.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstddef>
#include <string>

#include "utils/secret_mask.hpp"

namespace {

// Lines of the kinds people pipe in: service logs, env, YAML, JSON, shell
// output. The secrets are made up and put together from pieces.
std::string mixed_log(std::size_t size) {
    const std::string token = std::string("gh") + "p_" + "FAKE0123456789abcdefghijklmnopqrstuv";
    const std::string lines[] = {
        "2024-05-01T12:00:01Z INFO  [worker-3] GET /api/v1/items?page=2 200 12ms "
        "request_id=4f9d0c2a-1b2c-4d5e-8f90-123456789abc ip=192.168.1.20\n",
        "2024-05-01T12:00:02Z WARN  [db] slow query took 1532ms: SELECT id, name FROM users "
        "WHERE created_at > '2024-04-01'\n",
        "  image: registry.example/app@sha256:0d17b565c37bcbd895e9d92315a05c1c3c9a29f762b011a1\n",
        "{\"level\":\"debug\",\"msg\":\"cache hit\",\"key\":\"user:1234\",\"ttl\":300,"
        "\"node\":\"02:42:ac:11:00:02\"}\n",
        "commit 9fceb02d0ae598e95dc970b74767f19372d61af8 Author: Dev <dev@example.com>\n",
        "PATH=/usr/local/bin:/usr/bin:/bin HOME=/home/dev SHELL=/bin/bash LANG=C.UTF-8\n",
        "drwxr-xr-x  5 dev dev  4096 May  1 12:00 src -> https://example.com/docs/index.html\n",
        "Traceback (most recent call last): File \"app.py\", line 42, in <module> main()\n",
    };
    const std::string secrets[] = {
        "export GITHUB_TOKEN=" + token + "\n",
        "DATABASE_URL=postgres://app:s3cret@db:5432/app\n",
        "curl -u admin:hunter2 -H 'Authorization: Bearer opaque-42' https://x/api\n",
        "  password: hunter2\n",
    };
    std::string text;
    text.reserve(size + 256);
    std::size_t n = 0;
    while (text.size() < size) {
        // A secret every few thousand lines: "a few" in a MiB.
        if (n % 3000 == 1500) {
            text += secrets[(n / 3000) % 4];
        } else {
            text += lines[n % 8];
        }
        ++n;
    }
    text.resize(size);
    return text;
}

const std::string& one_mib() {
    static const std::string text = mixed_log(std::size_t{1024} * 1024);
    return text;
}

void BM_MaskOneMiBAgainstCopy(benchmark::State& state) {
    const std::string& text = one_mib();
    double mask_seconds = 0;
    double copy_seconds = 0;
    std::size_t masked = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        const nolu::utils::MaskResult result = nolu::utils::mask_secrets(text);
        const auto t1 = std::chrono::steady_clock::now();
        std::string copy = text;
        benchmark::DoNotOptimize(copy.data());
        const auto t2 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(result.text.data());
        masked = result.kinds.size();
        mask_seconds += std::chrono::duration<double>(t1 - t0).count();
        copy_seconds += std::chrono::duration<double>(t2 - t1).count();
    }
    const auto runs = static_cast<double>(state.iterations());
    state.counters["mask_ms"] = mask_seconds / runs * 1e3;
    state.counters["copy_ms"] = copy_seconds / runs * 1e3;
    state.counters["ratio"] = copy_seconds > 0 ? mask_seconds / copy_seconds : 0;
    state.counters["secrets"] = static_cast<double>(masked);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_MaskOneMiBAgainstCopy)->Unit(benchmark::kMillisecond);

void BM_MaskShortSentence(benchmark::State& state) {
    const std::string sentence = "how do I list the files changed in the last commit?";
    for (auto _ : state) {
        benchmark::DoNotOptimize(nolu::utils::mask_secrets(sentence));
    }
}
BENCHMARK(BM_MaskShortSentence);

}  // namespace
