// serve_asset for the largest file of the real table: every request pays a
// full decompression, nothing is cached.
#include <benchmark/benchmark.h>

#include <string>

#include "assets/embedded_asset_table.hpp"
#include "assets/serve_asset.hpp"

namespace {

using namespace tovrin::assets;

const std::string kOrigin = "tovrin://localhost";

std::string largest_asset() {
  const EmbeddedAssetTable& table = embedded_asset_table();
  std::string best;
  std::size_t best_size = 0;
  for (const auto& [path, asset] : table) {
    auto r = serve_asset(table, kOrigin + std::string(path), kOrigin);
    if (r.body.size() > best_size) best_size = r.body.size(), best = path;
  }
  return best;
}

void BM_ServeAssetLargest(benchmark::State& state) {
  const EmbeddedAssetTable& table = embedded_asset_table();
  static const std::string path = largest_asset();
  const std::string url = kOrigin + path;
  std::size_t plain = 0;
  for (auto _ : state) {
    auto r = serve_asset(table, url, kOrigin);
    benchmark::DoNotOptimize(r.body.data());
    plain = r.body.size();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * plain));
  state.SetLabel(path + ", " + std::to_string(table.at(path).size) + " -> " +
                 std::to_string(plain) + " bytes");
}
BENCHMARK(BM_ServeAssetLargest)->Unit(benchmark::kMillisecond);

}  // namespace
