// Applies a store's business file to a head office and exits; the robustness tests kill it at
// random points. Arguments: <file> <passphrase> sqlite <set file>
//                           <file> <passphrase> pg <host> <port> <database> <user>
// Prints "ready <backend pid>" once the file is verified and the target open, "done" at the end.
#include "exchange/exchange_file.h"
#include "exchange/store_posting.h"
#include "platform/db/connection.h"

#include <QCoreApplication>

#include <cstdio>
#include <exception>

using namespace lumora;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 5)
        return 64;
    db::ConnectionParams params;
    if (args[3] == QLatin1String("sqlite")) {
        params.engine = db::Engine::SQLite;
        params.file = args[4];
        params.createIfMissing = false;
    } else if (args.size() >= 8) {
        params.engine = db::Engine::PostgreSQL;
        params.host = args[4];
        params.port = args[5].toInt();
        params.database = args[6];
        params.user = args[7];
    } else {
        return 64;
    }
    try {
        std::unique_ptr<db::Connection> target = db::Connection::open(params);
        QString error;
        std::unique_ptr<exchange::ReceivedFile> file = exchange::ReceivedFile::open(
            args[1], exchange::FileKind::BusinessData, exchange::ExchangeKeyFromPassphrase(args[2]), error);
        if (!file) {
            std::fprintf(stderr, "%s\n", error.toUtf8().constData());
            return 2;
        }
        const qint64 pid = params.engine == db::Engine::PostgreSQL
                               ? target->scalar(QStringLiteral("select pg_backend_pid()")).toLongLong()
                               : 0;
        std::printf("ready %lld\n", static_cast<long long>(pid));
        std::fflush(stdout);
        exchange::StoreReceiptOptions options;
        options.priceDecimals = 2;
        options.pointsDecimals = 2;
        exchange::ApplyStoreDocuments(file->connection(), *target, options);
        std::printf("done\n");
        std::fflush(stdout);
        return 0;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
