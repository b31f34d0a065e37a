// Interpreting the remote document runs on the UI thread (the loader's poll), so its cost
// for a typical document and for the largest accepted one matters.

#include <benchmark/benchmark.h>

#include <string>

#include "remote/RemoteConfig.h"
#include "remote/Response.h"

namespace {

const std::string kTypical = R"({
    "items": [
        {"name": "快连", "duration": "7天", "code": "KL-2024", "tutorialUrl": "https://a.example/t1"},
        {"name": "迅游", "duration": "3天", "code": "XY-8812", "tutorialUrl": "https://a.example/t2"},
        {"name": "奇游", "duration": "24小时", "code": "QY-0001", "tutorialUrl": "https://a.example/t3"},
        {"name": "雷神", "duration": "48小时", "code": "LS-7777", "tutorialUrl": "https://a.example/t4"}
    ],
    "moreUrl": "https://a.example/more",
    "translationDisabled": false,
    "updateVersion": "v1.0.3",
    "updateUrl": "https://a.example/download",
    "websiteUrl": "https://a.example/"
})";

// A document of exactly the size limit, its bulk in an ignored array of small objects.
std::string largest() {
    std::string body = R"({"items":[{"name":"n"}],"pad":[)";
    const std::string element = R"({"k":"abcdefgh","v":12345},)";
    while (body.size() + element.size() + 16 < boosters::kMaxBodyBytes) {
        body += element;
    }
    body += "0]}";
    body.append(boosters::kMaxBodyBytes - body.size(), ' ');
    return body;
}

void parseDocument(benchmark::State& state, const std::string& body) {
    for (auto _ : state) {
        boosters::RemoteConfig config;
        benchmark::DoNotOptimize(boosters::parseRemoteConfig(body, config));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(body.size()));
}

void BM_ParseTypical(benchmark::State& state) {
    parseDocument(state, kTypical);
}
void BM_ParseLargest(benchmark::State& state) {
    static const std::string body = largest();
    parseDocument(state, body);
}

BENCHMARK(BM_ParseTypical);
BENCHMARK(BM_ParseLargest)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
