#pragma once
// What the generator benchmarks share around their data: the engine's name, the median of a
// path's runs, and the account set built once per engine and opened as the main connection.
#include "bench/bench_sql.h"
#include "core/dm.h"
#include "testing/database.h"

#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <vector>

namespace lumora::bench {

// The engine's database, built by `make` on first use (its time printed), as the main connection.
template <typename Make>
db::Connection &OpenBenchDatabase(std::map<db::Engine, std::unique_ptr<lumora::testing::TestDatabase>> &databases,
                                  db::Engine engine, Make make)
{
    auto &database = databases[engine];
    if (!database) {
        QElapsedTimer t;
        t.start();
        database = make(engine);
        std::printf("%s: data built in %.1f s\n", EngineName(engine), t.nsecsElapsed() / 1e9);
    }
    core::FormDM->OpenMainConnection(database->params());
    return *core::FormDM->MainConnection;
}

} // namespace lumora::bench
