// A 20 MB document added to the GSP document library and opened again (written to the library
// folder and handed to a desktop that only records it), on either engine. Each round is one add
// and one open of the row it added; the median is printed ("gsp library").
#include "bench/audit_bench.h"
#include "bench/bench_sql.h"
#include "gsp/quality/document_library.h"
#include "platform/db/connection.h"
#include "platform/sys/desktop_opener.h"
#include "schema/build.h"
#include "testing/database.h"

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <cstdio>
#include <map>
#include <vector>

using namespace lumora;

namespace {

constexpr qint64 kSize = 20LL * 1024 * 1024;
constexpr int kRounds = 5;

std::map<db::Engine, std::vector<double>> times;

void run(benchmark::State &state, db::Engine engine, const QString &path)
{
    if (engine == db::Engine::PostgreSQL && !lumora::testing::TestDatabase::postgresAvailable()) {
        state.SkipWithError("PostgreSQL is not available");
        return;
    }
    auto database = lumora::testing::TestDatabase::create(engine);
    db::Connection &c = database->connection();
    schema::buildAccountSet(c);
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        const qint64 id = gsp::AddLibraryDocument(c, path, QStringLiteral("bench"));
        const QString refusal = gsp::OpenLibraryDocument(c, id);
        const double ms = t.nsecsElapsed() / 1e6;
        if (!refusal.isEmpty()) {
            state.SkipWithError(refusal.toStdString().c_str());
            return;
        }
        state.SetIterationTime(ms / 1000);
        times[engine].push_back(ms);
    }
}

} // namespace

int main(int argc, char **argv)
{
    bench::ComparedProgram program(argc, argv);
    QTemporaryDir dir;
    // The copies go to a throwaway program folder; the desktop only notes them.
    qputenv("LUMORA_HOME", dir.filePath(QStringLiteral("home")).toUtf8());
    sys::SetDesktopOpenerForTests([](const QString &, QString *) { return true; });
    const QString path = dir.filePath(QStringLiteral("规程.doc"));
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly))
            return 1;
        QByteArray block(1024 * 1024, Qt::Uninitialized);
        for (qint64 written = 0; written < kSize; written += block.size()) {
            QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(block.data()), block.size() / 4);
            f.write(block);
        }
    }
    program.Run(argc, argv, "gsp library", {"add+open 20MB"}, kRounds,
                [path](benchmark::State &state, db::Engine engine, int) { run(state, engine, path); });
    for (const db::Engine engine : {db::Engine::SQLite, db::Engine::PostgreSQL}) {
        const std::vector<double> &ms = times[engine];
        if (ms.empty())
            continue;
        std::printf("%s: gsp library 20 MB added and opened %.0f ms (median of %zu)\n", bench::EngineName(engine),
                    bench::Median(ms), ms.size());
    }
    sys::SetDesktopOpenerForTests(nullptr);
    return 0;
}
