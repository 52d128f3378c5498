#pragma once
// A list window's benchmark against its floor: the list run as its window runs it (its first
// query's statement into the window's memory rows), the floor the same bound statement alone,
// prepared once, every column of every row read (StatementFloor). Both read once before the
// timed runs; the medians, their ratio and the rows each read are printed.
#include "bench/audit_bench.h"
#include "bench/bench_sql.h"
#include "bench/generator_bench.h"
#include "bench/sales_report_data.h"
#include "forms/lists/list_window.h"
#include "platform/db/dataset.h"
#include "testing/database.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace lumora::bench {

struct ListFloorDef
{
    // "YPXSJL": the benchmarks are "<engine>/<title>/<listLabel>" and "<engine>/<title>/floor".
    std::string title;
    // "gsp list ratio": the label of the printed ratio.
    std::string ratioLabel;
    // "list": the list's path, and its time in the printed line.
    std::string listLabel;
    std::function<forms::ListWindowDef()> def;
    forms::ListArguments arguments;
    std::function<std::unique_ptr<lumora::testing::TestDatabase>(db::Engine)> makeDatabase;
    forms::ListRun run = ReportYear();
    int iterations = 5;
};

// The program of a ListFloorDef; per engine that ran, "<engine>: <ratioLabel> 1.20 (<listLabel>
// 30 ms, floor 25 ms; 3000 rows listed, 3000 read)".
inline int RunListFloorBench(int argc, char **argv, const ListFloorDef &bench)
{
    std::map<db::Engine, std::unique_ptr<lumora::testing::TestDatabase>> databases;
    std::map<std::pair<db::Engine, int>, std::vector<double>> timings; // path 0 the list, 1 the floor
    std::map<std::pair<db::Engine, int>, qint64> rows;
    ComparedProgram program(argc, argv); // closes the main connection before the databases go
    program.Run(argc, argv, bench.title.c_str(), {bench.listLabel.c_str(), "floor"}, bench.iterations,
                [&](benchmark::State &state, db::Engine engine, int path) {
                    if (engine == db::Engine::PostgreSQL && !lumora::testing::TestDatabase::postgresAvailable()) {
                        state.SkipWithError("LUMORA_TEST_PG is not set");
                        return;
                    }
                    db::Connection &c = OpenBenchDatabase(databases, engine, bench.makeDatabase);
                    const forms::ListWindowDef def = bench.def();
                    std::vector<double> &times = timings[{engine, path}];
                    if (path == 1) {
                        StatementFloor bare(c, {forms::ListStatement(c.dialect(), def.queries.first(), bench.arguments,
                                                                     bench.run)});
                        rows[{engine, path}] = bare.run(state, times);
                        return;
                    }
                    db::Dataset listed;
                    forms::RunList(c, def, bench.arguments, bench.run, listed); // prepared and read in once, as the floor
                    TimeEach(state, times, [&] { forms::RunList(c, def, bench.arguments, bench.run, listed); });
                    rows[{engine, path}] = listed.RecordCount();
                    state.counters["rows"] = double(listed.RecordCount());
                });
    for (const db::Engine engine : {db::Engine::SQLite, db::Engine::PostgreSQL}) {
        if (timings[{engine, 0}].empty() || timings[{engine, 1}].empty())
            continue;
        const double r = Median(timings[{engine, 0}]), f = Median(timings[{engine, 1}]);
        std::printf("%s: %s %.2f (%s %.0f ms, floor %.0f ms; %lld rows listed, %lld read)\n", EngineName(engine),
                    bench.ratioLabel.c_str(), f > 0 ? r / f : 0.0, bench.listLabel.c_str(), r, f,
                    static_cast<long long>(rows[{engine, 0}]), static_cast<long long>(rows[{engine, 1}]));
    }
    return 0;
}

} // namespace lumora::bench
