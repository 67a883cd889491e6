// URL parsing throughput: URLs per second over the web-platform-tests inputs (every kind of
// URL, international hosts included) and over addresses shaped like the panel's own pages.

#include <benchmark/benchmark.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "url/url.hpp"

namespace {

// An input without a base is parsed on its own; base also stays empty when the fixture's base text
// fails to parse.
struct Input {
  std::string text;
  std::optional<orv::url::Url> base;
};

// A file that can't be opened gives an empty list, which parse_all reports as a benchmark error
// instead of timing nothing. Entries that aren't objects are skipped, since the fixture mixes
// plain strings in among its cases.
std::vector<Input> load_wpt_inputs() {
  std::ifstream in(std::string(ORV_FIXTURES_DIR) + "/wpt-url/urltestdata.json");
  std::vector<Input> inputs;
  if (!in) return inputs;
  for (const auto& entry : nlohmann::json::parse(in)) {
    if (!entry.is_object()) continue;
    Input input{entry["input"].get<std::string>(), std::nullopt};
    if (entry.contains("base") && entry["base"].is_string()) {
      input.base = orv::url::parse(entry["base"].get<std::string>());
    }
    inputs.push_back(std::move(input));
  }
  return inputs;
}

void parse_all(benchmark::State& state, const std::vector<Input>& inputs) {
  if (inputs.empty()) {
    state.SkipWithError("no inputs (fixture missing?)");
    return;
  }
  int64_t bytes = 0;
  // Only the text counts towards the byte rate; the bases were parsed before timing starts.
  for (const auto& input : inputs) bytes += static_cast<int64_t>(input.text.size());
  for (auto _ : state) {
    for (const auto& input : inputs) {
      auto url = orv::url::parse(input.text, input.base ? &*input.base : nullptr);
      // Keeps the optimiser from dropping a parse whose result is otherwise unused.
      benchmark::DoNotOptimize(url);
    }
  }
  // One iteration parses the whole list, so 1000 iterations over the six panel addresses count as
  // 6000 items.
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(inputs.size()));
  state.SetBytesProcessed(state.iterations() * bytes);
}

void BM_ParseWptInputs(benchmark::State& state) {
  // Static because the library may call this function several times while it settles on an
  // iteration count; the file is then read only once.
  static const std::vector<Input> inputs = load_wpt_inputs();
  parse_all(state, inputs);
}
BENCHMARK(BM_ParseWptInputs);

void BM_ParsePanelUrls(benchmark::State& state) {
  static const std::vector<Input> inputs = [] {
    const auto panel = orv::url::parse("https://painel.suaempresa.com.br/");
    return std::vector<Input>{
        {"https://painel.suaempresa.com.br/", std::nullopt},
        {"https://painel.suaempresa.com.br/admin/chat?id=4821&voz=1#fim", std::nullopt},
        {"http://192.168.1.20:8080/ilha", std::nullopt},
        {"https://www.youtube.com/embed/dQw4w9WgXcQ?autoplay=1", std::nullopt},
        {"/admin/", panel},
        {"/member/perfil?aba=dados", panel},
    };
  }();
  parse_all(state, inputs);
}
BENCHMARK(BM_ParsePanelUrls);

}  // namespace

BENCHMARK_MAIN();
