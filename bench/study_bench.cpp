// In-process timings of the study data paths on a filled database.
// MIRULEN_BENCH_BASE names a program folder whose lexo.db bench/fill_study_db.py filled.
#include "lexo_app/methods/prepare.h"
#include "lexo_app/settings/config.h"
#include "lexo_app/store/db.h"
#include "lexo_app/store/records.h"
#include "lexo_app/study/quiz_records.h"
#include "lexo_app/study/quiz_select.h"
#include "lexo_app/study/review_plan.h"
#include "lexo_app/study/today_plan.h"
#include "lexo_app/study/words.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <iostream>

namespace {

// The collection of the benchmark's program folder, made once its settings are read.
std::unique_ptr<lexo::Collection> g_collection;
const lexo::Collection& col() { return *g_collection; }

void list_all(benchmark::State& s) {
  for (auto _ : s) benchmark::DoNotOptimize(lexo::list_words(col(), "", "", 0, "").dump());
}
void list_search(benchmark::State& s) {
  for (auto _ : s) benchmark::DoNotOptimize(lexo::list_words(col(), "ＲＩＶＥＲ1", "", 0, "").dump());
}
// The search as the page asks while a search text is present: ranked, the first chunk, and all.
void list_search_relevance_1000(benchmark::State& s) {
  for (auto _ : s) benchmark::DoNotOptimize(lexo::list_words_text(col(), "river", "", 1000, "", "関連順", 0));
}
void list_search_relevance_all(benchmark::State& s) {
  for (auto _ : s) benchmark::DoNotOptimize(lexo::list_words_text(col(), "river", "", 0, "", "関連順", 0));
}
void start_all_ordered(benchmark::State& s) {
  for (auto _ : s) benchmark::DoNotOptimize(lexo::test_start(col(), "単語", "登録No順", "ぜんぶ", 20, "").dump());
}
void start_not_remembered_random(benchmark::State& s) {
  for (auto _ : s)
    benchmark::DoNotOptimize(lexo::test_start(col(), "単語", "ランダム", "覚えていた以外", 20, "").dump());
}
void start_all_random_everything(benchmark::State& s) {
  for (auto _ : s) benchmark::DoNotOptimize(lexo::test_start(col(), "例文", "ランダム", "ぜんぶ", 0, "").dump());
}
// Today's reviews, the faintest first, as the bridge answers: every one of them, and 20.
void start_due_fading(benchmark::State& s) {
  for (auto _ : s) benchmark::DoNotOptimize(lexo::test_start_text(col(), "単語", "忘れそうな順", "復習", 0, ""));
}
void start_due_fading_20(benchmark::State& s) {
  for (auto _ : s) benchmark::DoNotOptimize(lexo::test_start_text(col(), "単語", "忘れそうな順", "復習", 20, ""));
}
void forecast(benchmark::State& s) {
  for (auto _ : s) benchmark::DoNotOptimize(lexo::review_forecast(col(), "").dump());
}
// The start-up screen's counts of both kinds, on the catalogue kept in memory and on a new one
// (the first call after the program starts: cards, records and every memory state read).
void plan_today(benchmark::State& s) {
  for (auto _ : s) benchmark::DoNotOptimize(lexo::today_plan(col(), "").dump());
}
void plan_today_first_call(benchmark::State& s) {
  for (auto _ : s) {
    const lexo::Collection fresh(col().database(), col().settings());
    benchmark::DoNotOptimize(lexo::today_plan(fresh, "").dump());
  }
}
// What a reload costs: every record read and run through the memory model.
void latest_with_memory(benchmark::State& s) {
  auto db = col().connect();
  for (auto _ : s) benchmark::DoNotOptimize(lexo::latest_results(db, col().settings().retention).size());
}
// What a reload costs for the list and the plain tests: the newest record of each key.
void latest_only(benchmark::State& s) {
  auto db = col().connect();
  for (auto _ : s) benchmark::DoNotOptimize(lexo::newest_results(db, 100000).size());
}
void answer(benchmark::State& s) {
  for (auto _ : s) benchmark::DoNotOptimize(lexo::test_answer(col(), "E00001", 1, "単語", "覚えていた").dump());
}

BENCHMARK(list_all)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly();
BENCHMARK(list_search)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly();
BENCHMARK(list_search_relevance_1000)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly();
BENCHMARK(list_search_relevance_all)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly();
BENCHMARK(start_all_ordered)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly();
BENCHMARK(start_not_remembered_random)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly();
BENCHMARK(start_all_random_everything)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly();
BENCHMARK(start_due_fading)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly();
BENCHMARK(start_due_fading_20)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly();
BENCHMARK(forecast)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly();
BENCHMARK(plan_today)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly();
BENCHMARK(plan_today_first_call)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly();
BENCHMARK(latest_with_memory)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly();
BENCHMARK(latest_only)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly();
BENCHMARK(answer)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly();

}  // namespace

int main(int argc, char** argv) {
  const char* base = std::getenv("MIRULEN_BENCH_BASE");
  if (!base) {
    std::cerr << "MIRULEN_BENCH_BASE must name a program folder with a filled lexo.db\n";
    return 2;
  }
  lexo::set_base_dir(base);
  lexo::load_config();
  g_collection = lexo::open_collection();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
