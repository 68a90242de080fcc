// serve_asset for the largest file of the real table, first and repeated
// requests, beside the two floors they are held to: decompressing the same
// stream in process (what `brotli -d` does) and copying its plain bytes.
#include <benchmark/benchmark.h>
#include <brotli/decode.h>

#include <string>

#include "assets/brotli_codec.hpp"
#include "assets/embedded_asset_table.hpp"
#include "assets/plain_asset_cache.hpp"
#include "assets/serve_asset.hpp"

namespace {

using namespace tovrin::assets;

const std::string kOrigin = "tovrin://localhost";

const EmbeddedAsset& largest_asset() {
  static const EmbeddedAsset* best = [] {
    const EmbeddedAsset* found = nullptr;
    for (const auto& [path, asset] : embedded_asset_table()) {
      if (!found || asset.plain_size > found->plain_size) found = &asset;
    }
    return found;
  }();
  return *best;
}

void label(benchmark::State& state) {
  const EmbeddedAsset& a = largest_asset();
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * a.plain_size));
  state.SetLabel(std::string(a.path) + ", " + std::to_string(a.size) + " -> " +
                 std::to_string(a.plain_size) + " bytes");
}

// The floor of a first request: the stream decoded in one call into fresh memory.
void BM_BrotliDecodeInProcess(benchmark::State& state) {
  const EmbeddedAsset& a = largest_asset();
  for (auto _ : state) {
    std::string out(a.plain_size, '\0');
    size_t decoded = out.size();
    if (BrotliDecoderDecompress(a.size, a.data, &decoded, reinterpret_cast<uint8_t*>(out.data())) !=
        BROTLI_DECODER_RESULT_SUCCESS) {
      state.SkipWithError("cannot decode");
      break;
    }
    benchmark::DoNotOptimize(out.data());
  }
  label(state);
}
BENCHMARK(BM_BrotliDecodeInProcess)->Unit(benchmark::kMillisecond);

// A file's first request: nothing kept yet.
void BM_ServeAssetFirstRequest(benchmark::State& state) {
  const std::string url = kOrigin + std::string(largest_asset().path);
  for (auto _ : state) {
    PlainAssetCache kept(PlainAssetCache::kDefaultBudget);
    auto r = serve_asset(embedded_asset_table(), kept, url, kOrigin);
    benchmark::DoNotOptimize(r.body.get());
  }
  label(state);
}
BENCHMARK(BM_ServeAssetFirstRequest)->Unit(benchmark::kMillisecond);

// The floor of a repeated request: one copy of the plain bytes into fresh memory.
void BM_MemoryCopy(benchmark::State& state) {
  PlainAssetCache kept(PlainAssetCache::kDefaultBudget);
  const auto plain = kept.plain(largest_asset());
  for (auto _ : state) {
    std::string copy(*plain);
    benchmark::DoNotOptimize(copy.data());
  }
  label(state);
}
BENCHMARK(BM_MemoryCopy)->Unit(benchmark::kMicrosecond);

// Every later request of the same file.
void BM_ServeAssetRepeatedRequest(benchmark::State& state) {
  const std::string url = kOrigin + std::string(largest_asset().path);
  PlainAssetCache kept(PlainAssetCache::kDefaultBudget);
  serve_asset(embedded_asset_table(), kept, url, kOrigin);
  for (auto _ : state) {
    auto r = serve_asset(embedded_asset_table(), kept, url, kOrigin);
    benchmark::DoNotOptimize(r.body.get());
  }
  label(state);
}
BENCHMARK(BM_ServeAssetRepeatedRequest)->Unit(benchmark::kMicrosecond);

// What every request paid before: the stream decoded in 64 KiB steps into a growing string.
void BM_StreamingDecodeAsBefore(benchmark::State& state) {
  const EmbeddedAsset& a = largest_asset();
  for (auto _ : state) {
    auto plain = brotli_decompress(a.data, a.size);
    benchmark::DoNotOptimize(plain->data());
  }
  label(state);
}
BENCHMARK(BM_StreamingDecodeAsBefore)->Unit(benchmark::kMillisecond);

}  // namespace
